/*
 * Checks how accessibility values become text and how one attribute is read, and also how many
 * requests that costs. Tests that need elements launch an application from an indented fixture and
 * find them by a path of titles. This lookup adds nothing to the request counts. Counts are reset
 * right before the call being measured, so that the total belongs to that call alone.
 */
#include <gtest/gtest.h>

#include "platform/AccessibilityHelpers.h"
#include "platform/sim/SimAccessibility.h"

namespace tarnlow {
namespace {

using sim::SimAccessibility;

TEST(ValueDescriber, TextOfEveryKindOfValue) {
    SimAccessibility ax;
    struct Case {
        AXValue value;
        std::optional<std::string> text;
    };
    // An empty AXValue has no text at all, while an empty string is text. Numbers lose needless
    // decimals, so 2.0 gives "2" but 4.25 stays whole. A list gives only its size, and an empty
    // value inside it counts: 1, "a" and AXValue() make 3.
    const Case cases[] = {
        {AXValue(), std::nullopt},
        {AXValue(Point{1.5, -2}), "x=1.5 y=-2"},
        {AXValue(Size{0, 20}), "w=0 h=20"},
        {AXValue(Rect{1, 2, 3, 4.25}), "x=1 y=2 w=3 h=4.25"},
        {AXValue(Range{3, 7}), "pos=3 len=7"},
        {AXValue(AXIllegalGeometry{}), "AXValue???"},
        {AXValue(AXList{AXValue(1), AXValue("a"), AXValue()}), "<array of size 3>"},
        {AXValue(AXList{}), "<array of size 0>"},
        {AXValue("Open Recent"), "Open Recent"},
        {AXValue(""), ""},
        {AXValue(std::int64_t{12}), "12"},
        {AXValue(-3), "-3"},
        {AXValue(2.0), "2"},
        {AXValue(2.5), "2.5"},
        {AXValue(AXBoolean::True), "1"},
        {AXValue(AXOtherValue{"opaque"}), "opaque"},
    };
    for (const auto& c : cases) EXPECT_EQ(describeValue(ax, c.value), c.text);
    EXPECT_EQ(ax.counts().total(), 0) << "describing plain values asks nobody";
}

TEST(ValueDescriber, ElementIsItsTitleElseRoleElseGenericDescription) {
    SimAccessibility ax;
    long pid = ax.launch("App", R"(
menubar
  "File"
    menu
      "Save"
      separator
      item
      menu "Titled Menu"
      "Broken" fail=AXRole
      "NoTitle" missing=AXTitle
      "Gone" fail=AXRole:invalid
      "Silent" fail=AXRole:cannot
)");
    struct Case {
        std::string path;
        std::string text;
        long requests;  // role, attribute names, title
    };
    // Save costs three requests: role, names and title. The empty path is the menu bar itself; its
    // names include no title, so the third request is not made and the role already read becomes
    // the text.
    const Case cases[] = {
        {"File/Save", "Save", 3},
        {"File/Titled Menu", "Titled Menu", 3},
        {"File", "File", 3},
        {"", "AXMenuBar", 2},  // no title listed: the role
    };
    for (const auto& c : cases) {
        ax.resetCounts();
        EXPECT_EQ(describeValue(ax, AXValue(ax.element(pid, c.path))), c.text) << c.path;
        EXPECT_EQ(ax.counts().total(), c.requests) << c.path;
    }
    // Children by position: the separator's empty title counts as a title.
    auto menu = ax.element(pid, "File").as<sim::SimElement>()->node()->children[0];
    // Wraps a child node directly, since an untitled entry has nothing to name it in a path. Index
    // 0 is Save, 1 the separator and 2 the bare item, which falls back to its role.
    auto child = [&](int i) { return AXValue(ElementRef(std::make_shared<sim::SimElement>(menu->children[i]))); };
    EXPECT_EQ(describeValue(ax, child(1)), "");
    EXPECT_EQ(describeValue(ax, child(2)), "AXMenuItem");

    ax.resetCounts();
    // A plain failure of the role read ends the work after one request and yields the element's
    // generic description, unlike the invalid and cannot failures below.
    ElementRef broken = ax.element(pid, "File/Broken");
    auto text = describeValue(ax, AXValue(broken));
    EXPECT_EQ(text, broken->genericDescription());
    EXPECT_FALSE(text->empty());
    EXPECT_EQ(ax.counts().total(), 1) << "only the role read";
    EXPECT_EQ(describeValue(ax, AXValue(ax.element(pid, "File/NoTitle"))), "AXMenuItem");
    // A role request that failed for the application's sake (gone, no answer) gives no text.
    EXPECT_EQ(describeValue(ax, AXValue(ax.element(pid, "File/Gone"))), std::nullopt);
    EXPECT_EQ(describeValue(ax, AXValue(ax.element(pid, "File/Silent"))), std::nullopt);
}

TEST(AttributeReader, ReadsOnlyListedAttributesInTwoRequests) {
    SimAccessibility ax;
    // "missing" takes AXEnabled out of the listed names, while "fail" leaves the modifiers listed
    // and makes only the reading of their value fail.
    long pid = ax.launch("App", R"(
menubar
  "File"
    menu
      "Save" cmd=S missing=AXEnabled fail=AXMenuItemCmdModifiers
)");
    ElementRef save = ax.element(pid, "File/Save");
    ax.resetCounts();
    EXPECT_EQ(*readAttribute(ax, save, "AXMenuItemCmdChar").get<std::string>(), "S");
    EXPECT_EQ(ax.counts().names, 1);
    EXPECT_EQ(ax.counts().value("AXMenuItemCmdChar"), 1);

    ax.resetCounts();
    EXPECT_TRUE(readAttribute(ax, save, "AXEnabled").isNothing());
    EXPECT_EQ(ax.counts().total(), 1) << "not listed: no value request";

    EXPECT_TRUE(readAttribute(ax, save, "AXMenuItemCmdModifiers").isNothing()) << "listed, read fails";
    EXPECT_TRUE(readAttribute(ax, save, "AXMenuItemCmdGlyph").isNothing()) << "listed, no value";
    EXPECT_TRUE(readAttribute(ax, ElementRef(), "AXTitle").isNothing());

    // The element is still held after its application has quit, so the read starts normally and
    // stops at its first request.
    ax.quit(pid);
    ax.resetCounts();
    EXPECT_TRUE(readAttribute(ax, save, "AXTitle").isNothing());
    EXPECT_EQ(ax.counts().total(), 1) << "the names request fails: nothing more";
}

TEST(ValueDescriber, ElementValuedTitleDoesNotRecurse) {
    SimAccessibility ax;
    long pid = ax.launch("App", "menubar\n  \"File\" id=f primary=self\n");
    // A primary element of itself is described once, as its title.
    AXResult primary = ax.copyAttributeValue(ax.element(pid, "File"), "AXMenuItemPrimaryUIElement");
    ASSERT_TRUE(primary.ok());
    EXPECT_EQ(describeValue(ax, primary.value), "File");
}

}  // namespace
}  // namespace tarnlow
