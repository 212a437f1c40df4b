/*
 * Puts the preferences window on screen with Qt and carries out what its owner asks of it. Toolbar
 * actions and buttons call the owner, which answers through the methods here: it takes the old
 * pane out of the content view, puts another in and sets a new frame. Panes not shown are parked
 * under a hidden store widget, so a pane's parent tells whether it is shown. Frames cross this
 * interface in bottom-left coordinates and are flipped to Qt's top-left ones. While a frame
 * animation runs, its end value stands for the window's geometry, so that successive changes add
 * up correctly.
 */
#include "preferences/views/QtPreferencesWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QBoxLayout>
#include <QLayout>
#include <QMainWindow>
#include <QMessageBox>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolBar>

#include <cstdlib>
#include <cstring>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
// Without the xcb header applyAllSpaces has an empty body, and setCanJoinAllSpaces just records
// the wish.
#define TARNLOW_HAVE_XCB 1
#endif

#include "preferences/HKMouseButtonIdentifier.h"
#include "preferences/views/DefaultsBindings.h"
#include "preferences/views/MouseButtonWidget.h"
#include "preferences/views/ShortcutRecorderWidget.h"
#include "ui_HKPreferences.h"

#ifndef TARNLOW_VERSION
// Used when the build defines no version; the About pane then reads "Version 0".
#define TARNLOW_VERSION "0"
#endif

namespace tarnlow {

namespace {

// The desktop's coordinates count from the top left of the virtual screen; the window logic's
// from the bottom left of the primary screen.
int flipBase() {
    // The y of the primary screen's lower edge in Qt's coordinates: 1080 for a screen 1080 high at
    // y 0. Without a screen the base is 0, and a flip then merely negates.
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    QRect g = screen->geometry();
    return g.y() + g.height();
}

#ifdef TARNLOW_HAVE_XCB
// Looks up an atom by name, creating it if the server does not know it yet (the 0 is
// only_if_exists). It waits for the server's reply, which the caller of xcb has to free; a failed
// request gives XCB_ATOM_NONE.
xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    if (!reply) return XCB_ATOM_NONE;
    xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

// Window managers listen on the root window with these event masks, so a request about a window is
// sent to the root and names the window inside the event. The fifth data word stays 0 from the
// initialisation.
void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::uint32_t d0, std::uint32_t d1, std::uint32_t d2, std::uint32_t d3) {
    xcb_client_message_event_t ev{};
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = window;
    ev.type = type;
    ev.data.data32[0] = d0;
    ev.data.data32[1] = d1;
    ev.data.data32[2] = d2;
    ev.data.data32[3] = d3;
    xcb_send_event(c, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
}
#endif

// Sizes offered in the combo box, in this order; 0 is listed as "System size".
constexpr int kFontSizes[] = {0, 9, 10, 11, 12, 13, 14, 16, 18, 20, 24};

}  // namespace

QtPreferencesWindow::QtPreferencesWindow(PreferencesWindowOwner& owner, DefaultsController& bindings,
                                         HKMouseButtonIdentifier& mouseButton)
    : owner_(owner),
      bindings_(bindings),
      mouseButton_(mouseButton),
      window_(std::make_unique<QMainWindow>()),
      ui_(std::make_unique<Ui::HKPreferences>()) {
    ui_->setupUi(window_.get());
    // Closing the preferences hides them; the program goes on in the background.
    window_->setAttribute(Qt::WA_QuitOnClose, false);
    window_->setWindowIcon(QIcon::fromTheme(QStringLiteral("tarnlow")));

    // The store is a child of the window, so bindAll below still finds the controls of the panes
    // parked in it.
    store_ = new QWidget(window_.get());
    store_->setObjectName(QStringLiteral("paneStore"));
    store_->hide();
    panes_ = {{PreferencesPane::GeneralOptions, ui_->generalOptionsView},
              {PreferencesPane::HotKey, ui_->hotKeyView},
              {PreferencesPane::About, ui_->aboutView}};
    for (auto& [pane, widget] : panes_) {
        // setParent moves a widget to the origin of its new parent, so the designed geometry is
        // saved first and put back after. The pane's size is later used to size the window.
        QRect designed = widget->geometry();
        widget->setParent(store_);
        widget->setGeometry(designed);
        widget->setAutoFillBackground(true);
    }

    for (int size : kFontSizes)
        ui_->fontSizeComboBox->addItem(
            size == 0 ? QCoreApplication::translate("QtPreferencesWindow", "System size")
                      : QCoreApplication::translate("QtPreferencesWindow", "%1 pt").arg(size),
            QVariant::fromValue<qlonglong>(size));
    ui_->aboutVersion->setText(QCoreApplication::translate("QtPreferencesWindow", "Version %1")
                                   .arg(QStringLiteral(TARNLOW_VERSION)));

    ui_->actionGeneral->setIcon(QIcon::fromTheme(QStringLiteral("preferences-system")));
    ui_->actionHotKey->setIcon(QIcon::fromTheme(QStringLiteral("input-keyboard")));
    ui_->actionAbout->setIcon(QIcon::fromTheme(QStringLiteral("help-about")));
    auto* group = new QActionGroup(window_.get());
    group->setExclusive(true);
    for (QAction* action : ui_->toolbar->actions()) group->addAction(action);
    // QMainWindow's own context menu would let the user hide the toolbar.
    ui_->toolbar->setContextMenuPolicy(Qt::PreventContextMenu);

    ui_->mouseButtonIdentifier->setIdentifier(&mouseButton_);
    ui_->hotKeyProblemLabel->hide();
    ui_->mouseButtonProblemLabel->hide();
    settingsNotice_ = new QLabel(ui_->hotKeyView);
    settingsNotice_->setObjectName(QStringLiteral("settingsNoticeLabel"));
    settingsNotice_->setWordWrap(true);
    settingsNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    settingsNotice_->hide();
    if (auto* layout = qobject_cast<QBoxLayout*>(ui_->hotKeyView->layout())) layout->insertWidget(0, settingsNotice_);
    // Needs settingsNotice_ to exist, as it colours that label too.
    applyNoteColours();
    // Comes after the size list is filled. A combo box bound while still empty would get an item
    // of its own for the stored size, and the list would then repeat that size.
    DefaultsBindings::bindAll(window_.get(), bindings_);
    connectControls();

    window_->installEventFilter(this);
    ui_->contentView->installEventFilter(this);

    // Sized for the trigger pane, which every showing starts with, in the middle of the screen.
    QWidget* first = ui_->hotKeyView;
    window_->resize(first->width(), 400);
    // The window has not been shown, so its layout is run by hand to make chromeHeight valid. The
    // 400 is provisional and cancels out: if the content view gets 340 of it, the bars take 60,
    // and a pane 300 high needs a window of 360.
    window_->layout()->setGeometry(window_->rect());
    int height = chromeHeight() + first->height();
    QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, 1024, 768);
    // Centred across, with a third of the spare height above: in an area 1040 high, a window of
    // 440 leaves 600 and starts 200 below the area's top.
    window_->setGeometry(QRect(area.x() + (area.width() - first->width()) / 2,
                               area.y() + (area.height() - height) / 3, first->width(), height));
}

