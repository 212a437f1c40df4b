/*
 * Setting a value, recording and clearing all end in setCombination, which stores the combination
 * and reports it to the change call-back. Recording alone asks the validation call-back first.
 */
#include "platform/sim/SimShortcutRecorder.h"

#include "platform/MenuItem.h"
#include "preferences/ShortcutDisplayText.h"

namespace tarnlow::sim {

std::uint64_t SimShortcutRecorder::normalisedFlags(std::uint64_t flags) {
    return flags & (modifier::kShift | modifier::kControl | modifier::kOption | modifier::kCommand);
}

void SimShortcutRecorder::setValue(const RecorderValue& value) {
    ++setValueCount;
    KeyCombo combination;
    // A missing code, missing flags or a negative code leaves the default KeyCombo, the same value
    // userClears sets.
    if (value.keyCode && value.modifierFlags && *value.keyCode >= 0)
        combination = KeyCombo{normalisedFlags(*value.modifierFlags), *value.keyCode};
    setCombination(combination);
}

std::optional<std::string> SimShortcutRecorder::displayText() const {
    return shortcutDisplayText(combination_);
}

bool SimShortcutRecorder::userRecords(std::int64_t keyCode, std::uint64_t flags) {
    const auto normalised = normalisedFlags(flags);
    std::string reason;
    // True from the call-back means refused: the old combination stays and no change is reported.
    if (validation_ && validation_(*this, keyCode, normalised, &reason)) {
        lastRefusalReason = reason;
        return false;
    }
    setCombination(KeyCombo{normalised, keyCode});
    return true;
}

void SimShortcutRecorder::userClears() { setCombination(KeyCombo{}); }

void SimShortcutRecorder::setCombination(const KeyCombo& combination) {
    // Stored before the call-back runs, because the call-back may ask for displayText().
    combination_ = combination;
    if (change_) change_(*this, combination_);
}

}  // namespace tarnlow::sim
