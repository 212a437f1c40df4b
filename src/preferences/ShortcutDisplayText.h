#pragma once

#include <optional>
#include <string>

#include "platform/MenuItem.h"
#include "platform/ShortcutRecorder.h"
#include "platform/VirtualKeyCode.h"

namespace tarnlow {

// The display text of a key combination: the modifier symbols that are set, in the order
// ⌃ ⌥ ⇧ ⌘, then the key's label. Nothing for the empty combination. A control that knows what
// the current keyboard layout gives for the key passes it as keyLabel (upper case); otherwise
// the key table's label is used. Header-only so that every recorder control (the desktop's and
// the simulated one) can use it without a link dependency.
inline std::optional<std::string> shortcutDisplayText(
    const KeyCombo& combination, const std::optional<std::string>& keyLabel = std::nullopt) {
    if (combination.isEmpty()) return std::nullopt;
    std::string text;
    if (combination.flags & modifier::kControl) text += "\xE2\x8C\x83";  // U+2303
    if (combination.flags & modifier::kOption) text += "\xE2\x8C\xA5";   // U+2325
    if (combination.flags & modifier::kShift) text += "\xE2\x87\xA7";    // U+21E7
    if (combination.flags & modifier::kCommand) text += "\xE2\x8C\x98";  // U+2318
    if (keyLabel && !keyLabel->empty())
        text += *keyLabel;
    else if (auto key = virtualKeyForCode(combination.code))
        text += key->label;
    else
        text += "Key " + std::to_string(combination.code);
    return text;
}

}  // namespace tarnlow
