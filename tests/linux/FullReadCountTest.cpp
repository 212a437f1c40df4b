// The requests of a full read of the menus are a function of the tree: an application that
// answers slowly, however slowly, is asked what a quick one is asked, one read of its tree per
// full read, and a later full read reads afresh.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FakeAtspiBackend.h"
#include "mirror/AppAccessibility.h"
#include "mirror/FullRead.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/MenuReadScope.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/LinuxWorkspace.h"
#include "platform/sim/SimLog.h"

namespace tarnlow::lnx {
namespace {

using test::FakeAtspiBackend;
constexpr const char* kBus = ":1.9";

struct Shape {
    const char* name;
    std::string toolkit;
    bool collection;  // answers questions about a menu's children at once (GTK)
    bool cache;       // its bridge gives the tree at once (GTK), or the fake reads it by levels (Qt)
    bool qt;          // each item holds an untitled menu
};

struct Outcome {
    std::uint64_t requests = 0;
    std::uint64_t rounds = 0;
    std::uint64_t treeReads = 0;
    std::uint64_t fromBar = 0;  // requests from the read of the menu bar's entries on
    std::uint64_t menus = 0;    // requests of the openings of the menus alone
    std::vector<std::string> lines;
};

class FullReadCount : public ::testing::TestWithParam<Shape> {
protected:
    std::shared_ptr<FakeAtspiBackend> bus = std::make_shared<FakeAtspiBackend>();
    std::chrono::steady_clock::time_point now{};
    std::unique_ptr<AtspiAccessibility> ax;

    void SetUp() override {
        const Shape& shape = GetParam();
        auto& app = bus->apps[kBus];
        app.pid = 5151;
        auto& root = app.objects[kApplicationRootPath].node;
        root.role = atspiRole::kApplication;
        root.name = "Big";
        const auto frame = bus->add(kBus, kApplicationRootPath, atspiRole::kFrame, "Big",
                                    FakeAtspiBackend::kOn | FakeAtspiBackend::bit(atspiState::kActive));
        const auto bar = bus->add(kBus, frame, atspiRole::kMenuBar, "");
        const auto on = FakeAtspiBackend::kOn | FakeAtspiBackend::bit(atspiState::kVisible);
        // A menu titled `title` below `parent`, in the toolkit's shape; returns what holds its entries.
        auto menu = [&](const std::string& parent, const std::string& title) {
            if (!shape.qt) return bus->add(kBus, parent, atspiRole::kMenu, title, on);
            return bus->add(kBus, bus->add(kBus, parent, atspiRole::kMenuItem, title, on), atspiRole::kMenu, "", on);
        };
        for (int m = 0; m < 6; ++m) {
            const auto top = menu(bar, "Menu " + std::to_string(m));
            for (int i = 0; i < 8; ++i)
                bus->add(kBus, top, atspiRole::kMenuItem, "Item " + std::to_string(m) + "." + std::to_string(i), on);
            const auto sub = menu(top, "More " + std::to_string(m));
            for (int i = 0; i < 4; ++i) {
                const auto deeper = menu(sub, "Deeper " + std::to_string(i));
                bus->add(kBus, deeper, atspiRole::kMenuItem, "Leaf " + std::to_string(i), on);
            }
        }
        bus->toolkit = shape.toolkit;
        bus->collection = shape.collection;
        bus->cache = shape.cache;
        bus->clock = &now;
        ax = std::make_unique<AtspiAccessibility>(
            bus, [] { return std::optional<ActiveWindowInfo>(ActiveWindowInfo{3, 5151, "big", "Big"}); },
            [this] { return now; });
    }

    static void lines(const Menu& menu, const std::string& indent, std::vector<std::string>& out) {
        for (const auto& item : menu.items()) {
            out.push_back(indent + item->title());
            if (item->submenu()) lines(*item->submenu(), indent + "  ", out);
        }
    }

