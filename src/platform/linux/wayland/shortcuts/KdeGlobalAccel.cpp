/*
 * Registers hot keys with KDE's global shortcut service over D-Bus and runs a callback when KDE
 * reports a press. The constructor sets up the component and its press signal, and bindHotKey
 * refuses every hot key unless that succeeded. A binding turns the hot key into Qt's key integer,
 * sets it on an action and stores the callback under a number, which the returned handle later
 * passes to release. Presses arrive in onPressed, which looks the action up among those
 * registrations and hands the callback to the queue.
 */
#include "platform/linux/wayland/shortcuts/KdeGlobalAccel.h"

#include <algorithm>

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>

#include "platform/EventManager.h"
#include "platform/Log.h"
#include "platform/VirtualKeyCode.h"

namespace tarnlow::lnx {

namespace {

constexpr const char* kPath = "/kglobalaccel";
constexpr const char* kInterface = "org.kde.KGlobalAccel";
constexpr const char* kComponentInterface = "org.kde.kglobalaccel.Component";
// Milliseconds that each blocking D-Bus call may hold up the calling thread; bindHotKey makes up
// to three such calls in a row.
constexpr int kTimeoutMs = 1000;
// setShortcut's flags: the action is present, and the keys given are the ones to use.
constexpr uint kSetPresent = 2;
// Both flags are uint so that their union is marshalled as D-Bus's unsigned 32-bit type.
constexpr uint kNoAutoloading = 4;

// Held as an int so that a key with kKeypad is plain integer arithmetic, giving the single number
// that a key sequence stores.
constexpr int kKeypad = Qt::KeypadModifier;

// The Qt key of a keysym that is no printable character of its own.
std::optional<int> qtKeyForNamedKeysym(std::uint32_t keysym) {
    switch (keysym) {
        case 0xff0d: return Qt::Key_Return;
        case 0xff09: return Qt::Key_Tab;
        case 0xff08: return Qt::Key_Backspace;
        case 0xff1b: return Qt::Key_Escape;
        case 0xff0b: return Qt::Key_Clear;
        case 0xff6a: return Qt::Key_Help;
        case 0xff50: return Qt::Key_Home;
        case 0xff57: return Qt::Key_End;
        case 0xff55: return Qt::Key_PageUp;
        case 0xff56: return Qt::Key_PageDown;
        case 0xffff: return Qt::Key_Delete;
        case 0xff51: return Qt::Key_Left;
        case 0xff52: return Qt::Key_Up;
        case 0xff53: return Qt::Key_Right;
        case 0xff54: return Qt::Key_Down;
        // The keypad: the key of the same character, with the keypad's modifier.
        case 0xffae: return Qt::Key_Period | kKeypad;
        case 0xffaa: return Qt::Key_Asterisk | kKeypad;
        case 0xffab: return Qt::Key_Plus | kKeypad;
        case 0xffaf: return Qt::Key_Slash | kKeypad;
        case 0xff8d: return Qt::Key_Enter | kKeypad;
        case 0xffad: return Qt::Key_Minus | kKeypad;
        case 0xffbd: return Qt::Key_Equal | kKeypad;
        default: break;
    }
    // Keypad digits are consecutive in keysyms as in Qt's keys: 0xffb5 is 5 past 0xffb0 and gives
    // Key_5 with the keypad's modifier.
    if (keysym >= 0xffb0 && keysym <= 0xffb9)
        return static_cast<int>(Qt::Key_0 + (keysym - 0xffb0)) | kKeypad;
    // F1 to F35 are consecutive on both sides: 0xffc2 is 4 past 0xffbe and gives Key_F5.
    if (keysym >= 0xffbe && keysym <= 0xffe0) return static_cast<int>(Qt::Key_F1 + (keysym - 0xffbe));
    return std::nullopt;
}

}  // namespace

// The modifiers are or-ed into the key's integer. The hot key's Command becomes Qt's Control and
// its Control becomes Qt's Meta, so the two sides must not be paired by name. Command with the
// keysym of 'z' (0x7a) gives 0x5a, which is Key_Z, with ControlModifier.
std::optional<int> KdeGlobalAccel::qtKeyCombination(std::uint32_t keyCode, std::uint32_t modifiers) {
    const auto key = virtualKeyForCode(keyCode);
    if (!key) return std::nullopt;
    int combination = 0;
    if (key->keysym >= 0x20 && key->keysym < 0x7f) {
        // Printable keys: Qt's key is the character, letters in upper case.
        combination = static_cast<int>(key->keysym >= 'a' && key->keysym <= 'z' ? key->keysym - 0x20
                                                                                 : key->keysym);
    } else if (auto named = qtKeyForNamedKeysym(key->keysym)) {
        combination = *named;
    } else {
        return std::nullopt;
    }
    if (modifiers & hotkey::kCmd) combination |= static_cast<int>(Qt::ControlModifier);
    if (modifiers & hotkey::kShift) combination |= static_cast<int>(Qt::ShiftModifier);
    if (modifiers & hotkey::kOption) combination |= static_cast<int>(Qt::AltModifier);
    if (modifiers & hotkey::kControl) combination |= static_cast<int>(Qt::MetaModifier);
    return combination;
}

KdeGlobalAccel::KdeGlobalAccel(QDBusConnection bus, Log& log)
    : bus_(std::move(bus)), log_(log), self_(std::make_shared<KdeGlobalAccel*>(this)) {
    // Each early return leaves componentPath_ empty, so isConnected() stays false and bindHotKey
    // gives up before it calls KDE.
    if (!bus_.isConnected()) return;
    // The component's object exists once one of its actions is registered.
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                               QString::fromLatin1(kInterface), QStringLiteral("doRegister"));
    call << actionId(QStringLiteral("popup"));
    const auto registered = bus_.call(call, QDBus::Block, kTimeoutMs);
    if (registered.type() == QDBusMessage::ErrorMessage) {
        log_.error("KDE's global shortcuts refused Tarnlow: " + registered.errorMessage().toStdString());
        return;
    }
    call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                          QString::fromLatin1(kInterface), QStringLiteral("getComponent"));
    call << QString::fromLatin1(kComponent);
    const auto component = bus_.call(call, QDBus::Block, kTimeoutMs);
    // qvariant_cast gives an empty path for an argument of another type, so the shape of the reply
    // is checked first.
    if (component.type() != QDBusMessage::ReplyMessage || component.arguments().size() != 1 ||
        !component.arguments().front().canConvert<QDBusObjectPath>()) {
        log_.error("KDE's global shortcuts gave Tarnlow no component to hear presses on.");
        return;
    }
    const auto path = qvariant_cast<QDBusObjectPath>(component.arguments().front()).path();
    // The slot is found by its signature as text, so the types in SLOT must stay the same as the
    // parameters of onPressed.
    if (!bus_.connect(QString::fromLatin1(kService), path, QString::fromLatin1(kComponentInterface),
                      QStringLiteral("globalShortcutPressed"), this,
                      SLOT(onPressed(QString, QString, qlonglong)))) {
        log_.error("Tarnlow cannot hear KDE's global shortcuts being pressed.");
        return;
    }
    // Set last: a path that is not empty means that the signal is connected too.
    componentPath_ = path;
}

