/*
 * Shows an image and a model menu as a Qt tray icon. Image changes are stored first and then
 * applied by updateIcon, which makes the tray icon when it is first needed, picks the image and
 * decides whether it is visible. Opening the menu lets the delegate change the model, copies the
 * model into the Qt menu and may switch to the alternate image; closing switches back. A chosen
 * entry acts later, from the event loop.
 */
#include "platform/linux/qt/TrayStatusItem.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QMenu>
#include <QMetaObject>
#include <QSystemTrayIcon>

#include "platform/Menu.h"
#include "platform/MenuDelegate.h"
#include "platform/MenuItem.h"
#include "platform/linux/qt/QtMenuPresenter.h"

namespace tarnlow::lnx {

namespace {

// Clears first, so a repeated call replaces the entries. Submenus are filled by recursion in the
// same pass, without asking a delegate.
void fillMenu(QMenu* qmenu, const std::shared_ptr<Menu>& model) {
    qmenu->clear();
    qmenu->setTitle(QtMenuPresenter::displayTitle(model->title()));
    for (const auto& item : model->items()) {
        if (item->isSeparatorItem()) {
            qmenu->addSeparator();
            continue;
        }
        QString title = QtMenuPresenter::displayTitle(item->title());
        if (item->hasSubmenu()) {
            QMenu* sub = qmenu->addMenu(title);
            fillMenu(sub, item->submenu());
            sub->menuAction()->setEnabled(QtMenuPresenter::isItemEnabled(*model, *item));
            continue;
        }
        QAction* action = qmenu->addAction(title);
        action->setEnabled(QtMenuPresenter::isItemEnabled(*model, *item));
        // Every nonzero state gives the same check mark. An action must be checkable before
        // setChecked has an effect.
        if (item->state() != 0) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        // Weak, because the model may drop the item between the click and the queued call; then
        // nothing happens.
        std::weak_ptr<MenuItem> weak = item;
        QObject::connect(action, &QAction::triggered, qmenu, [weak] {
            // After the menu has closed: the action may remove this very tray item.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak] {
                    if (auto chosen = weak.lock()) chosen->performAction();
                },
                Qt::QueuedConnection);
        });
    }
}

// A QIcon counts as non-null once it has a file name, even of a missing file. The isNull tests in
// iconForImage and updateIcon rely on missing files being left out.
void addIconFile(QIcon& icon, const QString& file) {
    if (QFileInfo::exists(file)) icon.addFile(file);
}

}  // namespace

TrayStatusItem::TrayStatusItem(bool trayAvailable) : trayAvailable_(trayAvailable), qmenu_(new QMenu) {
    connect(qmenu_, &QMenu::aboutToShow, this, &TrayStatusItem::menuAboutToShow);
    connect(qmenu_, &QMenu::aboutToHide, this, &TrayStatusItem::menuAboutToHide);
    if (trayAvailable_) makeTray();
}

void TrayStatusItem::makeTray() {
    tray_ = new QSystemTrayIcon(this);
    tray_->setToolTip(QStringLiteral("Tarnlow"));
    tray_->setContextMenu(qmenu_);
    // A status item opens its menu on the primary click too.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // A click while the menu is open does not pop it up again.
        if (why == QSystemTrayIcon::Trigger && qmenu_ && !qmenu_->isVisible())
            qmenu_->popup(QCursor::pos());
    });
}

// The tray icon is a child object, deleted only after this body has run. It must let go of the
// menu first, since the menu has no parent and is deleted here.
TrayStatusItem::~TrayStatusItem() {
    if (tray_) {
        tray_->hide();
        tray_->setContextMenu(nullptr);
    }
    delete qmenu_.data();
}

void TrayStatusItem::setTrayAvailable(bool available) {
    trayAvailable_ = available;
    if (!available) {
        // trayAvailable_ is already false, so the updateIcon call that closing the menu sets off
        // returns early and cannot show the icon again.
        if (qmenu_) qmenu_->hide();
        if (tray_) tray_->hide();
        return;
    }
    updateIcon();
}

void TrayStatusItem::setHighlightMode(bool on) {
    highlight_ = on;
    updateIcon();
}

void TrayStatusItem::setImage(std::optional<Image> image) {
    image_ = std::move(image);
    updateIcon();
}

