#pragma once

#include <cstdint>
#include <functional>

namespace tarnlow {

constexpr std::uint32_t fourCharCode(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

namespace event {
inline constexpr std::uint32_t kClassApplication = fourCharCode("appl");
inline constexpr std::uint32_t kFrontApplicationSwitched = 7;
inline constexpr std::uint32_t kClassKeyboard = fourCharCode("keyb");
inline constexpr std::uint32_t kHotKeyPressed = 5;
}  // namespace event

// Hot-key modifier bits.
namespace hotkey {
inline constexpr std::uint32_t kCmd = 0x100;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kOption = 0x800;
inline constexpr std::uint32_t kControl = 0x1000;
}  // namespace hotkey

struct EventTypeSpec {
    std::uint32_t eventClass = 0;
    std::uint32_t eventKind = 0;
};

struct Event {
    EventTypeSpec type;
};

struct HotKeyID {
    std::uint32_t signature = 0;
    std::uint32_t id = 0;
};

using OSStatus = int;
inline constexpr OSStatus kNoErr = 0;
using HotKeyRef = std::uint64_t;  // 0: none
using EventHandler = std::function<OSStatus(const Event&)>;

// The application's event target: the front-application-switched event and global hot keys.
// Handlers run on the main thread from the event loop.
class EventManager {
public:
    virtual ~EventManager() = default;
    // Handlers are never removed; each installation adds one more.
    virtual OSStatus installApplicationEventHandler(EventTypeSpec type, EventHandler handler) = 0;
    // Key codes are virtual key codes (6: the key in the Z position); modifiers are hot-key bits.
    virtual OSStatus registerEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                         HotKeyID id, HotKeyRef* outRef) = 0;
    virtual OSStatus unregisterEventHotKey(HotKeyRef ref) = 0;
};

}  // namespace tarnlow
