#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarnlow::lnx {

// AT-SPI role numbers used here.
namespace atspiRole {
inline constexpr std::uint32_t kInvalid = 0;
inline constexpr std::uint32_t kCheckMenuItem = 8;
inline constexpr std::uint32_t kDialog = 16;
inline constexpr std::uint32_t kFrame = 23;
inline constexpr std::uint32_t kMenu = 33;
inline constexpr std::uint32_t kMenuBar = 34;
inline constexpr std::uint32_t kMenuItem = 35;
inline constexpr std::uint32_t kPasswordText = 40;
inline constexpr std::uint32_t kPopupMenu = 41;
inline constexpr std::uint32_t kRadioMenuItem = 45;
inline constexpr std::uint32_t kSeparator = 50;
inline constexpr std::uint32_t kSpinButton = 52;
inline constexpr std::uint32_t kTearoffMenuItem = 59;
inline constexpr std::uint32_t kText = 61;
inline constexpr std::uint32_t kWindow = 69;
inline constexpr std::uint32_t kApplication = 75;
inline constexpr std::uint32_t kEntry = 79;
// The four kinds of menu item, which alone carry key bindings.
inline constexpr bool isItem(std::uint32_t role) {
    return role == kMenuItem || role == kCheckMenuItem || role == kRadioMenuItem || role == kTearoffMenuItem;
}
}  // namespace atspiRole

// AT-SPI state numbers used here (bit positions in the 64-bit state set).
namespace atspiState {
inline constexpr int kActive = 1;
inline constexpr int kChecked = 4;
inline constexpr int kEnabled = 8;
inline constexpr int kFocused = 12;
inline constexpr int kSensitive = 24;
inline constexpr int kShowing = 25;
inline constexpr int kVisible = 30;
inline constexpr int kManagesDescendants = 31;
inline constexpr std::uint64_t bit(int state) { return std::uint64_t{1} << state; }
}  // namespace atspiState

// One object on the accessibility bus.
struct ObjectRef {
    std::string bus;   // the application's unique bus name
    std::string path;  // the object's path in it
    bool operator==(const ObjectRef&) const = default;
};

struct ObjectRefHash {
    std::size_t operator()(const ObjectRef& r) const {
        return std::hash<std::string>()(r.bus) * 31 + std::hash<std::string>()(r.path);
    }
};

inline constexpr const char* kApplicationRootPath = "/org/a11y/atspi/accessible/root";

// What one read of an object tells: role, name, states, child count and the key binding of
// its first action (nothing when it has no actions).
struct NodeInfo {
    std::uint32_t role = atspiRole::kInvalid;
    std::string name;
    std::uint64_t states = 0;
    std::int32_t childCount = 0;
    std::optional<std::string> keyBinding;
    // False where the object has no place on screen at all (no Component interface): the
    // entries Qt 5 hides.
    bool placed = true;

    bool hasState(int state) const { return (states >> state) & 1u; }
};

}  // namespace tarnlow::lnx
