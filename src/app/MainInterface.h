#pragma once

#include <memory>

namespace tarnlow {

class AppDelegate;
class WNMouseHotKey;
struct Platform;

// The objects of the main interface file: the application delegate (made first, so that the
// defaults are registered before anything reads a setting) and the mouse-button trigger, whose
// tap is set up as it is made. Connects the delegate to the application object.
class MainInterface {
public:
    explicit MainInterface(Platform& platform);
    ~MainInterface();
    MainInterface(const MainInterface&) = delete;
    MainInterface& operator=(const MainInterface&) = delete;

    AppDelegate& appDelegate();
    WNMouseHotKey& mouseHotKey();

private:
    Platform& platform_;
    std::unique_ptr<AppDelegate> appDelegate_;
    std::unique_ptr<WNMouseHotKey> mouseHotKey_;
};

}  // namespace tarnlow
