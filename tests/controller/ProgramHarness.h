#pragma once

// The whole program on the simulated platform: the main interface, the delegate and the
// controller, started the way the platform's application entry starts them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "settings/SettingsKeys.h"
#include "controller/AppController.h"
#include "controller/WNMouseHotKey.h"
#include "mirror/AppAccessibility.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimPlatform.h"
#include "preferences/PreferencesWindowController.h"

namespace tarnlow::test {

inline const char* const kTextEdit = R"(
menubar
  "Apple"
    menu
      "About This Mac"
  "TextEdit"
    menu
      "About TextEdit"
      "Quit TextEdit" cmd=Q
  "File"
    menu
      "New" cmd=N
      "Open..." cmd=O
  "Edit"
    menu
      "Undo" cmd=Z
)";

inline const char* const kFinder = R"(
menubar
  "Apple"
    menu
      "About This Mac"
  "Finder"
    menu
      "Empty Trash"
  "Go"
    menu
      "Home"
)";

// An application whose menu bar cannot be read.
inline const char* const kNoMenuBar = "";

inline std::vector<std::string> titlesOf(const Menu& menu) {
    std::vector<std::string> out;
    for (const auto& item : menu.items())
        out.push_back(item->isSeparatorItem() ? "---" : item->title());
    return out;
}

class ProgramTest : public ::testing::Test {
protected:
    std::shared_ptr<std::vector<double>> rebuildTimes_;
    sim::SimPlatform sim;
    std::unique_ptr<MainInterface> ui;

    ~ProgramTest() override {
        sim.accessibility.setRequestHook(nullptr);
        stop();
    }

    // The main interface is loaded, then the application launches.
    void start() {
        ui = std::make_unique<MainInterface>(sim.platform());
        sim.application.launch();
        settle();
    }
    void stop() {
        settle();
        ui.reset();
    }

    void settle() {
        if (ui && controller() && controller()->mirror()) controller()->mirror()->waitForCacheReaders();
    }

    long launchApp(const std::string& name, const std::string& fixture) {
        return sim.accessibility.launch(name, fixture);
    }
    // The user brings an application to the front; the platform reports the switch, and the
    // waits that follow run out.
    void switchTo(long pid) {
        beginSwitchTo(pid);
        sim.clock.runTimers();
        settle();
    }
    // The same, leaving the waits running.
    void beginSwitchTo(long pid) {
        sim.accessibility.activate(pid);
        sim.eventManager.switchFrontApplication();
    }
    void advance(double seconds) {
        sim.clock.advance(Clock::Duration(seconds));
        settle();
    }

    AppDelegate& delegate() { return ui->appDelegate(); }
    AppController* controller() { return ui->appDelegate().appController(); }
    UserDefaults& defaults() { return delegate().userDefaults(); }
    DefaultsController& bindings() { return delegate().defaultsController(); }
    void setOption(const char* key, SettingValue value) {
        bindings().setValueForKeyPath(std::string("values.") + key, std::move(value));
        settle();
    }
    std::shared_ptr<Menu> mirrorMenu() { return controller()->mirror()->menu(); }
    sim::SimPreferencesWindow* window() { return sim.preferencesWindowLoader.window(); }

    // Rebuilds of the mirror so far: each reads the frontmost application once, on this thread.
    long rebuildReads() {
        return sim.accessibility.counts(std::this_thread::get_id()).value("AXFocusedApplication");
    }
    // The simulated times of the rebuilds since the last call of watchRebuilds().
    void watchRebuilds() {
        rebuildTimes_ = std::make_shared<std::vector<double>>();
        const auto mainThread = std::this_thread::get_id();
        sim.accessibility.setRequestHook([this, times = rebuildTimes_, mainThread](const sim::SimRequest& r) {
            if (std::this_thread::get_id() == mainThread && r.name == ax::kFocusedApplication)
                times->push_back(sim.clock.now().count());
        });
    }
    std::vector<double> rebuildTimes() const { return rebuildTimes_ ? *rebuildTimes_ : std::vector<double>{}; }
    // Pops the mirror up with the hot key of the default settings.
    bool pressDefaultHotKey() {
        bool registered = sim.eventManager.pressHotKey(6, 0x800);
        settle();
        return registered;
    }
};

}  // namespace tarnlow::test
