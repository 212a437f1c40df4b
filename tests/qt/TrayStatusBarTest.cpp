/*
 * Drives the Linux status item, its menu and icon, the resource lookup and the about panel through
 * real Qt objects. A test builds a Menu model whose items share a RecordingTarget, hands it to a
 * TrayStatusItem, then triggers actions or emits signals on the resulting QMenu and looks at what
 * changed. The tray host is played by a FakeWatcher on the bus named in DBUS_SESSION_BUS_ADDRESS,
 * so a QApplication and that bus have to be running first. The icon test alters QIcon's
 * process-wide theme settings and puts them back at its end.
 */
#include "platform/linux/qt/TrayStatusBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTemporaryDir>
#include <QSystemTrayIcon>

#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/MenuTarget.h"
#include "platform/linux/qt/QtAboutPanel.h"
#include "QtEvents.h"
#include "platform/linux/qt/QtResources.h"
#include "platform/linux/qt/StatusNotifierWatch.h"
#include "platform/linux/qt/TrayStatusItem.h"

using qtevents::eventually;
using namespace tarnlow;
using tarnlow::lnx::QtResources;
using tarnlow::lnx::StatusNotifierWatch;
using tarnlow::lnx::TrayStatusBar;
using tarnlow::lnx::TrayStatusItem;

namespace {

// Keeps the action names in the order they ran, so a test can also tell that nothing has run yet.
struct RecordingTarget : MenuTarget {
    std::vector<std::string> actions;
    void performMenuAction(const std::string& action, MenuItem&) override { actions.push_back(action); }
};

// Three items, a number the tests count on. The last title has a bare '&' so that its escaping for
// Qt can be checked.
std::shared_ptr<Menu> ownMenu(const std::shared_ptr<RecordingTarget>& target) {
    auto menu = Menu::create("Tarnlow");
    for (auto [title, action] : {std::pair{"About Tarnlow...", "displayAboutPanel"},
                                 std::pair{"Preferences...", "showPreferencePanel"},
                                 std::pair{"Quit & leave", "terminate"}}) {
        auto item = MenuItem::create(title, {}, "");
        item->setTarget(target);
        item->setAction(action);
        menu->addItem(item);
    }
    return menu;
}

// The program's folder does not exist, so a file found through this comes from a folder that does
// not depend on the program's path.
QtResources sourceResources() { return QtResources("/nonexistent/bin/tarnlow"); }

// The tray's watcher service, as a panel or bar runs it: tells whether a host is registered.
class FakeWatcher : public QDBusVirtualObject {
public:
    // Serves both as the bus name and, in announce(), as the interface of the signals.
    static constexpr const char* kService = "org.kde.StatusNotifierWatcher";
    static constexpr const char* kPath = "/StatusNotifierWatcher";
    // The answer to a Get. Changing it tells nobody by itself; announce() has to follow.
    bool hostRegistered = true;

    explicit FakeWatcher(QDBusConnection bus) : bus_(bus) {}
    QString introspect(const QString&) const override { return {}; }
    // Answers a Get alike whichever property it names. False leaves other calls unhandled, and Qt
    // then replies with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() != QLatin1String("Get")) return false;
        // A property travels as a D-Bus variant; without the QDBusVariant wrapper the reply would
        // hold a plain boolean.
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(hostRegistered))));
        return true;
    }
    // The signal has no arguments: its name alone says whether a host came or went, so
    // hostRegistered must be set before the call.
    void announce() {
        const char* signal = hostRegistered ? "StatusNotifierHostRegistered" : "StatusNotifierHostUnregistered";
        bus_.send(QDBusMessage::createSignal(kPath, kService, QLatin1String(signal)));
    }

private:
    QDBusConnection bus_;
};

}  // namespace

