// Holds the keyboard grabbed for a while, as a pop-up menu of another program does, so that
// what the application in front shows meanwhile can be read.
//
//     keyboard_grab_probe root|focus SECONDS
//
// root: the grab window is the root window (as a passive hot-key grab on the root, or a menu
// of another program). focus: the grab window is the window that has the focus, so the focus
// does not move. Prints "grabbed: STATUS" (0 is success), then holds the grab.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <xcb/xcb.h>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: keyboard_grab_probe root|focus SECONDS\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return 2;
    xcb_window_t window = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (std::strcmp(argv[1], "focus") == 0) {
        auto* focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        if (focus && focus->focus > XCB_INPUT_FOCUS_POINTER_ROOT) window = focus->focus;
        std::free(focus);
    }
    auto* grab = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    std::printf("grabbed: %d window: 0x%x\n", grab ? grab->status : -1, window);
    std::fflush(stdout);
    std::free(grab);
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[2])));
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_disconnect(c);
    return 0;
}
