#include "platform/linux/qt/QtMenuPresenter.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>

#include <xcb/xcb.h>

#include "platform/Menu.h"
#include "platform/MenuDelegate.h"
#include "platform/MenuItem.h"
#include "platform/linux/qt/MenuOverlay.h"
#include "platform/linux/qt/QtPopUpSearch.h"
#include "platform/linux/qt/ScrollingMenuStyle.h"

namespace tarnlow::lnx {

namespace {

// The one character of a key equivalent; 0 when there is none.
char32_t firstCodePoint(const std::string& text) {
    const QString s = QString::fromStdString(text);
    if (s.isEmpty()) return 0;
    const auto ucs4 = s.toUcs4();
    return ucs4.isEmpty() ? 0 : ucs4.front();
}

// The named keys of the native function-key range and the control characters.
std::optional<Qt::Key> namedKey(char32_t c) {
    if (c >= 0xF704 && c <= 0xF726) return Qt::Key(Qt::Key_F1 + int(c - 0xF704));
    switch (c) {
        case 0x03: return Qt::Key_Enter;
        case 0x0D: return Qt::Key_Return;
        case 0x08:
        case 0x7F: return Qt::Key_Backspace;
        case 0x09: return Qt::Key_Tab;
        case 0x19: return Qt::Key_Backtab;
        case 0x1B: return Qt::Key_Escape;
        case 0x20: return Qt::Key_Space;
        case 0xF700: return Qt::Key_Up;
        case 0xF701: return Qt::Key_Down;
        case 0xF702: return Qt::Key_Left;
        case 0xF703: return Qt::Key_Right;
        case 0xF727: return Qt::Key_Insert;
        case 0xF728: return Qt::Key_Delete;
        case 0xF729: return Qt::Key_Home;
        case 0xF72B: return Qt::Key_End;
        case 0xF72C: return Qt::Key_PageUp;
        case 0xF72D: return Qt::Key_PageDown;
        case 0xF72E: return Qt::Key_Print;
        case 0xF72F: return Qt::Key_ScrollLock;
        case 0xF730: return Qt::Key_Pause;
        case 0xF731: return Qt::Key_SysReq;
        case 0xF735: return Qt::Key_Menu;
        case 0xF739: return Qt::Key_Clear;
        case 0xF746: return Qt::Key_Help;
        case 0x23CF: return Qt::Key_Eject;
        default: return std::nullopt;
    }
}

// One line per menu: no line breaks or tabs of other applications' titles.
QString traceText(const QString& s) {
    QString out = s;
    for (QChar c : {QChar('\n'), QChar('\r'), QChar('\t')}) out.replace(c, QLatin1Char(' '));
    return out;
}

// A menu's submenus, wherever they are drawn (an overlay may take them as its own widgets).
QList<QMenu*> submenusOf(const QMenu* menu) {
    QList<QMenu*> submenus;
    for (QAction* action : menu->actions())
        if (auto* submenu = action->menu<QMenu*>()) submenus.append(submenu);
    return submenus;
}

}  // namespace

QtMenuPresenter::QtMenuPresenter(QObject* parent)
    : QObject(parent), trace_(std::getenv("TARNLOW_MENU_TRACE") != nullptr) {
    // The window in front went away under the pop-up (its application quit): its menus are of
    // no use, and no key would reach them any more.
    grab_.setLostHandler([this] { close(); });
}

QtMenuPresenter::~QtMenuPresenter() = default;

QString QtMenuPresenter::displayTitle(const std::string& title, const std::string& accessKey) {
    const QString plain = QString::fromStdString(title);
    const QString key = QString::fromStdString(accessKey);
    // The application names the key, not its place: a word that begins with it, as in "Save
    // _As", else its first place.
    qsizetype at = -1;
    if (!key.isEmpty() && key != QLatin1String("&")) {
        for (qsizetype i = plain.indexOf(key, 0, Qt::CaseInsensitive); i >= 0 && at < 0;
             i = plain.indexOf(key, i + 1, Qt::CaseInsensitive))
            if (i == 0 || !plain[i - 1].isLetterOrNumber()) at = i;
        if (at < 0) at = plain.indexOf(key, 0, Qt::CaseInsensitive);
    }
    QString text;
    text.reserve(plain.size() + 2);
    for (qsizetype i = 0; i < plain.size(); ++i) {
        if (i == at) text += QLatin1Char('&');
        const QChar c = plain[i];
        if (c == QLatin1Char('&')) text += QStringLiteral("&&");
        else if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            text += QLatin1Char(' ');
        else text += c;
    }
    return text;
}

QString QtMenuPresenter::shortcutText(const std::string& keyEquivalent, std::uint32_t mask) {
    const char32_t c = firstCodePoint(keyEquivalent);
    if (c == 0) return {};
    Qt::KeyboardModifiers mods;
    if (mask & modifier::kCommand) mods |= Qt::ControlModifier;
    if (mask & modifier::kOption) mods |= Qt::AltModifier;
    if (mask & modifier::kShift) mods |= Qt::ShiftModifier;
    // An upper-case letter asks for Shift, as in the native menus.
    if (c >= 'A' && c <= 'Z') mods |= Qt::ShiftModifier;
    // Qt names the Super key Meta; the desktop calls it Super.
    const QString super = (mask & modifier::kControl) ? QStringLiteral("Super+") : QString();

    Qt::Key key;
    if (auto named = namedKey(c))
        key = *named;
    else if (c > 0x20 && c < 0x7F)
        key = Qt::Key(QChar::toUpper(c));
    else if (c < 0x20 || (c >= 0xF700 && c <= 0xF8FF))
        return {};  // a control or function character without a name: nothing to show
    else {
        // Any other character shows as itself after the modifiers.
        QString prefix = QKeySequence(QKeyCombination(mods, Qt::Key_A))
                             .toString(QKeySequence::NativeText);
        prefix.chop(1);
        return super + prefix + QString::fromUcs4(&c, 1).toUpper();
    }
    return super + QKeySequence(QKeyCombination(mods, key)).toString(QKeySequence::NativeText);
}

bool QtMenuPresenter::isItemEnabled(const Menu& menu, const MenuItem& item) {
    if (item.isSeparatorItem()) return false;
    if (menu.autoenablesItems())
        return item.hasSubmenu() || (!item.action().empty() && item.target() != nullptr);
    return item.isEnabled();
}

QFont QtMenuPresenter::qtFont(const std::optional<Font>& font) {
    QFont qfont = QApplication::font("QMenu");
    if (!font) return qfont;
    if (!font->family.empty()) qfont.setFamily(QString::fromStdString(font->family));
    if (font->pointSize > 0) qfont.setPointSizeF(font->pointSize);
    qfont.setBold(font->bold);
    return qfont;
}

QMenu* QtMenuPresenter::createMenu(const std::shared_ptr<Menu>& model, QMenu* parent,
                                   const std::optional<Font>& inheritedFont) {
    auto* qmenu = new QMenu(parent);
    if (!menuStyle_) {
        menuStyle_ = new ScrollingMenuStyle;
        menuStyle_->setParent(this);
    }
    qmenu->setStyle(menuStyle_);
    qmenu->setTitle(displayTitle(model->title()));
    // A menu's font serves its submenus too, unless they have their own.
    const std::optional<Font> font = model->font() ? model->font() : inheritedFont;
    qmenu->setFont(qtFont(font));
    qmenu->installEventFilter(this);
    if (overlay_ && parent) overlay_->adopt(qmenu, false);
    // The connection holds the model: it lives as long as its QMenu.
    QObject::connect(qmenu, &QMenu::aboutToShow, qmenu,
                     [this, qmenu, model, font] { fill(qmenu, model, font); });
    QObject::connect(qmenu, &QMenu::aboutToHide, qmenu, [model] {
        if (auto* delegate = model->delegate()) delegate->menuDidClose(*model);
    });
    return qmenu;
}

void QtMenuPresenter::fill(QMenu* qmenu, const std::shared_ptr<Menu>& model,
                           const std::optional<Font>& font) {
    if (auto* delegate = model->delegate()) delegate->menuNeedsUpdate(*model);

    // What the last opening showed, and its submenus, go once the new entries are in: a menu
    // emptied while it shows closes.
    const QList<QAction*> oldActions = qmenu->actions();
    const QList<QMenu*> oldMenus = submenusOf(qmenu);

    QStringList traced, disabled;
    // A copy: the items stay alive even if the model changes while we build.
    const auto items = model->items();
    for (const auto& item : items) {
        if (item->isSeparatorItem()) {
            qmenu->addSeparator();
            traced << QStringLiteral("-");
            continue;
        }
        QString text = displayTitle(item->title(), item->accessKey());
        const QString shortcut = shortcutText(item->keyEquivalent(), item->keyEquivalentModifierMask());
        if (!shortcut.isEmpty()) text += QLatin1Char('\t') + shortcut;

        QAction* action = nullptr;
        if (item->hasSubmenu()) {
            QMenu* submenu = createMenu(item->submenu(), qmenu, font);
            action = submenu->menuAction();
            action->setText(text);
            qmenu->addAction(action);
        } else {
            action = qmenu->addAction(text);
            QObject::connect(action, &QAction::triggered, qmenu, [this, item] { chosen_ = item; });
        }
        action->setEnabled(isItemEnabled(*model, *item));
        if (!action->isEnabled()) disabled << traceText(QString::fromStdString(item->title()));
        // A toggle shows its box, empty while off, as in the application's own menu.
        if (item->state() != 0 || item->isToggle()) {
            action->setCheckable(true);
            action->setChecked(item->state() != 0);
        }
        if (item->titleFont()) {
            QFont titleFont = qtFont(item->titleFont());
            action->setFont(titleFont);
        }
        traced << traceText(QString::fromStdString(item->title())) +
                      (shortcut.isEmpty() ? QString() : QStringLiteral(" [%1]").arg(shortcut));
    }
    for (QAction* old : oldActions) {
        qmenu->removeAction(old);
        if (old->parent() == qmenu) delete old;
    }
    qDeleteAll(oldMenus);
    if (auto* delegate = model->delegate()) delegate->menuWillOpen(*model);
    if (trace_) {
        std::fprintf(stderr, "tarnlow-menu: open \"%s\": %s\n",
                     traceText(QString::fromStdString(model->title())).toUtf8().constData(),
                     traced.join(QStringLiteral(" | ")).toUtf8().constData());
        if (!disabled.isEmpty())
            std::fprintf(stderr, "tarnlow-menu: disabled in \"%s\": %s\n",
                         traceText(QString::fromStdString(model->title())).toUtf8().constData(),
                         disabled.join(QStringLiteral(" | ")).toUtf8().constData());
        std::fflush(stderr);
    }
}

bool QtMenuPresenter::isStaleButtonEvent(QEvent* event) {
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonRelease) {
        if (!(staleButtons_ & mouse->button())) return false;
        staleButtons_ &= ~mouse->button();
        return true;
    }
    // Server times wrap around.
    if (!trigger_ || std::int32_t(std::uint32_t(mouse->timestamp()) - trigger_) > 0) return false;
    staleButtons_ |= mouse->button();
    return true;
}

