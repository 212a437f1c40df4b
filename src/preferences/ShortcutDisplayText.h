#pragma once

#include <optional>
#include <string>

#include "platform/MenuItem.h"
#include "platform/ShortcutRecorder.h"
#include "platform/VirtualKeyCode.h"

namespace tarnlow {

// The display text of a key combination in the desktop's notation, as Qt writes a key
// sequence: "Ctrl+Shift+M", "Super+J", "Alt+Z". Command is Ctrl and Control is Super on this
// desktop; the modifiers come in Qt's order (Super, Ctrl, Alt, Shift), then the key's label.
// Nothing for the empty combination. A control that knows what the current keyboard layout
// gives for the key passes it as keyLabel (upper case); otherwise the key table's label is
// used. Header-only so that every recorder control (the desktop's and the simulated one), the
// tray and the log can use it without a link dependency.
inline std::optional<std::string> shortcutDisplayText(
    const KeyCombo& combination, const std::optional<std::string>& keyLabel = std::nullopt) {
    if (combination.isEmpty()) return std::nullopt;
    std::string text;
    if (combination.flags & modifier::kControl) text += "Super+";
    if (combination.flags & modifier::kCommand) text += "Ctrl+";
    if (combination.flags & modifier::kOption) text += "Alt+";
    if (combination.flags & modifier::kShift) text += "Shift+";
    if (keyLabel && !keyLabel->empty())
        text += *keyLabel;
    else if (auto key = virtualKeyForCode(combination.code))
        text += key->label;
    else
        text += "Key " + std::to_string(combination.code);
    return text;
}

}  // namespace tarnlow
