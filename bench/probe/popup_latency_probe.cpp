// Presses a key combination with XTest and prints, in milliseconds, how long it took until a
// new override-redirect window (a pop-up menu) was mapped on the root window.
//
//     popup_latency_probe [DELAY_MS] [TIMEOUT_MS] [SUBMENU_AFTER_MS]
//
// Waits DELAY_MS after starting (connected and listening), then presses Alt+Z. Prints
// "mapped_ms: N" or "mapped_ms: none" when nothing was mapped within TIMEOUT_MS.
//
// With SUBMENU_AFTER_MS, it then waits that long after the pop-up's window was mapped, presses
// Down and Right (the first top-level menu opens) and prints "submenu_ms: N", from that press
// until the next override-redirect window was mapped (the submenu, filled before it shows),
// and "submenu_since_popup_ms: N", from the pop-up's window being mapped; "none" for both when
// nothing was mapped within TIMEOUT_MS.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include <poll.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

namespace {

constexpr xcb_keysym_t kAltL = 0xffe9;
constexpr xcb_keysym_t kZ = 0x007a;
constexpr xcb_keysym_t kDown = 0xff54;
constexpr xcb_keysym_t kRight = 0xff53;

xcb_keycode_t keycodeOf(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
        xcb_key_symbols_get_keycode(symbols, keysym), &std::free);
    return codes ? codes.get()[0] : 0;
}

using Clock = std::chrono::steady_clock;

void fake(xcb_connection_t* c, std::uint8_t type, xcb_keycode_t code) {
    xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

void tap(xcb_connection_t* c, xcb_keycode_t code) {
    fake(c, XCB_KEY_PRESS, code);
    fake(c, XCB_KEY_RELEASE, code);
}

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Waits until an override-redirect window is mapped; false when none was by the deadline.
bool waitForPopUpMap(xcb_connection_t* c, Clock::time_point deadline) {
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (Clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                             reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            std::free(event);
            if (map) return true;
        }
        if (xcb_connection_has_error(c)) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        poll(&fd, 1, static_cast<int>(std::max<long long>(1, left.count())));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 0;
    const int timeoutMs = argc > 2 ? std::atoi(argv[2]) : 5000;
    const int submenuAfterMs = argc > 3 ? std::atoi(argv[3]) : -1;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "popup_latency_probe: no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(c);
    const xcb_keycode_t alt = keycodeOf(symbols, kAltL);
    const xcb_keycode_t z = keycodeOf(symbols, kZ);
    const xcb_keycode_t down = keycodeOf(symbols, kDown);
    const xcb_keycode_t right = keycodeOf(symbols, kRight);
    if (!alt || !z || !down || !right) {
        std::fprintf(stderr, "popup_latency_probe: no Alt, Z, Down or Right key\n");
        return 2;
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // listening now
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));

    const auto pressed = Clock::now();
    fake(c, XCB_KEY_PRESS, alt);
    fake(c, XCB_KEY_PRESS, z);
    fake(c, XCB_KEY_RELEASE, z);
    fake(c, XCB_KEY_RELEASE, alt);
    xcb_flush(c);
    if (!waitForPopUpMap(c, pressed + std::chrono::milliseconds(timeoutMs))) {
        std::printf("mapped_ms: none\n");
        return 1;
    }
    const auto mapped = Clock::now();
    std::printf("mapped_ms: %.1f\n", msBetween(pressed, mapped));
    if (submenuAfterMs < 0) return 0;
    std::fflush(stdout);

    std::this_thread::sleep_for(std::chrono::milliseconds(submenuAfterMs));
    const auto opened = Clock::now();
    tap(c, down);
    tap(c, right);
    xcb_flush(c);
    if (!waitForPopUpMap(c, opened + std::chrono::milliseconds(timeoutMs))) {
        std::printf("submenu_ms: none\nsubmenu_since_popup_ms: none\n");
        return 1;
    }
    const auto shown = Clock::now();
    std::printf("submenu_ms: %.1f\nsubmenu_since_popup_ms: %.1f\n", msBetween(opened, shown),
                msBetween(mapped, shown));
    return 0;
}
