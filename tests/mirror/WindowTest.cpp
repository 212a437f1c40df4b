#include "MirrorTestSupport.h"

#include <atomic>

namespace tarnlow::test {
namespace {

// One editor window's menus; each window names its own document.
std::string editorWindow(const std::string& document) {
    return "menubar\n"
           "  \"File\"\n"
           "    menu\n"
           "      \"New\"\n"
           "      \"Save " + document + "\"\n"
           "  \"Edit\"\n"
           "    menu\n"
           "      \"Undo\"\n";
}

class WindowTest : public MirrorTest {
protected:
    // Chooses File > New through the mirror, as the pop-up would, and gives the window the
    // press acted in.
    std::uint64_t chooseNew() {
        ax.clearPresses();
        openRoot();
        Menu& file = open("File");
        auto item = file.itemWithTitle("New");
        EXPECT_TRUE(item && item->performAction());
        auto presses = ax.presses();
        return presses.size() == 1 ? presses[0].window : 0;
    }
};

TEST_F(WindowTest, CommandsActInTheWindowInFront) {
    long pid = ax.launch("Mousepad", editorWindow("a.txt"));
    const std::uint64_t a = ax.activeWindow(pid);
    const std::uint64_t b = ax.openWindow(pid, editorWindow("b.txt"));
    long other = ax.launch("Terminal", "menubar\n  \"File\"\n    menu\n      \"New\"\n");
    makeMirror();

    // A, B, another application, B: each switch rebuilds, and the readers settle in between,
    // so that every later opening is served from the cache.
    struct Step {
        std::uint64_t window;  // 0: the other application
        const char* saveItem;
    };
    const Step steps[] = {{a, "Save a.txt"}, {b, "Save b.txt"}, {0, nullptr}, {b, "Save b.txt"}, {a, "Save a.txt"}};
    for (const Step& step : steps) {
        if (step.window) ax.activateWindow(step.window);
        else ax.activate(other);
        mirror->update();
        mirror->waitForCacheReaders();
        if (!step.window) continue;
        SCOPED_TRACE(step.saveItem);
        ax.resetCounts();
        EXPECT_EQ(titles(open("File")), (std::vector<std::string>{"New", step.saveItem}));
        EXPECT_EQ(mainCounts().value("AXChildren"), 0) << "served from the window's own entry";
        EXPECT_EQ(chooseNew(), step.window);
    }
    EXPECT_EQ(mirror->cachedTitles("Mousepad"), (std::vector<std::string>{"File", "Edit", "File", "Edit"}))
        << "one entry per menu and window";
}

TEST_F(WindowTest, MenuBuiltForAnotherWindowIsRebuiltWhenItOpens) {
    long pid = ax.launch("Mousepad", editorWindow("a.txt"));
    makeMirror().update();
    const std::uint64_t b = ax.openWindow(pid, editorWindow("b.txt"));
    // The switch has not been handled yet when the pop-up opens.
    EXPECT_EQ(chooseNew(), b);
    EXPECT_EQ(titles(open("File")), (std::vector<std::string>{"New", "Save b.txt"}));
    // Built for the window in front: opening it again reads no menu bar.
    ax.resetCounts();
    openRoot();
    EXPECT_EQ(mainCounts().value("AXMenuBar"), 0);
}

TEST_F(WindowTest, WindowChangingDuringTheRebuildCachesNothing) {
    long pid = ax.launch("Mousepad", editorWindow("a.txt"));
    const std::uint64_t a = ax.activeWindow(pid);
    const std::uint64_t b = ax.openWindow(pid, editorWindow("b.txt"), false);
    makeMirror();
    bool switched = false;
    ax.setRequestHook([&](const sim::SimRequest& r) {
        if (r.name == "AXChildren" && !switched) {
            switched = true;
            ax.activateWindow(b);
        }
    });
    mirror->update();
    ax.setRequestHook(nullptr);
    mirror->waitForCacheReaders();
    EXPECT_TRUE(mirror->cachedTitles("Mousepad").empty());
    // The switch's own rebuild caches the window now in front.
    mirror->update();
    mirror->waitForCacheReaders();
    EXPECT_EQ(mirror->cachedTitles("Mousepad"), (std::vector<std::string>{"File", "Edit"}));
    EXPECT_EQ(chooseNew(), b);
    (void)a;
}

TEST_F(WindowTest, CacheKeepsTheMenusOfABoundedNumberOfWindows) {
    long pid = ax.launch("Mousepad", editorWindow("0"));
    makeMirror();
    std::vector<std::uint64_t> windows{ax.activeWindow(pid)};
    for (int i = 1; i < 12; ++i) windows.push_back(ax.openWindow(pid, editorWindow(std::to_string(i))));
    for (std::uint64_t w : windows) {
        ax.activateWindow(w);
        mirror->update();
        mirror->waitForCacheReaders();
    }
    EXPECT_EQ(mirror->cachedTitles("Mousepad").size(), 2 * AppAccessibility::kMaxCachedWindows);
    // The window cached first has lost its entries (asked before its reader stores them
    // again); the last one keeps them.
    std::atomic<bool> holdReader{true};
    const auto mainThread = std::this_thread::get_id();
    ax.setRequestHook([&](const sim::SimRequest&) {
        while (holdReader && std::this_thread::get_id() != mainThread) std::this_thread::yield();
    });
    ax.activateWindow(windows.front());
    mirror->update();
    EXPECT_FALSE(mirror->cacheExistsForMenu(*top("File")->submenu()));
    ax.activateWindow(windows.back());
    mirror->update();
    EXPECT_TRUE(mirror->cacheExistsForMenu(*top("File")->submenu()));
    holdReader = false;
    mirror->waitForCacheReaders();
    ax.setRequestHook(nullptr);
}

}  // namespace
}  // namespace tarnlow::test