TEST(TrayStatusBar, ItemShowsTheModelMenuAndChoosingRunsTheAction) {
    TrayStatusBar bar;
    // The bar hands out the general item type, while qmenu() and trayIcon() belong to
    // TrayStatusItem. The cast is unchecked and holds only as long as this bar makes items of that
    // type.
    auto item = std::static_pointer_cast<TrayStatusItem>(bar.statusItemWithLength(kVariableStatusItemLength));
    ASSERT_EQ(bar.items().size(), 1u);
    auto target = std::make_shared<RecordingTarget>();
    item->setMenu(ownMenu(target));
    QList<QAction*> actions = item->qmenu()->actions();
    // Stops the test here on a wrong count, since the lines below index up to actions[2].
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "About Tarnlow...");
    EXPECT_EQ(actions[1]->text(), "Preferences...");
    // Titles are literal: '&' is no mnemonic.
    EXPECT_EQ(actions[2]->text(), "Quit && leave");
    for (QAction* a : actions) EXPECT_TRUE(a->isEnabled());
    // A bar made without a StatusNotifierWatch has its tray icon at once, with no wait for a host.
    EXPECT_EQ(item->trayIcon()->contextMenu(), item->qmenu());

    actions[1]->trigger();
    // The action runs once the menu has closed.
    EXPECT_TRUE(target->actions.empty());
    // Lets the event loop deliver the action that trigger() only queued.
    QApplication::processEvents();
    EXPECT_EQ(target->actions, std::vector<std::string>{"showPreferencePanel"});
}

TEST(TrayStatusBar, MenuFollowsModelChangesWhenItOpens) {
    TrayStatusBar bar;
    auto item = std::static_pointer_cast<TrayStatusItem>(bar.statusItemWithLength(-1));
    auto target = std::make_shared<RecordingTarget>();
    auto menu = ownMenu(target);
    item->setMenu(menu);
    menu->removeItemAt(0);
    // No user opens the menu here, so the signal is emitted by hand; the QMenu is brought in line
    // with the model by then, and three items less one leaves two.
    emit item->qmenu()->aboutToShow();
    EXPECT_EQ(item->qmenu()->actions().size(), 2);
}

TEST(TrayStatusBar, AlternateImageWhileTheMenuIsOpenInHighlightMode) {
    auto resources = sourceResources();
    auto normal = resources.pathForResource("TarnlowMenuBarIcon", "png");
    auto inverse = resources.pathForResource("TarnlowMenuBarInverseIcon", "png");
    ASSERT_TRUE(normal && inverse);
    TrayStatusBar bar;
    auto item = std::static_pointer_cast<TrayStatusItem>(bar.statusItemWithLength(-1));
    item->setHighlightMode(true);
    item->setImage(resources.imageWithContentsOfFile(*normal));
    item->setAlternateImage(resources.imageWithContentsOfFile(*inverse));
    EXPECT_FALSE(item->trayIcon()->icon().isNull());
    // No model menu was set, yet the item has a QMenu whose opening and closing switch the image.
    emit item->qmenu()->aboutToShow();
    EXPECT_TRUE(item->showsAlternateImage());
    emit item->qmenu()->aboutToHide();
    EXPECT_FALSE(item->showsAlternateImage());
    // The alternate image stays set; turning highlight mode off is enough to keep it from showing.
    item->setHighlightMode(false);
    emit item->qmenu()->aboutToShow();
    EXPECT_FALSE(item->showsAlternateImage());
}

TEST(TrayStatusBar, MissingImageStillMakesTheItemAndRemovingTakesItAway) {
    TrayStatusBar bar;
    auto first = bar.statusItemWithLength(-1);
    first->setImage(std::nullopt);
    auto second = bar.statusItemWithLength(-1);
    EXPECT_EQ(bar.items().size(), 2u);
    // The test still holds `first`, so the second removal below passes a live item that the bar no
    // longer lists.
    bar.removeStatusItem(first);
    ASSERT_EQ(bar.items().size(), 1u);
    EXPECT_EQ(bar.items()[0].get(), second.get());
    bar.removeStatusItem(first);  // twice: nothing happens
    EXPECT_EQ(bar.items().size(), 1u);
}

TEST(QtResources, FindsTheTrayImagesWithTheirSizesAndRefusesPaths) {
    auto resources = sourceResources();
    auto path = resources.pathForResource("TarnlowMenuBarIcon", "png");
    ASSERT_TRUE(path);
    auto image = resources.imageWithContentsOfFile(*path);
    ASSERT_TRUE(image);
    QList<QSize> sizes = TrayStatusItem::iconForImage(image).availableSizes();
    for (int s : {16, 22, 24, 44}) EXPECT_TRUE(sizes.contains(QSize(s, s))) << s;
    // A name or an extension with a folder step in it yields no path, so a lookup cannot leave the
    // search folders.
    EXPECT_FALSE(resources.pathForResource("../resources/TarnlowMenuBarIcon", "png"));
    EXPECT_FALSE(resources.pathForResource("TarnlowMenuBarIcon", "png/../x"));
    EXPECT_FALSE(resources.pathForResource("NoSuchImage", "png"));
    // This file is found but is no image, so it is the loading that refuses, not the lookup.
    EXPECT_FALSE(resources.imageWithContentsOfFile(*resources.pathForResource("HKPreferences", "ui")));
    // Installed beside the program: <prefix>/share/tarnlow comes first.
    QtResources installed("/opt/tarnlow/bin/tarnlow");
    // The prefix is the parent of the program's folder: /opt/tarnlow/bin/tarnlow gives
    // /opt/tarnlow.
    EXPECT_EQ(installed.searchFolders().front(), "/opt/tarnlow/share/tarnlow");
}