KdeGlobalAccel::~KdeGlobalAccel() {
    // Dropped first, so that a handle outliving this object finds nothing to lock. The loop after
    // it ends because release erases the entry it is given.
    self_.reset();
    while (!registrations_.empty()) release(registrations_.begin()->first);
}

QStringList KdeGlobalAccel::actionId(const QString& action) const {
    // Component and action, then their names as KDE's shortcut settings show them.
    return {QString::fromLatin1(kComponent), action, QStringLiteral("Tarnlow"),
            QStringLiteral("Pop up the menu")};
}

// Returns the keys KDE answers with, which may differ from those asked for, so a caller that needs
// a key has to look for it. An empty list of keys takes the combination off the action.
std::optional<QList<int>> KdeGlobalAccel::setShortcut(const QStringList& action, const QList<int>& keys) {
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                               QString::fromLatin1(kInterface), QStringLiteral("setShortcut"));
    call << action << QVariant::fromValue(keys) << QVariant::fromValue(kSetPresent | kNoAutoloading);
    const auto reply = bus_.call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        log_.error("KDE's global shortcuts did not answer the shortcut Tarnlow set: " +
                   reply.errorMessage().toStdString());
        return std::nullopt;
    }
    const auto value = reply.arguments().front();
    // QtDBus hands over an array of integers still marshalled, as a QDBusArgument. One with
    // another signature counts as no keys, which bindHotKey treats as a refusal.
    if (value.canConvert<QDBusArgument>()) {
        const auto argument = qvariant_cast<QDBusArgument>(value);
        if (argument.currentSignature() != QLatin1String("ai")) return QList<int>{};
        QList<int> set;
        argument >> set;
        return set;
    }
    return value.value<QList<int>>();
}

