#include "controller/ProgramHarness.h"

namespace tarnlow::test {
namespace {

class StalledApplicationTest : public ProgramTest {
protected:
    std::vector<std::string> lastPopUp() {
        return sim.application.popUps.empty() ? std::vector<std::string>{}
                                              : sim.application.popUps.back().titles;
    }
};

// An application that stopped answering while it came to the front, and then answers again
// without the window in front changing: the pop-up says that it does not answer (not that it
// offers no menus), and once it answers again shows its menus.
TEST_F(StalledApplicationTest, ThePopUpAfterTheApplicationAnswersAgainShowsItsMenus) {
    const long textEdit = launchApp("TextEdit", kTextEdit);
    launchApp("Finder", kFinder);
    start();
    sim.accessibility.setHung(textEdit, true);
    switchTo(textEdit);
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(lastPopUp(), (std::vector<std::string>{"TextEdit does not answer", "", "Tarnlow"}));

    sim.accessibility.setHung(textEdit, false);
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(lastPopUp(), (std::vector<std::string>{"\xEF\xA3\xBF", "TextEdit", "File", "Edit", "", "Tarnlow"}));
    // Read in full, it is not read again for the next pop-up.
    const long reads = rebuildReads();
    ASSERT_TRUE(pressDefaultHotKey());
    EXPECT_EQ(rebuildReads(), reads);
}

}  // namespace
}  // namespace tarnlow::test