// Width over height of the opaque part of an image.
double opaqueAspect(const QImage& image) {
    // Starts as a null rectangle, which adds nothing when united, so the box ends up spanning just
    // the opaque pixels.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128) box |= QRect(x, y, 1, 1);
    // A box 22 wide and 11 high gives 2.0. An image with nothing opaque gives 0, so an icon that
    // painted nothing fails the comparison instead of dividing by zero.
    return box.isEmpty() ? 0 : double(box.width()) / box.height();
}

TEST(TrayStatusItem, IconKeepsItsAspectInTheSlotsATrayGivesAtScaleOneAndTwo) {
    auto resources = sourceResources();
    // Theme paths and name are shared by the whole process; they are kept here to be restored for
    // the tests that follow.
    const QStringList themePaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    // The theme's index, as the desktop installs it; our images come in beside it.
    QTemporaryDir index;
    ASSERT_TRUE(QDir(index.path()).mkpath(QStringLiteral("hicolor")));
    QFile indexFile(index.filePath(QStringLiteral("hicolor/index.theme")));
    ASSERT_TRUE(indexFile.open(QIODevice::WriteOnly));
    QByteArray text = "[Icon Theme]\nName=Hicolor\nDirectories=scalable/status";
    // Fills in each size, so 16 adds ",16x16/status" to the Directories line. Each folder listed
    // there gets its own section below.
    for (int size : {16, 22, 24, 32, 48}) text += QByteArray(",%1x%1/status").replace("%1", QByteArray::number(size));
    text += "\n\n[scalable/status]\nMinSize=1\nSize=128\nMaxSize=256\nContext=Status\nType=Scalable\n";
    for (int size : {16, 22, 24, 32, 48})
        text += QByteArray("\n[%1x%1/status]\nSize=%1\nContext=Status\nType=Threshold\n").replace("%1", QByteArray::number(size));
    indexFile.write(text);
    // Closing writes the buffered text out before any icon lookup reads the index.
    indexFile.close();
    for (const char* name : {"TarnlowMenuBarIcon", "TarnlowMenuBarInverseIcon"}) {
        auto path = resources.pathForResource(name, "png");
        ASSERT_TRUE(path) << name;
        auto image = resources.imageWithContentsOfFile(*path);
        ASSERT_TRUE(image);
        // Measured from the image file itself, so a redrawn image needs no new number here.
        const double expected = opaqueAspect(QImage(QString::fromStdString(*path)));
        // With our theme images found, as when installed, and without them.
        for (bool theme : {true, false}) {
            // The first path supplies index.theme, the second the images in the icons folder
            // beside the resource.
            QIcon::setThemeSearchPaths(
                theme ? QStringList{index.path(), QFileInfo(QString::fromStdString(*path)).path() + "/icons"}
                      : QStringList{});
            QIcon::setThemeName(QStringLiteral("hicolor"));
            // Made anew in each round, after the theme settings, because the lookup depends on
            // them.
            const QIcon icon = TrayStatusItem::iconForImage(image);
            // An XEmbed tray 26 pixels high gives 22x26 at scale 1, 22x13 at scale 2.
            for (auto [scale, slot] : {std::pair{1.0, QSize(22, 26)}, std::pair{2.0, QSize(22, 13)},
                                       std::pair{2.0, QSize(12, 12)}, std::pair{1.0, QSize(30, 16)}}) {
                // The image is in device pixels: the 22x13 slot at scale 2 becomes 44x26.
                QImage painted(slot * scale, QImage::Format_ARGB32_Premultiplied);
                // With the ratio set, the painter works in slot units, so a 22x13 rectangle covers
                // all 44x26 pixels.
                painted.setDevicePixelRatio(scale);
                // A new QImage holds undefined pixels, which could otherwise count as opaque.
                painted.fill(Qt::transparent);
                QPainter painter(&painted);
                icon.paint(&painter, QRect(QPoint(0, 0), slot));
                painter.end();
                // The tolerance absorbs rounding to whole pixels: in a 24 pixel wide drawing, a
                // height of 20 gives 1.2 and 21 gives 1.14.
                EXPECT_NEAR(opaqueAspect(painted), expected, 0.15)
                    << name << (theme ? " from the theme" : " from the files") << " at scale " << scale
                    << " in " << slot.width() << "x" << slot.height();
            }
        }
    }
    QIcon::setThemeSearchPaths(themePaths);
    QIcon::setThemeName(themeName);
}

