#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace tarnlow {

enum class TapEventType { OtherMouseDown, TapDisabledByTimeout, TapDisabledByUserInput };
enum class TapOptions { ActiveFilter = 0, ListenOnly = 1 };

struct TapEvent {
    TapEventType type = TapEventType::OtherMouseDown;
    // 0 left, 1 right, 2 middle, 3 and above the extra buttons.
    std::uint64_t buttonNumber = 0;
};

using TapCallback = std::function<void(const TapEvent&)>;

// A system-wide tap on other-mouse-down events. The press always goes on to its application.
// Destroying the tap releases it.
class EventTap {
public:
    virtual ~EventTap() = default;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool isEnabled() const = 0;
};

class EventTaps {
public:
    virtual ~EventTaps() = default;
    // Null when no tap can be made. The callback runs on the main thread, also while a menu is
    // being tracked.
    virtual std::unique_ptr<EventTap> createOtherMouseDownTap(TapOptions options,
                                                              TapCallback callback) = 0;
    // False where the desktop lets no program watch a mouse button (most Wayland desktops): no
    // tap is made there, and the mouse-button trigger is off.
    virtual bool watchesMouseButtons() const { return true; }
    // The button the trigger acts on. A desktop that must take a button from the applications
    // to report its presses takes this one alone.
    virtual void setTriggerButton(std::uint64_t buttonNumber) { (void)buttonNumber; }
};

}  // namespace tarnlow
