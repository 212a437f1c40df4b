#pragma once

#include <string>

namespace tarnlow {

class Accessibility;
class Application;
class Clock;
class EventManager;
class EventTaps;
class Fonts;
class Log;
class LoginItems;
class Panel;
class PreferencesWindowLoader;
class ProcessControl;
class Resources;
class SearchHistoryStorage;
class SettingsStorage;
class StatusBar;
class Workspace;

// Every platform service the program's logic uses. The Linux desktop and the simulated
// platform each fill one; nothing here is owned.
struct Platform {
    Accessibility& accessibility;
    Workspace& workspace;
    Log& log;
    Clock& clock;
    SettingsStorage& settingsStorage;
    EventManager& eventManager;
    EventTaps& eventTaps;
    StatusBar& statusBar;
    Resources& resources;
    LoginItems& loginItems;
    Application& application;
    Fonts& fonts;
    ProcessControl& processControl;
    PreferencesWindowLoader& preferencesWindowLoader;
    Panel& aboutPanel;
    // The program's own address, as login items name it (its executable's path).
    std::string programAddress;
    // The program's own process: its own windows (the preferences) have no menus to mirror.
    long processIdentifier = 0;
    // Where the search keeps what the user chose; none: only for the run.
    SearchHistoryStorage* searchHistoryStorage = nullptr;
};

}  // namespace tarnlow
