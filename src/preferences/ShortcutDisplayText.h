#pragma once

#include <optional>
#include <string>

#include "platform/MenuItem.h"
#include "platform/ShortcutRecorder.h"
#include "platform/Translation.h"
#include "platform/VirtualKeyCode.h"

namespace tarnlow {

// The display text of a key combination in the desktop's notation, as Qt writes a key
// sequence: "Ctrl+Shift+M", "Super+J", "Alt+Z". Command is Ctrl and Control is Super on this
// desktop; the modifiers come in Qt's order (Super, Ctrl, Alt, Shift), then the key's label.
// Nothing for the empty combination. A control that knows what the current keyboard layout
// gives for the key passes it as keyLabel (upper case); otherwise the key table's label is
// used. The names are the user's language's, as Qt translates them. Header-only so that every recorder control (the desktop's and the simulated one), the
// tray and the log can use it without a link dependency.
inline std::optional<std::string> shortcutDisplayText(
    const KeyCombo& combination, const std::optional<std::string>& keyLabel = std::nullopt) {
    if (combination.isEmpty()) return std::nullopt;
    std::string text;
    if (combination.flags & modifier::kControl) text += "Super+";
    if (combination.flags & modifier::kCommand) text += translatedKeyName("Ctrl") + "+";
    if (combination.flags & modifier::kOption) text += translatedKeyName("Alt") + "+";
    if (combination.flags & modifier::kShift) text += translatedKeyName("Shift") + "+";
    if (keyLabel && !keyLabel->empty()) {
        text += *keyLabel;
    } else if (auto key = virtualKeyForCode(combination.code)) {
        // A keypad key is "Num+" and the key's own label.
        const std::string label = key->label;
        if (label.rfind("Num+", 0) == 0 && label.size() > 4)
            text += translatedKeyName("Num") + "+" + label.substr(4);
        else
            text += translatedKeyName(label.c_str());
    } else {
        text += withArguments(translate("ShortcutDisplayText", "Key %1"), {std::to_string(combination.code)});
    }
    return text;
}

}  // namespace tarnlow
