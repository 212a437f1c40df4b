#pragma once

#include <memory>
#include <vector>

#include "platform/StatusBar.h"

namespace tarnlow {
class Log;
}

namespace tarnlow::lnx {

class StatusNotifierWatch;
class TrayStatusItem;

// The system status bar on the desktop's tray (StatusNotifierItem, or the XEmbed tray).
// Main thread only; needs the QApplication.
class TrayStatusBar : public StatusBar {
public:
    // With `hosts`, where only a StatusNotifierItem host can show the icon (a Wayland session):
    // while none is registered, an item shows nothing, as if the icon were turned off, and it
    // appears when a host comes. `hosts` and `log` outlive the bar.
    explicit TrayStatusBar(StatusNotifierWatch* hosts = nullptr, Log* log = nullptr);
    ~TrayStatusBar() override;
    TrayStatusBar(const TrayStatusBar&) = delete;
    TrayStatusBar& operator=(const TrayStatusBar&) = delete;

    std::shared_ptr<StatusItem> statusItemWithLength(double length) override;
    void removeStatusItem(const std::shared_ptr<StatusItem>& item) override;

    // The items currently in the tray, oldest first.
    std::vector<std::shared_ptr<TrayStatusItem>> items() const { return items_; }

private:
    void hostsChanged();

    StatusNotifierWatch* hosts_;
    Log* log_;
    std::vector<std::shared_ptr<TrayStatusItem>> items_;
};

}  // namespace tarnlow::lnx
