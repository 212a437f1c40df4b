/*
 * Drives a mouse-button capture control against simulated event taps and a simulated process.
 * While the control's tap is open, simulated presses set the captured code; a mouse-up on the
 * control then copies that code into the button number and runs the action. The fixture counts
 * actions and redraws, which lets the tests tell a captured press from an accepted one.
 */
#include <cstdint>
#include <utility>

#include <gtest/gtest.h>

#include "platform/sim/SimEventTaps.h"
#include "platform/sim/SimProcessControl.h"
#include "preferences/HKMouseButtonIdentifier.h"

namespace tarnlow::test {
namespace {

class MouseButtonIdentifierTest : public ::testing::Test {
protected:
    sim::SimEventTaps taps;
    sim::SimProcessControl process;
    // Stays declared after taps and process, which it is built from: members are constructed in
    // this order and destroyed in reverse.
    HKMouseButtonIdentifier control{taps, process};
    int actions = 0;
    int redraws = 0;
    void SetUp() override {
        control.setAction([this](HKMouseButtonIdentifier&) { ++actions; });
        control.setNeedsDisplayHandler([this] { ++redraws; });
    }
};

TEST_F(MouseButtonIdentifierTest, ShowsTheNumberAndZeroWithoutOne) {
    EXPECT_EQ(control.displayText(), "Button Number: 0");
    // Stored numbers count 0 left, 1 right, 2 middle, 3 up extra; the text shows X's numbers.
    for (auto [stored, shown] : {std::pair<std::uint64_t, const char*>{0, "Button Number: 1"},
                                 {1, "Button Number: 3"}, {3, "Button Number: 8"},
                                 {4, "Button Number: 9"}, {UINT64_MAX, "Button Number: 18446744073709551615"},
                                 {2, "Button Number: 2"}}) {
        // Stored 3 and 4 show as 8 and 9, five higher, but the largest value shows unchanged:
        // adding five would wrap it round to 4.
        control.setButtonNumber(stored);
        EXPECT_EQ(control.displayText(), shown);
    }
    EXPECT_TRUE(control.acceptsFirstResponder());
    const int before = redraws;
    EXPECT_TRUE(control.resignFirstResponder());
    EXPECT_EQ(redraws, before + 1);
}

TEST_F(MouseButtonIdentifierTest, CaptureTapIsAnActiveFilterThatKeepsTheLastPress) {
    control.setupTap();
    ASSERT_EQ(taps.taps().size(), 1u);
    EXPECT_EQ(taps.taps()[0]->options, TapOptions::ActiveFilter);
    EXPECT_TRUE(taps.taps()[0]->enabled);
    taps.pressButton(4);
    taps.pressButton(3);
    EXPECT_EQ(control.mouseCode(), 3u);
    // The two presses left 3, the later one, as the captured code; the action waits for the
    // mouse-up.
    EXPECT_EQ(actions, 0);
    control.otherMouseUp();
    EXPECT_EQ(control.buttonNumber(), 3u);
    EXPECT_EQ(actions, 1);
    EXPECT_GE(redraws, 1);
}

TEST_F(MouseButtonIdentifierTest, CapturedNumberSurvivesAClose) {
    control.setupTap();
    taps.pressButton(5);
    control.disableAndReleaseTap();
    taps.pressButton(6);  // no tap: not seen
    control.setupTap();
    EXPECT_EQ(control.mouseCode(), 5u);
}

TEST_F(MouseButtonIdentifierTest, SetupTwiceKeepsOneTapAndClosingReleasesItOnce) {
    control.setupTap();
    taps.taps()[0]->enabled = false;
    control.setupTap();
    ASSERT_EQ(taps.taps().size(), 1u);
    EXPECT_TRUE(taps.taps()[0]->enabled);
    control.disableAndReleaseTap();
    control.disableAndReleaseTap();
    // The simulated list still holds the tap after its release, so the count can be read here.
    EXPECT_EQ(taps.taps()[0]->releaseCount, 1);
    EXPECT_FALSE(control.hasCaptureTap());
}

TEST_F(MouseButtonIdentifierTest, NoTapStopsTheProcessWithTheMessage) {
    taps.failCreation = true;
    control.setupTap();
    ASSERT_EQ(process.exits.size(), 1u);
    EXPECT_EQ(process.exits[0].standardErrorText, "failed to create event tap\n");
    EXPECT_EQ(process.exits[0].status, 1);
    EXPECT_FALSE(control.hasCaptureTap());
}

}  // namespace
}  // namespace tarnlow::test