TEST(QtAboutPanel, ShowsNameVersionAndCredits) {
    lnx::QtAboutPanel panel;
    panel.orderFrontRegardless();
    ASSERT_TRUE(panel.widget());
    EXPECT_TRUE(panel.widget()->isVisible());
    // Labels are found by object name, so renaming one in the panel breaks these checks.
    auto text = [&](const char* name) { return panel.widget()->findChild<QLabel*>(name)->text(); };
    EXPECT_EQ(text("programName"), "Tarnlow");
    EXPECT_TRUE(text("version").contains(QString::fromStdString(lnx::QtAboutPanel::version())));
    EXPECT_NE(lnx::QtAboutPanel::version(), "0");
    EXPECT_FALSE(text("credits").isEmpty());
    // Ordering the panel front again must reuse this widget, not build another.
    QWidget* before = panel.widget();
    panel.orderFrontRegardless();
    EXPECT_EQ(panel.widget(), before);
}

TEST(TrayStatusBar, WithoutATrayHostTheItemShowsNothingUntilOneComes) {
    auto resources = sourceResources();
    auto normal = resources.pathForResource("TarnlowMenuBarIcon", "png");
    ASSERT_TRUE(normal);
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(address.isEmpty());

    StatusNotifierWatch hosts;
    EXPECT_FALSE(hosts.hostRegistered());
    // The watch is declared before the bar that points to it, so it outlives the bar.
    TrayStatusBar bar(&hosts);
    auto item = std::static_pointer_cast<TrayStatusItem>(bar.statusItemWithLength(-1));
    item->setImage(resources.imageWithContentsOfFile(*normal));
    auto target = std::make_shared<RecordingTarget>();
    item->setMenu(ownMenu(target));
    // As with the icon turned off: no tray icon is made at all (Qt would settle on having no
    // tray for the whole run), and the menu is kept.
    EXPECT_EQ(item->trayIcon(), nullptr);
    EXPECT_EQ(item->qmenu()->actions().size(), 3);

    // A bar starts and registers its host.
    QDBusConnection panel = QDBusConnection::connectToBus(address, QStringLiteral("fake-panel"));
    FakeWatcher watcher(panel);
    // The object goes up before the service name: whoever sees the name appear may ask at once,
    // and needs someone to answer.
    ASSERT_TRUE(panel.registerVirtualObject(FakeWatcher::kPath, &watcher));
    ASSERT_TRUE(panel.registerService(FakeWatcher::kService));
    // The icon is null until a host comes, hence the first check. Bus messages take time to
    // arrive, so changes are awaited.
    ASSERT_TRUE(eventually([&] { return item->trayIcon() && item->trayIcon()->isVisible(); }));
    EXPECT_EQ(item->trayIcon()->contextMenu(), item->qmenu());

    // Its host goes, and comes back.
    watcher.hostRegistered = false;
    watcher.announce();
    // From here on the icon object stays and is only hidden or shown, so the pointer is used
    // without a null check.
    EXPECT_TRUE(eventually([&] { return !item->trayIcon()->isVisible(); }));
    watcher.hostRegistered = true;
    watcher.announce();
    EXPECT_TRUE(eventually([&] { return item->trayIcon()->isVisible(); }));

    // The bar quits.
    panel.unregisterService(FakeWatcher::kService);
    // No signal is sent this time: losing the service name alone must count as losing the host.
    EXPECT_TRUE(eventually([&] { return !hosts.hostRegistered() && !item->trayIcon()->isVisible(); }));
    panel.unregisterObject(FakeWatcher::kPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-panel"));
}
