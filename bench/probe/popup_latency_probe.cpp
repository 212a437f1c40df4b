// Presses a key combination with XTest and prints, in milliseconds, how long it took until a
// new override-redirect window (a pop-up menu) was mapped on the root window.
//
//     popup_latency_probe [DELAY_MS] [TIMEOUT_MS]
//
// Waits DELAY_MS after starting (connected and listening), then presses Alt+Z. Prints
// "mapped_ms: N" or "mapped_ms: none" when nothing was mapped within TIMEOUT_MS.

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

xcb_keycode_t keycodeOf(xcb_key_symbols_t* symbols, xcb_keysym_t keysym) {
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(
        xcb_key_symbols_get_keycode(symbols, keysym), &std::free);
    return codes ? codes.get()[0] : 0;
}

void fake(xcb_connection_t* c, std::uint8_t type, xcb_keycode_t code) {
    xcb_test_fake_input(c, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
}

}  // namespace

int main(int argc, char** argv) {
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 0;
    const int timeoutMs = argc > 2 ? std::atoi(argv[2]) : 5000;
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
    if (!alt || !z) {
        std::fprintf(stderr, "popup_latency_probe: no Alt or Z key\n");
        return 2;
    }
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // listening now
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));

    const auto pressed = std::chrono::steady_clock::now();
    fake(c, XCB_KEY_PRESS, alt);
    fake(c, XCB_KEY_PRESS, z);
    fake(c, XCB_KEY_RELEASE, z);
    fake(c, XCB_KEY_RELEASE, alt);
    xcb_flush(c);

    const auto deadline = pressed + std::chrono::milliseconds(timeoutMs);
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (std::chrono::steady_clock::now() < deadline) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const bool map = (event->response_type & 0x7f) == XCB_MAP_NOTIFY &&
                             reinterpret_cast<xcb_map_notify_event_t*>(event)->override_redirect;
            std::free(event);
            if (map) {
                const auto ms = std::chrono::duration<double, std::milli>(
                    std::chrono::steady_clock::now() - pressed);
                std::printf("mapped_ms: %.1f\n", ms.count());
                return 0;
            }
        }
        if (xcb_connection_has_error(c)) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        poll(&fd, 1, static_cast<int>(std::max<long long>(1, left.count())));
    }
    std::printf("mapped_ms: none\n");
    return 1;
}
