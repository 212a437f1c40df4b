/*
 * Records one key combination. A click on the field, or Space or Return while the widget has
 * focus, starts recording and grabs the keyboard; event() then hands key presses straight to
 * keyPressEvent, which turns them into a virtual key code and flags and either shows a refusal and
 * keeps recording or stores the combination. Bare Escape, a second click or loss of focus ends
 * recording without a change. Typed, cleared and preset values all pass through setCombination,
 * which stores, redraws and calls the change callback.
 */
#include "preferences/views/ShortcutRecorderWidget.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

#include "platform/VirtualKeyCode.h"
#include "preferences/ShortcutDisplayText.h"

namespace tarnlow {

namespace {

std::optional<std::uint32_t> keysymForQtKey(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad has keysyms of its own, so it is looked at first: keypad 7 gives 0xffb0 + 7 =
    // 0xffb7, the main 7 gives 0x37. Keypad keys not listed here, such as Home or the arrows, fall
    // through to the common tables.
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0xffb0 + (key - Qt::Key_0);
        switch (key) {
            case Qt::Key_Period: return 0xffae;
            case Qt::Key_Asterisk: return 0xffaa;
            case Qt::Key_Plus: return 0xffab;
            case Qt::Key_Minus: return 0xffad;
            case Qt::Key_Slash: return 0xffaf;
            case Qt::Key_Equal: return 0xffbd;
            case Qt::Key_Enter: return 0xff8d;
            default: break;
        }
    }
    // The keysyms of the F keys are consecutive: F5 gives 0xffbe + 4 = 0xffc2.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F20) return 0xffbe + (key - Qt::Key_F1);
    switch (key) {
        case Qt::Key_Return: return 0xff0d;
        case Qt::Key_Enter: return 0xff8d;
        // Qt reports Shift+Tab as Backtab, though it is the same key.
        case Qt::Key_Tab: case Qt::Key_Backtab: return 0xff09;
        case Qt::Key_Backspace: return 0xff08;
        case Qt::Key_Escape: return 0xff1b;
        case Qt::Key_Delete: return 0xffff;
        case Qt::Key_Home: return 0xff50;
        case Qt::Key_End: return 0xff57;
        case Qt::Key_PageUp: return 0xff55;
        case Qt::Key_PageDown: return 0xff56;
        case Qt::Key_Left: return 0xff51;
        case Qt::Key_Up: return 0xff52;
        case Qt::Key_Right: return 0xff53;
        case Qt::Key_Down: return 0xff54;
        case Qt::Key_Help: return 0xff6a;
        case Qt::Key_Clear: return 0xff0b;
        default: break;
    }
    if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
        // Shift gives the upper character of a key: find the key it sits on (ANSI layout).
        static const std::string shifted = "!@#$%^&*()_+{}|:\"<>?~";
        // Must match the string above position by position: '?' is at index 19 there, and '/' at
        // index 19 here.
        static const std::string base = "1234567890-=[]\\;',./`";
        auto at = shifted.find(static_cast<char>(key));
        if (at != std::string::npos) return static_cast<unsigned char>(base[at]);
        return static_cast<std::uint32_t>(key);  // letters match in either case
    }
    return std::nullopt;
}

// The range 0xffbe to 0xffd1 is F1 to F20, as in keysymForQtKey; a code with no known key counts
// as no function key.
bool isFunctionKey(std::int64_t code) {
    auto key = virtualKeyForCode(code);
    return key && key->keysym >= 0xffbe && key->keysym <= 0xffd1;
}

}  // namespace