QtPreferencesWindow::~QtPreferencesWindow() {
    if (animation_) animation_->stop();
    // The filters go while the members still exist; destroying the window can send it events, and
    // eventFilter would answer them through those members.
    window_->removeEventFilter(this);
    ui_->contentView->removeEventFilter(this);
}

void QtPreferencesWindow::connectControls() {
    for (QAction* action : ui_->toolbar->actions()) {
        // triggered comes from the user's activation and not from setChecked, so
        // setSelectedToolbarItem does not call back into changePreferencePane.
        connect(action, &QAction::triggered, this, [this, action] {
            owner_.changePreferencePane(ToolbarItem{action->objectName().toStdString(),
                                                    action->property("tag").toInt(),
                                                    action->text().toStdString()});
        });
    }
    // Escape closes the window, as in the desktop's other settings dialogs (a recording
    // shortcut field takes the key for itself first).
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] { owner_.fadeOutWindow(); });
    // The binding writes "LaunchOnLogin" first (toggled), then the owner acts on it (clicked).
    connect(ui_->launchCheckBox, &QCheckBox::clicked, this, [this] { owner_.startAtLogin(); });
    connect(ui_->resetButton, &QPushButton::clicked, this, [this] { owner_.resetButton(); });
    for (QPushButton* b : {ui_->quitButton, ui_->quitButton2})
        connect(b, &QPushButton::clicked, this, [this] { owner_.quitWickerly(); });
    for (QPushButton* b : {ui_->closeButton, ui_->closeButton2})
        connect(b, &QPushButton::clicked, this, [this] { owner_.fadeOutWindow(); });
    connect(ui_->facebookButton, &QPushButton::clicked, this, [this] { owner_.openFacebookWebpage(); });
    connect(ui_->twitterButton, &QPushButton::clicked, this, [this] { owner_.openTwitterWebpage(); });
    connect(ui_->drossmereButton, &QPushButton::clicked, this, [this] { owner_.openDrossmereWebpage(); });
}