void TrayStatusItem::setAlternateImage(std::optional<Image> image) {
    alternateImage_ = std::move(image);
    updateIcon();
}

void TrayStatusItem::setMenu(std::shared_ptr<Menu> menu) {
    menu_ = std::move(menu);
    rebuildMenu();
}

void TrayStatusItem::show() {
    wantVisible_ = true;
    updateIcon();
}

void TrayStatusItem::hide() {
    // Cleared before the menu closes, because closing runs updateIcon, which would otherwise still
    // count the item as wanted.
    wantVisible_ = false;
    if (qmenu_) qmenu_->hide();
    if (tray_) tray_->hide();
}

void TrayStatusItem::rebuildMenu() {
    if (!qmenu_) return;
    if (!menu_) {
        qmenu_->clear();
        return;
    }
    fillMenu(qmenu_, menu_);
}

void TrayStatusItem::menuAboutToShow() {
    // The delegate comes before the rebuild, so that its changes to the model are in the menu
    // about to open.
    if (menu_ && menu_->delegate()) menu_->delegate()->menuNeedsUpdate(*menu_);
    rebuildMenu();
    // Highlighted while open. A StatusNotifierItem host draws its own highlight and may not
    // show the icon change; the XEmbed tray does.
    showingAlternate_ = highlight_ && alternateImage_.has_value();
    updateIcon();
}

void TrayStatusItem::menuAboutToHide() {
    showingAlternate_ = false;
    updateIcon();
}

QIcon TrayStatusItem::iconForImage(const std::optional<Image>& image) {
    QIcon icon;
    if (!image) return icon;
    QString path = QString::fromStdString(image->path);
    QFileInfo info(path);
    // For /a/Icon.png the stem is /a/Icon and the suffix .png, so the first variant tried is
    // /a/Icon-16.png. Only the last extension is cut: b.c.png keeps b.c.
    QString stem = info.path() + QLatin1Char('/') + info.completeBaseName();
    QString suffix = QLatin1Char('.') + info.suffix();
    addIconFile(icon, path);
    for (const char* size : {"-16", "-24", "-32", "@2x", "-16@2x", "-24@2x"})
        addIconFile(icon, stem + QLatin1String(size) + suffix);
    // The icon theme's image of that name comes first, so that a theme may replace ours.
    const QString themeName = themeIconName(info.completeBaseName());
    // The theme is used only when at least one of the image's own files exists; otherwise the null
    // icon goes back and updateIcon keeps the item hidden.
    if (themeName.isEmpty() || icon.isNull() || !QIcon::hasThemeIcon(themeName)) return icon;
    // The XEmbed tray paints the icon into its whole slot, which is not square at every scale
    // (QT_SCALE_FACTOR=2): a theme's scalable image stretches to it, pixmaps keep their aspect.
    const QIcon themed = QIcon::fromTheme(themeName);
    QIcon pixmaps;
    for (const QSize& size : themed.availableSizes()) pixmaps.addPixmap(themed.pixmap(size, 1.0));
    // A theme icon that lists no sizes leaves no pixmaps, so it is returned as it is.
    return pixmaps.isNull() ? themed : pixmaps;
}

QString TrayStatusItem::themeIconName(const QString& resourceName) {
    if (resourceName == QLatin1String("TarnlowMenuBarIcon")) return QStringLiteral("tarnlow-status");
    if (resourceName == QLatin1String("TarnlowMenuBarInverseIcon"))
        return QStringLiteral("tarnlow-status-active");
    return {};
}

void TrayStatusItem::updateIcon() {
    if (!trayAvailable_) return;
    if (!tray_) {
        if (!wantVisible_) return;
        makeTray();
    }
    // The flag changes only what is drawn. Visibility goes by the normal image, so an item with
    // just an alternate image stays out of the tray.
    const auto& shown = showingAlternate_ ? alternateImage_ : image_;
    QIcon icon = iconForImage(shown);
    tray_->setIcon(icon);
    // Without an image the item has nothing to show; it appears once it has one.
    bool visible = wantVisible_ && !iconForImage(image_).isNull();
    if (visible != tray_->isVisible()) tray_->setVisible(visible);
}

}  // namespace tarnlow::lnx
