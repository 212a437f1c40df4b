#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace tarnlow {

// Hot-key modifier bits.
namespace hotkey {
inline constexpr std::uint32_t kCmd = 0x100;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kOption = 0x800;
inline constexpr std::uint32_t kControl = 0x1000;
}  // namespace hotkey

// What the desktop holds for the program while this lives: a grabbed hot key, a watch on the
// active window. Destroying it gives the grab back or ends the watch.
class EventHandle {
public:
    virtual ~EventHandle() = default;
};

// A handle that runs one call when it goes.
class ReleasingHandle : public EventHandle {
public:
    explicit ReleasingHandle(std::function<void()> release) : release_(std::move(release)) {}
    ~ReleasingHandle() override {
        if (release_) release_();
    }
    ReleasingHandle(const ReleasingHandle&) = delete;
    ReleasingHandle& operator=(const ReleasingHandle&) = delete;

private:
    std::function<void()> release_;
};

// The window that has just become active. A change between two windows of one process is a
// change too: each window has menus of its own.
struct ActiveWindowChange {
    // 0 when no window is active (the bare desktop) or its process cannot be told.
    long processIdentifier = 0;
    // The platform's name for the window; 0 when there is none.
    std::uint64_t window = 0;
};

// The desktop's global input and window events. Every call-back runs on the main thread from
// the event loop, one at a time: an event that arrives while a call-back runs (the pop-up menu
// runs a nested loop) waits until it has returned, and none is dropped.
class EventManager {
public:
    virtual ~EventManager() = default;
    // Key codes are virtual key codes (6: the key in the Z position); modifiers are hot-key
    // bits. Null when the combination cannot be had (another program holds it, or no key
    // produces it).
    virtual std::unique_ptr<EventHandle> grabHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                    std::function<void()> pressed) = 0;
    // Where the desktop lets no program have a global shortcut (grabHotKey answers null): the
    // command line the user binds to one in the desktop's own settings. Nothing elsewhere.
    virtual std::optional<std::string> hotKeyCommand() const { return std::nullopt; }
    // Reports every change of the active window until the handle goes; null when the desktop
    // cannot report them.
    virtual std::unique_ptr<EventHandle> watchActiveWindow(
        std::function<void(const ActiveWindowChange&)> changed) = 0;
};

}  // namespace tarnlow