// Null means not bound: a key with no Qt equivalent, no connection, a failed call or a combination
// held elsewhere.
std::unique_ptr<EventHandle> KdeGlobalAccel::bindHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                        std::function<void()> pressed) {
    const auto key = qtKeyCombination(keyCode, modifiers);
    if (!key || !isConnected()) return nullptr;
    // One action while one registration lives, as it does but for a moment while the shortcut
    // changes; a second at once gets an action of its own.
    const auto number = next_++;
    // Numbers are not reused but the plain name is: registration 1 is "popup" and a second beside
    // it is "popup-2"; once 1 is released, the next is "popup" again under number 3.
    const bool first = std::none_of(registrations_.begin(), registrations_.end(),
                                    [](const auto& entry) { return entry.second.action == QLatin1String("popup"); });
    const QString action = first ? QStringLiteral("popup") : QStringLiteral("popup-%1").arg(number);
    const auto id = actionId(action);
    auto call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                               QString::fromLatin1(kInterface), QStringLiteral("doRegister"));
    call << id;
    // This reply is not read; the answer to setShortcut decides whether the binding holds.
    bus_.call(call, QDBus::Block, kTimeoutMs);
    const auto set = setShortcut(id, {*key});
    // Success needs the wanted key among those KDE reports. After either kind of failure the
    // action is emptied, so that it does not hold a combination with no registration behind it.
    if (!set || !set->contains(*key)) {
        if (set) log_.warning("KDE keeps that shortcut for another action.");
        setShortcut(id, {});
        return nullptr;
    }
    registrations_.emplace(number, Registration{action, std::move(pressed)});
    std::weak_ptr<KdeGlobalAccel*> weak = self_;
    // The handle carries only the number and a weak pointer, so it does not keep the registrar
    // alive.
    return std::make_unique<ReleasingHandle>([weak, number] {
        if (auto self = weak.lock()) (*self)->release(number);
    });
}

void KdeGlobalAccel::release(std::uint64_t number) {
    auto it = registrations_.find(number);
    if (it == registrations_.end()) return;
    // Built before the erase, which destroys the stored action name.
    const auto id = actionId(it->second.action);
    registrations_.erase(it);
    // No keys: the combination is free for others, and KDE's settings show the action empty.
    setShortcut(id, {});
}

void KdeGlobalAccel::onPressed(const QString& component, const QString& action, qlonglong) {
    if (component != QLatin1String(kComponent)) return;
    std::weak_ptr<KdeGlobalAccel*> weak = self_;
    for (const auto& [number, registration] : registrations_) {
        if (registration.action != action) continue;
        // The queue may run this at once or only after another press's call has returned, so it
        // carries the number and not a reference to the registration.
        queue_.post([weak, number = number] {
            auto self = weak.lock();
            if (!self) return;
            // Looked up again because the registration may have been released while the press
            // waited.
            auto it = (*self)->registrations_.find(number);
            if (it == (*self)->registrations_.end() || !it->second.pressed) return;
            // Copied because the call may release its own registration, which would destroy the
            // stored function while it runs.
            auto pressed = it->second.pressed;
            pressed();
        });
    }
}

}  // namespace tarnlow::lnx