bool QtPreferencesWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        if (event->type() == QEvent::Close) {
            // Stopped before the owner hears of the closing, so no animation goes on moving a
            // window that is being closed.
            if (animation_) animation_->stop();
            owner_.windowWillClose();
        } else if (event->type() == QEvent::Show && allSpaces_) {
            // Window managers drop the state of a window that is withdrawn, so it is asked for
            // again at each showing.
            applyAllSpaces();
        } else if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) {
            applyNoteColours();
        }
    } else if (watched == ui_->contentView && event->type() == QEvent::Resize) {
        // The shown pane spans the content view's width.
        if (auto pane = shownPane()) {
            QWidget* w = panes_.at(*pane);
            // Only the width follows the content view; the height remains what setPaneSize or the
            // notice gave the pane.
            w->resize(ui_->contentView->width(), w->height());
        }
    }
    // The event is only observed: the base returns false, and the watched widget still handles it.
    return QObject::eventFilter(watched, event);
}

QRect QtPreferencesWindow::toQtRect(const Rect& frame) {
    // With a base of 1080, a frame at y 200 and 300 high has its top at 1080 - 500 = 580 in Qt's
    // coordinates.
    int base = flipBase();
    return QRect(qRound(frame.x), qRound(base - (frame.y + frame.height)), qRound(frame.width),
                 qRound(frame.height));
}

Rect QtPreferencesWindow::fromQtRect(const QRect& r) {
    // The reverse of toQtRect: top 580 and height 300 give 1080 - 880 = 200. It adds y and height
    // because QRect::bottom() is one less than that sum.
    int base = flipBase();
    return Rect{double(r.x()), double(base - (r.y() + r.height())), double(r.width()),
                double(r.height())};
}

int QtPreferencesWindow::chromeHeight() const {
    // The toolbar (and any other bar) above the content view.
    return window_->height() - ui_->contentView->height();
}

QRect QtPreferencesWindow::currentGeometry() const {
    // A running animation counts as done: the next change starts from where it ends, as a
    // frame change that runs to its end before returning would.
    if (animation_ && animation_->state() == QAbstractAnimation::Running)
        return animation_->endValue().toRect();
    return window_->geometry();
}

std::vector<ToolbarItem> QtPreferencesWindow::toolbarItems() const {
    std::vector<ToolbarItem> items;
    for (QAction* action : ui_->toolbar->actions())
        items.push_back(ToolbarItem{action->objectName().toStdString(),
                                    action->property("tag").toInt(), action->text().toStdString()});
    return items;
}

QAction* QtPreferencesWindow::toolbarAction(const std::string& identifier) const {
    for (QAction* action : ui_->toolbar->actions())
        if (action->objectName().toStdString() == identifier) return action;
    return nullptr;
}

void QtPreferencesWindow::setSelectedToolbarItem(const std::string& identifier) {
    // The exclusive action group unchecks the previous item. An unknown identifier changes
    // nothing.
    if (QAction* action = toolbarAction(identifier)) action->setChecked(true);
}

std::string QtPreferencesWindow::selectedToolbarItem() const {
    for (QAction* action : ui_->toolbar->actions())
        if (action->isChecked()) return action->objectName().toStdString();
    return {};
}

Rect QtPreferencesWindow::contentViewFrame() const {
    // Applies a pending layout first, so that chromeHeight does not measure an outdated content
    // view. The result is the size the content view will have when a running animation ends: a
    // target 460 high with bars of 60 gives 400.
    window_->layout()->activate();
    QRect target = currentGeometry();
    return Rect{0, 0, double(target.width()), double(target.height() - chromeHeight())};
}

QWidget* QtPreferencesWindow::paneWidget(PreferencesPane pane) const { return panes_.at(pane); }

Rect QtPreferencesWindow::paneFrame(PreferencesPane pane) const {
    // Only the size is passed on; the origin is reported as 0, 0 wherever the pane is parked.
    QRect g = panes_.at(pane)->geometry();
    return Rect{0, 0, double(g.width()), double(g.height())};
}

Rect QtPreferencesWindow::frame() const { return fromQtRect(currentGeometry()); }

std::optional<PreferencesPane> QtPreferencesWindow::shownPane() const {
    // Nothing records the shown pane separately; it follows from the parent that
    // addPaneToContentView and removeContentSubviews set.
    for (const auto& [pane, widget] : panes_)
        if (widget->parentWidget() == ui_->contentView) return pane;
    return std::nullopt;
}

