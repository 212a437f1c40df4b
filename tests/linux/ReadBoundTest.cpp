/*
 * Puts a menu with more entries than one read takes in on a fake accessibility bus, opens it
 * through the mirror, and checks that it is cut at the bound and that the log says so. The order
 * matters: the mirror is updated, its cache readers are awaited, and then the menu is filled by
 * menuNeedsUpdate.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "FakeAtspiBackend.h"
#include "mirror/AppAccessibility.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/LinuxWorkspace.h"
#include "platform/sim/SimLog.h"

namespace tarnlow::lnx {
namespace {

using test::FakeAtspiBackend;

TEST(ReadBound, MenuOfMoreEntriesThanAReadTakesInIsCutAndTheCutLogged) {
    auto bus = std::make_shared<FakeAtspiBackend>();
    const char* kBus = ":1.7";
    auto& app = bus->apps[kBus];
    // The same pid as in the ActiveWindowInfo below, so the window in front belongs to this
    // application.
    app.pid = 4400;
    app.objects[kApplicationRootPath].node.role = atspiRole::kApplication;
    app.objects[kApplicationRootPath].node.name = "hostile";
    const auto frame = bus->add(kBus, kApplicationRootPath, atspiRole::kFrame, "Hostile");
    const auto bar = bus->add(kBus, frame, atspiRole::kMenuBar, "");
    const auto huge = bus->add(kBus, bar, atspiRole::kMenu, "Huge");
    // 12000 has to stay above kMaxElementsPerRead, or nothing is cut and no cut is logged.
    for (int i = 0; i < 12000; ++i) bus->add(kBus, huge, atspiRole::kMenuItem, "Entry " + std::to_string(i));
    AtspiAccessibility ax(bus, [] { return std::optional(ActiveWindowInfo{9, 4400, "hostile", "Hostile"}); });
    LinuxWorkspace workspace(ax);
    sim::SimLog log;
    auto mirror = AppAccessibility::initWithFocusedApp(ax, workspace, log);
    ASSERT_TRUE(mirror);
    mirror->update();
    mirror->waitForCacheReaders();
    auto menu = mirror->menu()->itemAt(0)->submenu();
    mirror->menuNeedsUpdate(*menu);
    // The menu element itself is one of the elements read.
    EXPECT_EQ(menu->numberOfItems(), kMaxElementsPerRead - 1);
    const auto messages = log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m == "The menu \"Huge\" holds more than " + std::to_string(kMaxElementsPerRead) +
                        " elements; the rest are left out.";
    }));
}

}  // namespace
}  // namespace tarnlow::lnx
