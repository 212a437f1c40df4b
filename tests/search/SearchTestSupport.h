#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mirror/AppAccessibility.h"
#include "platform/Menu.h"
#include "platform/SearchHistoryStorage.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimSettingsStorage.h"
#include "platform/sim/SimWorkspace.h"
#include "settings/SettingsKeys.h"

namespace tarnlow::test {

// A history kept in memory, which notes what was set aside.
struct MemoryHistoryStorage : SearchHistoryStorage {
    // Empty means that no history is stored, both before the first save and after setAside().
    std::optional<std::string> text;
    std::vector<std::string> setAsideReasons;
    int saves = 0;
    std::optional<std::string> load() override { return text; }
    bool save(const std::string& t) override {
        text = t;
        ++saves;
        return true;
    }
    void setAside(const std::string& reason) override {
        setAsideReasons.push_back(reason);
        text.reset();
    }
};

// Indentation gives the nesting: a "menu" line opens the submenu of the item above it.
inline const char* kEditor = R"(
menubar
  "File"
    menu
      "New" cmd=N
      "Open Recent"
        menu
          "notes.txt"
      "-"
      "Print" disabled
  "Edit"
    menu
      "Copy" cmd=C
      "Word Wrap" checked
  "Document"
    menu
      "Set Filetype"
        menu
          "Programming Languages"
            menu
              "Python source file"
              "C source file"
          "None"
)";

// A mirror over one simulated editor, rebuilt and settled, with Tarnlow's own menu at its end.
struct SearchWorld {
    // Members are built in this order and destroyed in reverse. workspace takes ax and defaults
    // takes settings, so those must stand before them; mirror comes last and goes first.
    sim::SimAccessibility ax;
    sim::SimWorkspace workspace{ax};
    sim::SimLog log;
    sim::SimSettingsStorage settings;
    UserDefaults defaults{settings};
    long pid = 0;
    std::unique_ptr<AppAccessibility> mirror;

    explicit SearchWorld(const char* fixture = kEditor) {
        defaults.registerDefaults(preferenceDefaults());
        pid = ax.launch("Editor", fixture);
        mirror = AppAccessibility::initWithFocusedApp(ax, workspace, log);
        auto own = Menu::create("Tarnlow");
        own->addItem(MenuItem::create("Quit", "terminate"));
        // The own menu is set before update(), and the cache readers are waited for before the
        // delegate fills the menu, so the fixture doesn't depend on their timing.
        mirror->setAuxiliaryMenu(own);
        mirror->update();
        mirror->waitForCacheReaders();
        mirror->menu()->delegate()->menuNeedsUpdate(*mirror->menu());
    }
};

}  // namespace tarnlow::test
