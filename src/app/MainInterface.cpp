/*
 * Makes the application delegate and the mouse-button trigger, gives the delegate its trigger and
 * the application its delegate, and undoes those links before either object is destroyed.
 */
#include "app/MainInterface.h"

#include "app/AppDelegate.h"
#include "controller/WNMouseHotKey.h"
#include "platform/Application.h"
#include "platform/Platform.h"

namespace tarnlow {

MainInterface::MainInterface(Platform& platform) : platform_(platform) {
    // The delegate first: it registers the defaults before anything reads a setting.
    appDelegate_ = std::make_unique<AppDelegate>(platform);
    mouseHotKey_ = std::make_unique<WNMouseHotKey>(platform.eventTaps, platform.processControl);
    appDelegate_->setMouseHotKey(mouseHotKey_.get());
    mouseHotKey_->awakeFromNib();
    platform.application.setDelegate(appDelegate_.get());
}

MainInterface::~MainInterface() {
    // A delegate that was set in place of this one since then is left alone.
    if (platform_.application.delegate() == appDelegate_.get())
        platform_.application.setDelegate(nullptr);
    // The bare pointers go first, so that neither object can reach the other while they are
    // destroyed.
    mouseHotKey_->setDelegate(nullptr);
    appDelegate_->setMouseHotKey(nullptr);
    mouseHotKey_.reset();
    appDelegate_.reset();
}

AppDelegate& MainInterface::appDelegate() { return *appDelegate_; }
WNMouseHotKey& MainInterface::mouseHotKey() { return *mouseHotKey_; }

}  // namespace tarnlow