    // A full read as tarnlow-dump makes it; what it asked and what it read.
    // With `whole`, counted from the lookup of the application on.
    Outcome fullRead(std::chrono::milliseconds roundTime, bool whole = false) {
        bus->roundTime = roundTime;
        const auto requestsAtStart = bus->requests;
        const auto roundsAtStart = bus->rounds;
        const auto treesAtStart = bus->treeReads;
        LinuxWorkspace workspace(*ax);
        sim::SimLog log;
        auto mirror = AppAccessibility::initWithFocusedApp(*ax, workspace, log);
        EXPECT_TRUE(mirror);
        if (!mirror) return {};
        mirror->setReadAhead(false);
        const auto bar = bus->requests;
        mirror->update();
        auto root = mirror->menu();
        Outcome outcome;
        const auto requests = bus->requests;
        const auto trees = bus->treeReads;
        FullRead::openAll(*root, 0, log);
        outcome.fromBar = bus->requests - bar;
        outcome.menus = bus->requests - requests;
        outcome.requests = bus->requests - (whole ? requestsAtStart : requests);
        outcome.rounds = bus->rounds - roundsAtStart;
        outcome.treeReads = bus->treeReads - (whole ? treesAtStart : trees);
        lines(*root, "", outcome.lines);
        // The next read begins after a pause, as a person's would.
        now += std::chrono::seconds(30);
        return outcome;
    }
};

TEST_P(FullReadCount, ASlowApplicationIsAskedWhatAQuickOneIsAskedOneTreeReadPerFullRead) {
    const Outcome quick = fullRead(std::chrono::milliseconds(0));
    ASSERT_EQ(quick.lines.size(), 6u * (1 + 8 + 1 + 4 * 2));
    EXPECT_EQ(quick.treeReads, 1u);
    // Each round takes longer than any gap between the reads of two menus.
    for (int slow : {150, 400, 2500}) {
        SCOPED_TRACE(slow);
        const Outcome late = fullRead(std::chrono::milliseconds(slow));
        EXPECT_EQ(late.lines, quick.lines);
        EXPECT_EQ(late.treeReads, 1u);
        EXPECT_EQ(late.requests, quick.requests) << "nothing of the read before served this one";
    }
}

TEST_P(FullReadCount, ADumpFromTheSearchForTheMenuBarOnIsOneRead) {
    // As tarnlow-dump reads: the lookup of the application, its menu bar and every menu, all in
    // one read.
    MenuReadScope read;
    const Outcome quick = fullRead(std::chrono::milliseconds(0), true);
    ASSERT_EQ(quick.lines.size(), 6u * (1 + 8 + 1 + 4 * 2));
    EXPECT_EQ(quick.treeReads, 1u);
    if (GetParam().name == std::string("GtkWithCache")) {
        // The bridge's account of every object, once, serves the search for the menu bar and
        // every menu: the registry, the process and the name of the application (5 requests),
        // the account and the application's windows (2), where the menu bar is (1), then in one
        // burst the order of the menu bar, its 6 menus, their 6 submenus and 24 submenus below,
        // and the key bindings of the 72 items.
        EXPECT_EQ(bus->cacheReads, 1u);
        EXPECT_EQ(quick.requests, 5u + 2u + 1u + (1u + 6u + 6u + 24u) + 72u);
        // Rounds to the application itself: its name, the account, the burst.
        EXPECT_EQ(quick.rounds, 3u);
    }
}

TEST_P(FullReadCount, AMenuBarTheAccountDoesNotHoldIsSearchedForAndTheAccountStillReadOnce) {
    // LibreOffice as it starts: the window's part that holds the bar is not in the account yet.
    const auto frame = bus->apps[kBus].objects[kApplicationRootPath].children[0];
    bus->notCached = {bus->apps[kBus].objects[frame].children[0]};
    MenuReadScope read;
    const Outcome outcome = fullRead(std::chrono::milliseconds(0), true);
    ASSERT_EQ(outcome.lines.size(), 6u * (1 + 8 + 1 + 4 * 2));
    EXPECT_EQ(outcome.treeReads, 1u);
    EXPECT_LE(bus->cacheReads, 1u) << "the account read for the search serves the menus too";
}

TEST_P(FullReadCount, AFullReadThatBeginsWithTheMenuBarReadsItsEntriesOnce) {
    const Outcome apart = fullRead(std::chrono::milliseconds(0), true);
    Outcome whole;
    {
        MenuReadScope read;
        whole = fullRead(std::chrono::milliseconds(0), true);
    }
    EXPECT_EQ(whole.lines, apart.lines);
    EXPECT_EQ(whole.treeReads, 1u);
    EXPECT_LE(whole.fromBar, apart.fromBar);
    // Qt's menu bar holds the items that hold the menus: the read of its entries brings them
    // all, and opening the menus asks nothing more.
    if (GetParam().qt) {
        EXPECT_EQ(whole.menus, 0u);
        EXPECT_LT(whole.fromBar, apart.fromBar);
    }
}

INSTANTIATE_TEST_SUITE_P(Toolkits, FullReadCount,
                         ::testing::Values(Shape{"GtkWithCache", "GTK", true, true, false},
                                           Shape{"GtkWithoutCache", "GTK", true, false, false},
                                           Shape{"Qt", "Qt", false, true, true}),
                         [](const ::testing::TestParamInfo<Shape>& shape) { return std::string(shape.param.name); });

}  // namespace
}  // namespace tarnlow::lnx
