#pragma once

#include "platform/ShortcutRecorder.h"

namespace tarnlow::sim {

// The shortcut recorder control in memory: the program sets its value, a test plays the user
// recording or clearing a combination.
class SimShortcutRecorder : public ShortcutRecorder {
public:
    // The modifier bits the control keeps.
    static std::uint64_t normalisedFlags(std::uint64_t flags);

    void setChangeCallback(ChangeCallback callback) override { change_ = std::move(callback); }
    void setValidationCallback(ValidationCallback callback) override {
        validation_ = std::move(callback);
    }
    void setValue(const RecorderValue& value) override;
    KeyCombo combination() const override { return combination_; }
    std::optional<std::string> displayText() const override;

    // The user types a combination; false when the validation call-back refused it.
    bool userRecords(std::int64_t keyCode, std::uint64_t flags);
    // The user presses the control's clear button.
    void userClears();

    int setValueCount = 0;
    std::string lastRefusalReason;

private:
    void setCombination(const KeyCombo& combination);

    ChangeCallback change_;
    ValidationCallback validation_;
    KeyCombo combination_;
};

}  // namespace tarnlow::sim
