#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <xcb/xcb.h>

#include "platform/EventTaps.h"

namespace tarnlow::lnx {

class X11Connection;

// Other-mouse-down taps on X11: XInput 2 raw button presses selected on the root window. Raw
// events only observe: the press still reaches the window under the pointer, and they arrive
// also while another client (a pop-up menu) holds the pointer.
class XInput2Taps : public EventTaps {
public:
    explicit XInput2Taps(X11Connection& connection);
    ~XInput2Taps() override;

    bool isAvailable() const { return available_; }
    // Null without XInput 2.
    std::unique_ptr<EventTap> createOtherMouseDownTap(TapOptions options,
                                                      TapCallback callback) override;

    // X button to mouse button number: 1, 3, 2 are 0, 1, 2; 8, 9, 10... are 3, 4, 5...; the
    // wheel (4 to 7) and 0 are no presses.
    static std::optional<std::uint64_t> buttonNumberForXButton(std::uint32_t xButton);
    // The X server time of the last press of a tapped button; 0 before the first.
    std::uint32_t lastPressTime() const { return lastPressTime_; }

    struct TapState;

private:
    void onEvent(const xcb_generic_event_t& event);
    void select(bool on);

    X11Connection& connection_;
    bool available_ = false;
    std::uint8_t opcode_ = 0;
    bool selected_ = false;
    std::uint32_t lastPressTime_ = 0;
    std::vector<std::shared_ptr<TapState>> taps_;
    friend class XInput2Tap;
};

}  // namespace tarnlow::lnx