bool QtMenuPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (isStaleButtonEvent(event)) return true;
    if (event->type() == QEvent::KeyPress && search_ && search_->keyPressed(static_cast<QKeyEvent*>(event)))
        return true;
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
            case Qt::Key_Alt:
            case Qt::Key_AltGr:
            case Qt::Key_Meta:
            case Qt::Key_Super_L:
            case Qt::Key_Super_R:
                return true;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

std::shared_ptr<MenuItem> QtMenuPresenter::takeChosenItem() { return std::exchange(chosen_, {}); }

void QtMenuPresenter::letPendingDeactivationHappen() {
    if (!QGuiApplication::focusWindow()) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return;
    xcb_connection_t* c = x11->connection();
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> focus(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr), &std::free);
    if (!focus) return;
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->handle() && static_cast<xcb_window_t>(window->winId()) == focus->focus) return;
    // The X focus is elsewhere already: Qt will deactivate our window at any moment.
    QEventLoop loop;
    QTimer::singleShot(kDeactivationWaitMs, &loop, &QEventLoop::quit);
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, &loop, [&loop](QWindow* now) {
        if (!now) loop.quit();
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void QtMenuPresenter::popUp(const std::shared_ptr<Menu>& menu, const QPoint& globalPosition) {
    if (showing_ || !menu) return;
    showing_ = true;
    chosen_.reset();
    trigger_ = triggerTime_ ? triggerTime_() : 0;
    staleButtons_ = {};
    letPendingDeactivationHappen();
    {
        std::unique_ptr<QMenu> root(createMenu(menu, nullptr, std::nullopt));
        QPointer<QMenu> guard(root.get());
        open_ = root.get();
        if (searchProvider_)
            search_ = std::make_unique<QtPopUpSearch>(
                *searchProvider_, root.get(), menu,
                [this, qmenu = root.get(), menu] { fill(qmenu, menu, std::nullopt); },
                [this](std::shared_ptr<MenuItem> item) { chosen_ = std::move(item); }, trace_);
        if (trace_) {
            QObject::connect(root.get(), &QMenu::aboutToShow, root.get(), [this, globalPosition] {
                std::fprintf(stderr, "tarnlow-menu: popup at %d,%d\n", globalPosition.x(),
                             globalPosition.y());
                std::fflush(stderr);
            });
        }
        const auto opened = std::chrono::steady_clock::now();
        if (overlay_) {
            // The overlay takes the keyboard, and gives it back to the application in front
            // before the chosen command runs there.
            const QPoint at = overlay_->open(globalPosition);
            overlay_->adopt(root.get(), true);
            // Shown as the overlay's widget, without the window of its own that exec() would
            // give it: Qt hides that window (and destroys its surface) when the menu closes,
            // also while a frame of it is pending, which Qt 6.4 does not survive.
            QEventLoop shown;
            QObject::connect(root.get(), &QMenu::aboutToHide, &shown, &QEventLoop::quit, Qt::QueuedConnection);
            QObject::connect(root.get(), &QObject::destroyed, &shown, &QEventLoop::quit);
            root->popup(at);
            if (root->isVisible()) shown.exec();
            overlay_->close();
        } else {
            // Our grabs first, so that the application in front keeps its focus and shows its
            // entries as it does in its own menus.
            if (grab_.grabKeyboard()) {
                QMenu* shown = root.get();
                QObject::connect(shown, &QMenu::aboutToShow, shown, [this, shown] {
                    QTimer::singleShot(0, shown, [this, shown] { grab_.grabPointerFor(shown); });
                });
            }
            root->exec(globalPosition);
            grab_.release();
        }
        search_.reset();
        open_ = nullptr;
        if (trace_) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - opened);
            std::fprintf(stderr, "tarnlow-menu: closed after %lld ms\n",
                         static_cast<long long>(ms.count()));
            std::fflush(stderr);
        }
        if (!guard) root.release();
    }
    showing_ = false;
    // The menu is closed and its grab released before the command runs in its application.
    if (auto item = takeChosenItem()) {
        if (trace_) {
            std::fprintf(stderr, "tarnlow-menu: chose \"%s\"\n",
                         traceText(QString::fromStdString(item->title())).toUtf8().constData());
            std::fflush(stderr);
        }
        item->performAction();
    }
}

bool QtMenuPresenter::isUnderPointer() {
    grab_.readEvents();
    if (!open_) return false;
    const QPoint pointer = overlay_ ? overlay_->pointer().value_or(QPoint(-1, -1)) : QCursor::pos();
    QList<QMenu*> menus{open_};
    for (qsizetype i = 0; i < menus.size(); ++i) menus.append(submenusOf(menus[i]));
    for (const QMenu* menu : menus)
        if (menu->isVisible() && QRect(menu->mapToGlobal(QPoint(0, 0)), menu->size()).contains(pointer))
            return true;
    return false;
}

void QtMenuPresenter::close() {
    if (!open_) return;
    // The open submenus first, each a pop-up of its own.
    for (int left = 64; left > 0; --left) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup || popup == open_) break;
        popup->close();
    }
    open_->close();
}

}  // namespace tarnlow::lnx
