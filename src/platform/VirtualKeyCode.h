#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnlow {

// Stored hot keys use the virtual key numbering of the ANSI layout (6 is the key in the Z
// position). Each key also has its X keysym (unshifted) and the label a shortcut shows for it,
// as the desktop names the key ("Backspace", "PgUp", "Num+5").
struct VirtualKey {
    std::uint16_t code;
    std::uint32_t keysym;
    const char* label;
};

const std::vector<VirtualKey>& virtualKeyTable();
std::optional<VirtualKey> virtualKeyForCode(std::int64_t code);
// Letters match in either case.
std::optional<VirtualKey> virtualKeyForKeysym(std::uint32_t keysym);

}  // namespace tarnlow
