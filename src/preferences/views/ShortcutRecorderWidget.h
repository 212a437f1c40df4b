#pragma once

#include <cstdint>
#include <optional>

#include <QString>
#include <QWidget>

#include "platform/MenuItem.h"
#include "platform/ShortcutRecorder.h"

class QPushButton;
class QToolButton;

namespace tarnlow {

// The shortcut recorder control: click the field, press the combination. Shows the
// combination's display text in the desktop's notation ("Ctrl+Shift+M") and has a clear button.
// Modifier keys map as Ctrl → Command, Super/Meta → Control, Alt → Option, Shift → Shift.
class ShortcutRecorderWidget : public QWidget, public ShortcutRecorder {
    Q_OBJECT
public:
    static constexpr std::uint64_t kAllowedFlags =
        modifier::kShift | modifier::kControl | modifier::kOption | modifier::kCommand;

    explicit ShortcutRecorderWidget(QWidget* parent = nullptr);

    void setChangeCallback(ChangeCallback callback) override { change_ = std::move(callback); }
    void setValidationCallback(ValidationCallback callback) override {
        validation_ = std::move(callback);
    }
    void setValue(const RecorderValue& value) override;
    KeyCombo combination() const override { return combination_; }
    std::optional<std::string> displayText() const override;

    bool isRecording() const { return recording_; }
    void startRecording();
    void stopRecording();
    // What the field shows now.
    QString fieldText() const;
    // The reason the last typed combination was refused, if it was.
    QString refusal() const { return refusal_; }
    QToolButton* clearButton() const { return clear_; }
    QPushButton* field() const { return field_; }

    // The virtual key code of a key event (X keysym first, else Qt's key); -1 when the key has
    // none (a modifier alone, an unknown key).
    static std::int64_t virtualKeyCode(int qtKey, std::uint32_t nativeKeysym,
                                       Qt::KeyboardModifiers modifiers);
    static std::uint64_t nativeFlags(Qt::KeyboardModifiers modifiers);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;

private:
    void setCombination(const KeyCombo& combination);
    void refresh();

    QPushButton* field_ = nullptr;
    QToolButton* clear_ = nullptr;
    ChangeCallback change_;
    ValidationCallback validation_;
    KeyCombo combination_;
    bool recording_ = false;
    QString refusal_;
};

}  // namespace tarnlow