void QtPreferencesWindow::removeContentSubviews() {
    // Moves the children to the store instead of deleting them, so their controls, bindings and
    // sizes last until the next showing. setParent resets the position, hence the saved geometry.
    for (QWidget* child : ui_->contentView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        QRect g = child->geometry();
        child->setParent(store_);
        child->setGeometry(g);
    }
}

bool QtPreferencesWindow::isAnimating() const {
    return animation_ && animation_->state() == QAbstractAnimation::Running;
}

void QtPreferencesWindow::setFrame(const Rect& frame, bool display, bool animate) {
    QRect target = toQtRect(frame);
    // Stopping leaves the window wherever the old animation had brought it, and the new one starts
    // from there. The target is worked out beforehand from the caller's frame, so it does not
    // depend on that halfway position.
    if (animation_) animation_->stop();
    // A hidden window takes its frame at once, as there is no movement to see.
    if (animate && window_->isVisible()) {
        auto* animation = new QPropertyAnimation(window_.get(), "geometry", this);
        animation->setDuration(kAnimationMs);
        animation->setEasingCurve(QEasingCurve::InOutQuad);
        animation->setStartValue(window_->geometry());
        animation->setEndValue(target);
        animation_ = animation;
        // The animation deletes itself when it stops, so animation_ is tested before each use.
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        window_->setGeometry(target);
        // Runs the layout now instead of at the next event, so that the content view has its new
        // size when the caller goes on to measure or fill it.
        window_->layout()->setGeometry(window_->rect());
        if (display) window_->update();
    }
}

void QtPreferencesWindow::setPaneSize(PreferencesPane pane, Size size) {
    panes_.at(pane)->resize(qRound(size.width), qRound(size.height));
}

void QtPreferencesWindow::addPaneToContentView(PreferencesPane pane) {
    QWidget* w = panes_.at(pane);
    // setParent hides the widget and moves it, so the size is kept, the pane is placed at the top
    // left and then shown explicitly. A pane already in the content view is not taken out here;
    // removeContentSubviews has to run first.
    QSize size = w->size();
    w->setParent(ui_->contentView);
    w->setGeometry(QRect(QPoint(0, 0), size));
    w->show();
}

void QtPreferencesWindow::setCanJoinAllSpaces() {
    // Remembered so that eventFilter can repeat the request whenever the window is shown.
    allSpaces_ = true;
    applyAllSpaces();
}

void QtPreferencesWindow::applyAllSpaces() {
#ifdef TARNLOW_HAVE_XCB
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;  // not an X11 session: nothing to do
    xcb_connection_t* c = x11->connection();
    // winId creates the native window if there is none yet, so the properties can be set before
    // the first showing.
    xcb_window_t win = static_cast<xcb_window_t>(window_->winId());
    xcb_atom_t desktop = atom(c, "_NET_WM_DESKTOP");
    xcb_atom_t state = atom(c, "_NET_WM_STATE");
    xcb_atom_t sticky = atom(c, "_NET_WM_STATE_STICKY");
    // Atom 0 is XCB_ATOM_NONE, the result of a failed lookup; a request built on it would be an
    // error.
    if (!desktop || !state || !sticky) return;
    const std::uint32_t allDesktops = 0xFFFFFFFF;
    // The properties count when the window manager maps the window; the messages change a
    // window it already manages.
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, win, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    // Appending keeps the states already listed in the property. Once the window is managed, its
    // state is the window manager's to write, so a visible window relies on the message below.
    if (!window_->isVisible())
        xcb_change_property(c, XCB_PROP_MODE_APPEND, win, state, XCB_ATOM_ATOM, 32, 1, &sticky);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // Source indication 1: a normal application.
    sendToRoot(c, root, win, desktop, allDesktops, 1, 0, 0);
    sendToRoot(c, root, win, state, 1 /* add */, sticky, 0, 1);
    // xcb buffers requests; without the flush they could wait until something else is sent.
    xcb_flush(c);
#endif
}

void QtPreferencesWindow::orderFrontRegardless() {
    window_->show();
    window_->raise();
}

void QtPreferencesWindow::close() { window_->close(); }

bool QtPreferencesWindow::isVisible() const { return window_->isVisible(); }