ShortcutRecorderWidget::ShortcutRecorderWidget(QWidget* parent)
    : QWidget(parent) {
    // The children are made here, not in the initializer list: adding them sends events to
    // this widget, and event() reads the state below, which is set by then.
    field_ = new QPushButton(this);
    clear_ = new QToolButton(this);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QCoreApplication::translate("ShortcutRecorderWidget", "Shortcut"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    field_->setObjectName(QStringLiteral("recorderField"));
    // Neither button takes the focus. If the field did, a second click would end recording through
    // focusOutEvent, and the clicked handler would then start it again.
    field_->setFocusPolicy(Qt::NoFocus);
    field_->setMinimumWidth(160);
    clear_->setObjectName(QStringLiteral("clearButton"));
    clear_->setText(QStringLiteral("\u2715"));
    clear_->setToolTip(QCoreApplication::translate("ShortcutRecorderWidget", "Clear the shortcut"));
    clear_->setAccessibleName(clear_->toolTip());
    clear_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(field_, 1);
    layout->addWidget(clear_);
    connect(field_, &QPushButton::clicked, this, [this] {
        if (recording_) stopRecording();
        else startRecording();
    });
    connect(clear_, &QToolButton::clicked, this, [this] {
        // Recording ends first, so the keyboard is free before the change callback runs.
        stopRecording();
        setCombination(KeyCombo{});
    });
    refresh();
}

std::int64_t ShortcutRecorderWidget::virtualKeyCode(int qtKey, std::uint32_t nativeKeysym,
                                                    Qt::KeyboardModifiers modifiers) {
    // Modifier keys are turned away before the lookups, so that holding Ctrl is never taken for
    // the key itself.
    switch (qtKey) {
        case Qt::Key_Shift: case Qt::Key_Control: case Qt::Key_Meta: case Qt::Key_Alt:
        case Qt::Key_AltGr: case Qt::Key_Super_L: case Qt::Key_Super_R: case Qt::Key_CapsLock:
        case Qt::Key_NumLock: case Qt::Key_Hyper_L: case Qt::Key_Hyper_R:
            return -1;
        default: break;
    }
    if (nativeKeysym != 0)
        if (auto key = virtualKeyForKeysym(nativeKeysym)) return key->code;
    if (auto keysym = keysymForQtKey(qtKey, modifiers))
        if (auto key = virtualKeyForKeysym(*keysym)) return key->code;
    return -1;
}

std::uint64_t ShortcutRecorderWidget::nativeFlags(Qt::KeyboardModifiers modifiers) {
    std::uint64_t flags = 0;
    if (modifiers & Qt::ShiftModifier) flags |= modifier::kShift;
    if (modifiers & Qt::ControlModifier) flags |= modifier::kCommand;
    if (modifiers & Qt::MetaModifier) flags |= modifier::kControl;
    if (modifiers & Qt::AltModifier) flags |= modifier::kOption;
    return flags;
}

void ShortcutRecorderWidget::setValue(const RecorderValue& value) {
    KeyCombo combination;
    // Both parts must be present, and 0 is a valid key code. Otherwise the combination is cleared.
    if (value.keyCode && value.modifierFlags && *value.keyCode >= 0)
        combination = KeyCombo{*value.modifierFlags & kAllowedFlags, *value.keyCode};
    setCombination(combination);
}

std::optional<std::string> ShortcutRecorderWidget::displayText() const {
    return shortcutDisplayText(combination_);
}

void ShortcutRecorderWidget::setCombination(const KeyCombo& combination) {
    combination_ = combination.isEmpty() ? KeyCombo{} : combination;
    refresh();
    // Runs for setValue too, even when the combination is unchanged, so a callback that calls
    // setValue comes back here.
    if (change_) change_(*this, combination_);
}

void ShortcutRecorderWidget::startRecording() {
    if (recording_) return;
    recording_ = true;
    refusal_.clear();
    setFocus(Qt::MouseFocusReason);
    // While recording, the program's own hot key and the desktop's shortcuts reach the field.
    grabKeyboard();
    refresh();
}

void ShortcutRecorderWidget::stopRecording() {
    if (!recording_) return;
    recording_ = false;
    releaseKeyboard();
    refresh();
}

QString ShortcutRecorderWidget::fieldText() const { return field_->text(); }

void ShortcutRecorderWidget::refresh() {
    // Recording wins over the stored combination, which stays in place until a new one is
    // accepted.
    if (recording_) {
        field_->setText(refusal_.isEmpty()
                            ? QCoreApplication::translate("ShortcutRecorderWidget", "Type the shortcut\u2026")
                            : refusal_);
    } else if (auto text = displayText()) {
        field_->setText(QString::fromStdString(*text));
    } else {
        field_->setText(
            QCoreApplication::translate("ShortcutRecorderWidget", "Click to record a shortcut"));
    }
    field_->setDown(recording_);
    clear_->setEnabled(!combination_.isEmpty());
    field_->setAccessibleName(field_->text());
}

bool ShortcutRecorderWidget::event(QEvent* event) {
    // Tab and the desktop's shortcuts are keys to record while recording, not navigation.
    if (recording_ && (event->type() == QEvent::ShortcutOverride)) {
        event->accept();
        return true;
    }
    if (recording_ && event->type() == QEvent::KeyPress) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    return QWidget::event(event);
}

void ShortcutRecorderWidget::keyPressEvent(QKeyEvent* event) {
    if (!recording_) {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return) {
            startRecording();
            return;
        }
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
    // The keypad bit is dropped only for the checks on mods; virtualKeyCode gets the full
    // modifiers, since it needs that bit to tell keypad keys apart.
    Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    // With a modifier, Escape is a key like the others: Ctrl+Escape goes on to the checks below.
    if (event->key() == Qt::Key_Escape && mods == Qt::NoModifier) {
        stopRecording();
        return;
    }
    std::int64_t code = virtualKeyCode(event->key(), event->nativeVirtualKey(), event->modifiers());
    if (code < 0) return;  // a modifier alone: keep waiting for the key
    // Shift+M leaves only kShift and is refused below, Ctrl+M carries kCommand and passes, and F5
    // passes with no modifier at all.
    std::uint64_t flags = nativeFlags(mods) & kAllowedFlags;
    // A plain key (or Shift with it) would take the key away from typing everywhere.
    if (!(flags & (modifier::kControl | modifier::kOption | modifier::kCommand)) && !isFunctionKey(code)) {
        refusal_ =
            QCoreApplication::translate("ShortcutRecorderWidget", "Use Ctrl, Alt or Super with the key");
        refresh();
        return;
    }
    std::string reason;
    // True from the callback means refused. Recording goes on, so another combination can be typed
    // at once.
    if (validation_ && validation_(*this, code, flags, &reason)) {
        refusal_ = reason.empty()
                       ? QCoreApplication::translate("ShortcutRecorderWidget", "That shortcut is taken")
                       : QString::fromStdString(reason);
        refresh();
        return;
    }
    // Done by hand because stopRecording() would first refresh with the old combination.
    // recording_ must be false before setCombination, or its refresh would still show the prompt.
    recording_ = false;
    releaseKeyboard();
    refusal_.clear();
    setCombination(KeyCombo{flags, code});
}

void ShortcutRecorderWidget::focusOutEvent(QFocusEvent* event) {
    // Without this the keyboard would stay grabbed after the user has moved on.
    stopRecording();
    QWidget::focusOutEvent(event);
}

}  // namespace tarnlow
