#pragma once

#include <memory>
#include <optional>

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include "platform/StatusBar.h"

class QSystemTrayIcon;

namespace tarnlow {
class Menu;
}

namespace tarnlow::lnx {

// One status item: a tray icon with the image, the alternate image while its menu is open, and
// a Qt menu rebuilt from the model menu whenever it is set and each time it is about to show.
// Where the desktop has no tray now, the icon is made once one is there: Qt looks for the
// desktop's tray once, when its first tray icon is made.
class TrayStatusItem : public QObject, public StatusItem {
    Q_OBJECT
public:
    explicit TrayStatusItem(bool trayAvailable = true);
    ~TrayStatusItem() override;

    void setHighlightMode(bool on) override;
    void setImage(std::optional<Image> image) override;
    void setAlternateImage(std::optional<Image> image) override;
    void setMenu(std::shared_ptr<Menu> menu) override;

    // In the tray while it has an image.
    void show();
    void hide();
    // Whether the desktop has a tray to show the icon in; without one the item keeps its
    // image and menu, and shows nothing.
    void setTrayAvailable(bool available);

    bool highlightMode() const { return highlight_; }
    const std::optional<Image>& image() const { return image_; }
    const std::optional<Image>& alternateImage() const { return alternateImage_; }
    const std::shared_ptr<Menu>& menu() const { return menu_; }
    // Whether the alternate image is the one shown now.
    bool showsAlternateImage() const { return showingAlternate_; }
    // Null until there is a tray to show it in.
    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* qmenu() const { return qmenu_; }

    // Rebuilds the Qt menu from the model menu.
    void rebuildMenu();

    // An icon holding the image file and its size variants beside it (name-16.png, name-24.png,
    // name@2x.png...), so the tray picks a crisp one at its own size.
    static QIcon iconForImage(const std::optional<Image>& image);
    // The icon theme's name for a tray image resource ("tarnlow-status"); empty for others.
    static QString themeIconName(const QString& resourceName);

private:
    void menuAboutToShow();
    void menuAboutToHide();
    void updateIcon();
    void makeTray();

    QSystemTrayIcon* tray_ = nullptr;
    bool trayAvailable_ = true;
    QPointer<QMenu> qmenu_;
    std::shared_ptr<Menu> menu_;
    std::optional<Image> image_;
    std::optional<Image> alternateImage_;
    bool highlight_ = false;
    bool showingAlternate_ = false;
    bool wantVisible_ = false;
};

}  // namespace tarnlow::lnx
