/*
 * Plugs a virtual keyboard and pointer into a Wayland compositor and turns each input call into
 * protocol requests on them. The constructor connects, lets the registry and output callbacks fill
 * in the seat, the managers and the output size, and throws if one of these is missing; then it
 * creates the devices and hands over the keymap. Keys also run through a local xkb state, from
 * which the modifier masks are derived. Requests are only queued by the client library, so a
 * caller needs sync() to know the compositor has handled them.
 */
#include "WlrVirtualInput.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

// Event times come from a clock that does not jump when the date is set: 12 s and 345678901 ns
// give 12345. The cast keeps the low 32 bits, so the value wraps after about 49.7 days.
std::uint32_t nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(ts.tv_sec * 1000 + ts.tv_nsec / 1000000);
}

// libwayland aborts when an event arrives for a null listener slot, so events of no interest here
// still need an empty handler.
void ignoreGeometry(void*, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                    const char*, const char*, std::int32_t) {}
void ignoreDone(void*, wl_output*) {}
void ignoreScale(void*, wl_output*, std::int32_t) {}
void ignoreName(void*, wl_output*, const char*) {}

void ignoreRemove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

// Runs for each global announced while the constructor waits in its first roundtrip. `data` is the
// object passed to wl_registry_add_listener, as a static callback has no `this`. The first seat
// and output win; later ones are ignored.
void WlrVirtualInput::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                             std::uint32_t version) {
    auto* self = static_cast<WlrVirtualInput*>(data);
    std::string which = interface;
    if (which == wl_seat_interface.name && !self->seat_) {
        self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (which == wl_output_interface.name && !self->output_) {
        // Binding above the offered version is a protocol error, hence the min. With at most
        // version 2 the name and description events, which came with version 4, do not arrive, so
        // the last listener slot may be null.
        self->output_ = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, std::min<std::uint32_t>(version, 2)));
        static const wl_output_listener listener = {ignoreGeometry, outputMode, ignoreDone, ignoreScale,
                                                    ignoreName, nullptr};
        wl_output_add_listener(self->output_, &listener, self);
    } else if (which == zwp_virtual_keyboard_manager_v1_interface.name) {
        self->keyboardManager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    } else if (which == zwlr_virtual_pointer_manager_v1_interface.name) {
        self->pointerManager_ = static_cast<zwlr_virtual_pointer_manager_v1*>(
            wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
}

void WlrVirtualInput::outputMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                                 std::int32_t height, std::int32_t) {
    auto* self = static_cast<WlrVirtualInput*>(data);
    // An output can announce several modes; the one flagged as current gives the size.
    if (flags & WL_OUTPUT_MODE_CURRENT) {
        self->width_ = width;
        self->height_ = height;
    }
}

WlrVirtualInput::WlrVirtualInput(const KeyLayout& layout) : layout_(layout) {
    display_ = wl_display_connect(nullptr);
    if (!display_) throw std::runtime_error("cannot connect to the Wayland display");
    registry_ = wl_display_get_registry(display_);
    static const wl_registry_listener listener = {global, ignoreRemove};
    wl_registry_add_listener(registry_, &listener, this);
    // The first roundtrip brings the globals, which global() binds; the second brings the events
    // of the objects just bound, among them the output's mode. With one alone, width_ and height_
    // could still be 0 below.
    wl_display_roundtrip(display_);
    wl_display_roundtrip(display_);
    if (!seat_ || !keyboardManager_ || !pointerManager_)
        throw std::runtime_error("the compositor offers no virtual keyboard and pointer");
    if (width_ <= 0 || height_ <= 0) throw std::runtime_error("the compositor told no output size");

    keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboardManager_, seat_);
    std::string keymap = layout_.keymapText();
    int fd = memfd_create("tarnlow-test-keymap", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    // The keymap format is a zero-terminated string, so the terminator is written and counted too.
    std::size_t size = keymap.size() + 1;
    if (write(fd, keymap.c_str(), size) != static_cast<ssize_t>(size)) {
        close(fd);
        throw std::runtime_error("cannot write the keymap");
    }
    // The protocol demands a keymap before the first key event; a key sent without one is an error
    // that ends the connection.
    zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd,
                                   static_cast<std::uint32_t>(size));
    // libwayland duplicated the descriptor when it queued the request, so ours can go at once.
    close(fd);
    state_ = xkb_state_new(layout_.keymap());
    pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointerManager_, seat_);
    if (!sync()) throw std::runtime_error("the compositor refused the virtual devices");
}

WlrVirtualInput::~WlrVirtualInput() {
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
    if (display_) {
        // Makes the compositor process the two destroy requests before the connection closes.
        wl_display_roundtrip(display_);
        wl_display_disconnect(display_);
    }
    xkb_state_unref(state_);
}

void WlrVirtualInput::key(std::uint32_t code, bool pressed) {
    // The compositor keeps no state of a virtual keyboard's modifiers: they are sent after
    // each key as a real keyboard's would be.
    zwp_virtual_keyboard_v1_key(keyboard_, nowMs(), code,
                                pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // xkb key codes are evdev codes plus 8: left shift, evdev 42, is 50 here.
    xkb_state_update_key(state_, code + 8, pressed ? XKB_KEY_DOWN : XKB_KEY_UP);
    std::uint32_t mods[4] = {xkb_state_serialize_mods(state_, XKB_STATE_MODS_DEPRESSED),
                             xkb_state_serialize_mods(state_, XKB_STATE_MODS_LATCHED),
                             xkb_state_serialize_mods(state_, XKB_STATE_MODS_LOCKED),
                             xkb_state_serialize_layout(state_, XKB_STATE_LAYOUT_EFFECTIVE)};
    // Modifiers go out only when a mask or the layout changed. Pressing shift changes the
    // depressed mask and is followed by a modifiers request; a letter pressed next leaves all four
    // values alone and sends none.
    if (std::memcmp(mods, sentModifiers_, sizeof mods) != 0) {
        zwp_virtual_keyboard_v1_modifiers(keyboard_, mods[0], mods[1], mods[2], mods[3]);
        std::memcpy(sentModifiers_, mods, sizeof mods);
    }
}

void WlrVirtualInput::moveTo(double x, double y) {
    // Keeps the point on the output and drops the fraction: with a width of 1280, -5 becomes 0,
    // 640.7 becomes 640 and 1280 becomes 1279.
    auto clamp = [](double v, std::int32_t extent) {
        return static_cast<std::uint32_t>(std::max(0.0, std::min(v, extent - 1.0)));
    };
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, nowMs(), clamp(x, width_), clamp(y, height_),
                                            static_cast<std::uint32_t>(width_),
                                            static_cast<std::uint32_t>(height_));
    // A frame closes a group of pointer events that belong together; the compositor may hold them
    // back until it comes.
    zwlr_virtual_pointer_v1_frame(pointer_);
}

void WlrVirtualInput::button(std::uint32_t code, bool pressed) {
    zwlr_virtual_pointer_v1_button(pointer_, nowMs(), code,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
}

bool WlrVirtualInput::sync() {
    // The roundtrip returns the number of events dispatched, which may be 0, or -1 once the
    // connection has failed, also through a protocol error.
    return wl_display_roundtrip(display_) >= 0;
}

bool WlrVirtualInput::screenshot(const std::string&, std::string& error) {
    error = "this desktop's screenshots are taken with grim";
    return false;
}
