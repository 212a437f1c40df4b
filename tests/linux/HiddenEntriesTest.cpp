/*
 * Builds a fake Geany with a menu bar and a menu that mixes visible and hidden entries, then reads
 * it back through AtspiAccessibility the way a client would: system-wide element, focused
 * application, menu bar, menu. The tree is built and read twice, with the backend's collection
 * flag on and then off, and both readings must give the same titles. Each pass makes its own
 * backend and layer, so nothing remembered from one pass can answer for the other.
 */
#include <gtest/gtest.h>

#include "FakeAtspiBackend.h"
#include "platform/AccessibilityHelpers.h"
#include "platform/linux/atspi/AtspiAccessibility.h"

namespace tarnlow::lnx {
namespace {

using test::FakeAtspiBackend;
constexpr const char* kBus = ":1.9";

// Geany's Document > Set Filetype holds an item its own menu never shows: it lacks the visible
// state. Entries of a closed menu are visible although not showing.
TEST(HiddenEntries, AreLeftOutOfTheMenuWhetherAskedAtOnceOrOneByOne) {
    constexpr auto kShown = FakeAtspiBackend::bit(atspiState::kEnabled) |
                            FakeAtspiBackend::bit(atspiState::kSensitive) |
                            FakeAtspiBackend::bit(atspiState::kVisible);
    // Still enabled and sensitive, so the missing visible state alone must be what leaves an entry
    // out.
    constexpr auto kHidden = kShown & ~FakeAtspiBackend::bit(atspiState::kVisible);
    for (const bool collection : {true, false}) {
        SCOPED_TRACE(collection ? "asked at once" : "one by one");
        auto bus = std::make_shared<FakeAtspiBackend>();
        bus->collection = collection;
        auto& app = bus->apps[kBus];
        app.pid = 77;
        app.objects[kApplicationRootPath].node.role = atspiRole::kApplication;
        app.objects[kApplicationRootPath].node.name = "geany";
        const auto frame = bus->add(kBus, kApplicationRootPath, atspiRole::kFrame, "geany",
                                    kShown | FakeAtspiBackend::bit(atspiState::kActive));
        const auto bar = bus->add(kBus, frame, atspiRole::kMenuBar, "", kShown);
        bus->add(kBus, bar, atspiRole::kMenu, "Hidden Menu", kHidden);
        const auto document = bus->add(kBus, bar, atspiRole::kMenu, "Document", kShown);
        bus->add(kBus, document, atspiRole::kMenuItem, "invisible", kHidden);
        bus->add(kBus, document, atspiRole::kMenuItem, "Ada source file", kShown);
        bus->add(kBus, document, atspiRole::kSeparator, "", kHidden);
        bus->add(kBus, document, atspiRole::kSeparator, "", kShown);
        bus->add(kBus, document, atspiRole::kCheckMenuItem, "Read Only", kHidden & ~FakeAtspiBackend::bit(atspiState::kSensitive));
        // The opposite case: visible but neither enabled nor sensitive. A disabled entry is not a
        // hidden one, so its title is expected last in the list.
        bus->add(kBus, document, atspiRole::kMenuItem, "Disabled", FakeAtspiBackend::bit(atspiState::kVisible));
        AtspiAccessibility ax(bus, [] { return std::optional<ActiveWindowInfo>(ActiveWindowInfo{7, 77, "geany", "Geany"}); });

        auto value = [&](const ElementRef& e, const char* attribute) {
            AXResult r = ax.copyAttributeValue(e, attribute);
            EXPECT_TRUE(r.ok()) << attribute;
            return r.value;
        };
        auto titles = [&](const ElementRef& menu) {
            std::vector<std::string> out;
            const AXValue list = value(menu, ax::kChildren);
            // An entry without a description is kept as "?", so it fails the comparison instead of
            // silently shortening the list.
            for (const auto& c : *list.get<AXList>()) out.push_back(describeValue(ax, c).value_or("?"));
            return out;
        };
        const ElementRef application = *value(ax.createSystemWide(), ax::kFocusedApplication).get<ElementRef>();
        const ElementRef menuBar = *value(application, ax::kMenuBar).get<ElementRef>();
        EXPECT_EQ(titles(menuBar), std::vector<std::string>{"Document"});
        auto first = [&](const ElementRef& e) {
            const AXValue list = value(e, ax::kChildren);
            return *list.get<AXList>()->at(0).get<ElementRef>();
        };
        // Two steps, because a titled menu is presented as an item that holds the menu: the bar's
        // first child is the Document item, and that item's first child is the menu with the
        // entries.
        const ElementRef documentMenu = first(first(menuBar));
        EXPECT_EQ(titles(documentMenu), (std::vector<std::string>{"Ada source file", "", "Disabled"}));
    }
}

}  // namespace
}  // namespace tarnlow::lnx
