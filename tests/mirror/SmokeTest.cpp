/*
 * Walks the main path once: launch, rebuild, open a submenu, check the cache, and press an item in
 * the application.
 */
#include "MirrorTestSupport.h"

namespace tarnlow::test {
namespace {

TEST_F(MirrorTest, ReadsTopLevelAndOpensSubmenu) {
    long pid = ax.launch("TextEdit", R"(
menubar
  "Apple"
    menu
      "About"
  "File"
    menu
      "New" cmd=N
      "Open Recent"
        menu
          "a.txt"
      "-"
      "Print" disabled
)");
    makeMirror().update();
    EXPECT_EQ(titles(root()), (std::vector<std::string>{"File"}));
    Menu& file = open("File");
    EXPECT_EQ(titles(file), (std::vector<std::string>{"New", "Open Recent", "---", "Print"}));
    mirror->waitForCacheReaders();
    // Apple is in the fixture but hidden by default, and it gets no cache entry either.
    EXPECT_EQ(mirror->cachedTitles("TextEdit"), (std::vector<std::string>{"File"}));
    file.itemAt(0)->performAction();
    ASSERT_EQ(ax.presses().size(), 1u);
    EXPECT_EQ(ax.presses()[0].title, "New");
    // Performing the mirrored item must press the real one in the launched process.
    EXPECT_EQ(ax.presses()[0].pid, pid);
}

}  // namespace
}  // namespace tarnlow::test
