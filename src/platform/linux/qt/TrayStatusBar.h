#pragma once

#include <memory>
#include <vector>

#include "platform/StatusBar.h"

namespace tarnlow::lnx {

class TrayStatusItem;

// The system status bar on the desktop's tray (StatusNotifierItem, or the XEmbed tray).
// Main thread only; needs the QApplication.
class TrayStatusBar : public StatusBar {
public:
    TrayStatusBar();
    ~TrayStatusBar() override;
    TrayStatusBar(const TrayStatusBar&) = delete;
    TrayStatusBar& operator=(const TrayStatusBar&) = delete;

    std::shared_ptr<StatusItem> statusItemWithLength(double length) override;
    void removeStatusItem(const std::shared_ptr<StatusItem>& item) override;

    // The items currently in the tray, oldest first.
    std::vector<std::shared_ptr<TrayStatusItem>> items() const { return items_; }

private:
    std::vector<std::shared_ptr<TrayStatusItem>> items_;
};

}  // namespace tarnlow::lnx