void QtPreferencesWindow::beginAlertSheet(const AlertSpec& spec, std::function<void(int)> didEnd) {
    // A request made while an alert is up is dropped, and its didEnd is not called.
    if (alert_) return;  // one alert on the window at a time
    auto* box = new QMessageBox(window_.get());
    box->setObjectName(QStringLiteral("accessibilityAlert"));
    box->setIcon(spec.style == 0 ? QMessageBox::Warning : QMessageBox::Information);
    box->setWindowTitle(QStringLiteral("Tarnlow"));
    box->setText(QString::fromStdString(spec.messageText));
    box->setInformativeText(QString::fromStdString(spec.informativeText));
    QPushButton* first = box->addButton(QString::fromStdString(spec.firstButton), QMessageBox::AcceptRole);
    QPushButton* second = spec.secondButton.empty()
                              ? nullptr
                              : box->addButton(QString::fromStdString(spec.secondButton), QMessageBox::RejectRole);
    // Return presses the first button.
    box->setDefaultButton(first);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [box, first, second, didEnd = std::move(didEnd)](int) {
        QAbstractButton* clicked = box->clickedButton();
        // The choice is read from the clicked button, because the number finished carries is not
        // dependable for custom buttons. 0 stands for an end without either button.
        int code = clicked == first ? kAlertFirstButtonReturn
                   : (second && clicked == second) ? kAlertSecondButtonReturn
                                                   : 0;
        if (didEnd) didEnd(code);
    });
    alert_ = box;
    // open returns at once; the answer arrives later through didEnd.
    box->open();
}

void QtPreferencesWindow::setSettingsNotice(const std::optional<std::string>& text) {
    QWidget* pane = ui_->hotKeyView;
    // Takes off the previous notice's height first, so repeated calls do not add up. A pane of 300
    // with a notice of 34 and spacing of 6 grows to 340; a next notice of 60 brings it back to 300
    // and then to 366, and no notice leaves 300. The window's own frame is not changed here.
    pane->resize(pane->width(), pane->height() - settingsNoticeHeight_);
    settingsNoticeHeight_ = 0;
    settingsNotice_->setText(text ? QString::fromStdString(*text) : QString());
    settingsNotice_->setVisible(text.has_value());
    if (!text) return;
    // The pane grows by the note, so that what it held before keeps its room.
    const QMargins margins = pane->layout()->contentsMargins();
    // A wrapped label's height depends on its width, so it is asked for at the width left between
    // the layout's margins.
    settingsNoticeHeight_ = settingsNotice_->heightForWidth(pane->width() - margins.left() - margins.right()) +
                            pane->layout()->spacing();
    pane->resize(pane->width(), pane->height() + settingsNoticeHeight_);
}

void QtPreferencesWindow::applyNoteColours() {
    QPalette palette = window_->palette();
    // A light grey window of lightness 240 gets the dark red, a dark one of 40 the light red, so
    // the notes stay readable on both.
    const bool dark = palette.color(QPalette::Window).lightness() < 128;
    palette.setColor(QPalette::WindowText, dark ? QColor(0xff, 0x7b, 0x72) : QColor(0xc0, 0x1c, 0x28));
    // Set on the labels and not on the window, whose PaletteChange would bring eventFilter back
    // here.
    for (QLabel* label : {ui_->hotKeyProblemLabel, settingsNotice_}) label->setPalette(palette);
}

void QtPreferencesWindow::setHotKeyProblem(const std::optional<std::string>& text) {
    // No text empties the label and hides it, so a previous problem does not linger.
    ui_->hotKeyProblemLabel->setText(text ? QString::fromStdString(*text) : QString());
    ui_->hotKeyProblemLabel->setVisible(text.has_value());
}

void QtPreferencesWindow::setMouseButtonProblem(const std::optional<std::string>& text) {
    ui_->mouseButtonProblemLabel->setText(text ? QString::fromStdString(*text) : QString());
    ui_->mouseButtonProblemLabel->setVisible(text.has_value());
    // The check box keeps the stored setting; it only cannot be changed here.
    for (QWidget* option : {static_cast<QWidget*>(ui_->enableMouseButtonCheckBox),
                            static_cast<QWidget*>(ui_->mouseButtonHelp),
                            static_cast<QWidget*>(ui_->mouseButtonIdentifier)})
        option->setEnabled(!text.has_value());
}

// The same widget as recorderWidget returns, seen through the toolkit-neutral interface.
ShortcutRecorder& QtPreferencesWindow::hotKeyRecorder() { return *ui_->hotKeyRecorder; }

ShortcutRecorderWidget* QtPreferencesWindow::recorderWidget() const { return ui_->hotKeyRecorder; }

MouseButtonWidget* QtPreferencesWindow::mouseButtonWidget() const { return ui_->mouseButtonIdentifier; }

// Qt changes the box before it emits clicked, so during startAtLogin this already gives the user's
// new choice.
bool QtPreferencesWindow::launchCheckBoxState() const { return ui_->launchCheckBox->isChecked(); }

}  // namespace tarnlow
