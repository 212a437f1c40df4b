/*
 * Reports presses of mouse buttons other than left and right to callbacks, wherever the pointer
 * is. The constructor settles whether the server has XInput 2 and, if so, listens on the
 * connection. Each tap is a TapState shared between taps_ and the handle given out; the first one
 * selects raw button presses on the root, and the end of the last one drops the selection. onEvent
 * turns a press into a button number and calls the enabled taps in order of creation. Handles keep
 * a reference to their owner, so it must outlive them.
 */
#include "platform/linux/x11/XInput2Taps.h"

#include <algorithm>
#include <cstdlib>

#include <xcb/xinput.h>

#include "platform/linux/x11/X11Connection.h"

namespace tarnlow::lnx {

struct XInput2Taps::TapState {
    TapCallback callback;
    bool enabled = true;
};

class XInput2Tap : public EventTap {
public:
    XInput2Tap(XInput2Taps& owner, std::shared_ptr<XInput2Taps::TapState> state)
        : owner_(owner), state_(std::move(state)) {}
    ~XInput2Tap() override {
        auto& taps = owner_.taps_;
        taps.erase(std::remove(taps.begin(), taps.end(), state_), taps.end());
        // onEvent may be going through a copy of the list that still holds this state; the flag
        // keeps its callback from being called there.
        state_->enabled = false;
        if (taps.empty()) owner_.select(false);
    }
    void setEnabled(bool enabled) override { state_->enabled = enabled; }
    bool isEnabled() const override { return state_->enabled; }

private:
    XInput2Taps& owner_;
    std::shared_ptr<XInput2Taps::TapState> state_;
};

XInput2Taps::XInput2Taps(X11Connection& connection) : connection_(connection) {
    if (!connection_.isOpen()) return;
    auto* conn = connection_.connection();
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(conn, &xcb_input_id);
    if (!extension || !extension->present) return;
    // 2.2: raw events reach us even while another client grabs the pointer.
    auto* version = xcb_input_xi_query_version_reply(
        conn, xcb_input_xi_query_version(conn, 2, 2), nullptr);
    if (!version) return;
    available_ = version->major_version >= 2;
    std::free(version);
    opcode_ = extension->major_opcode;
    if (available_)
        connection_.addListener([this](const xcb_generic_event_t& event) { onEvent(event); });
}

XInput2Taps::~XInput2Taps() {
    for (auto& tap : taps_) tap->enabled = false;
    select(false);
}

std::optional<std::uint64_t> XInput2Taps::buttonNumberForXButton(std::uint32_t xButton) {
    switch (xButton) {
        case 1: return 0;
        case 2: return 2;
        case 3: return 1;
        default: break;
    }
    if (xButton >= 8) return xButton - 5;
    return std::nullopt;
}

std::unique_ptr<EventTap> XInput2Taps::createOtherMouseDownTap(TapOptions, TapCallback callback) {
    if (!available_ || !callback) return nullptr;
    auto state = std::make_shared<TapState>();
    state->callback = std::move(callback);
    taps_.push_back(state);
    select(true);
    // select() tells of a refusal only by leaving selected_ unset. The new state is still the last
    // one, so pop_back removes just it.
    if (!selected_) {
        taps_.pop_back();
        return nullptr;
    }
    return std::make_unique<XInput2Tap>(*this, std::move(state));
}

void XInput2Taps::select(bool on) {
    if (!available_ || on == selected_) return;
    // The server expects the mask words right behind the head; the 1 is their count. A mask of 0
    // ends the selection.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1},
           on ? uint32_t(XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS) : 0u};
    auto* conn = connection_.connection();
    auto cookie = xcb_input_xi_select_events_checked(conn, connection_.root(), 1, &mask.head);
    if (xcb_generic_error_t* error = xcb_request_check(conn, cookie)) {
        std::free(error);
        return;
    }
    selected_ = on;
}

void XInput2Taps::onEvent(const xcb_generic_event_t& event) {
    if ((event.response_type & 0x7f) != XCB_GE_GENERIC) return;
    const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
    // Generic events of other extensions share the response type, so the opcode has to match
    // before the event number means anything.
    if (generic.extension != opcode_ || generic.event_type != XCB_INPUT_RAW_BUTTON_PRESS) return;
    const auto& press = reinterpret_cast<const xcb_input_raw_button_press_event_t&>(event);
    auto number = buttonNumberForXButton(press.detail);
    // Only other-mouse-down: neither the left nor the right button.
    if (!number || *number < 2) return;
    // Set before the callbacks run, so they can read it, and also when all taps are disabled.
    lastPressTime_ = press.time;
    // A copy: a callback may create or destroy taps, and runs nested loops (the pop-up).
    auto taps = taps_;
    for (auto& tap : taps)
        if (tap->enabled) tap->callback(TapEvent{TapEventType::OtherMouseDown, *number});
}

}  // namespace tarnlow::lnx
