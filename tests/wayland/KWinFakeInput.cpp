/*
 * Sends keyboard and pointer events to KWin over its fake input protocol and takes screenshots
 * over D-Bus. The constructor connects to the Wayland display, binds the protocol when the
 * registry announces it and authenticates before any event is sent. The event methods only queue
 * requests; sync() makes the round trip that delivers them and reports a broken connection.
 * Screenshots use a separate private bus connection and may be unavailable while input works. The
 * picture arrives as raw pixels through a pipe and is written out as PPM.
 */
#include "KWinFakeInput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dbus/dbus.h>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

namespace {

// The version bound, and the least accepted, because key() needs the protocol's keyboard request.
constexpr std::uint32_t kKeyboardKeyVersion = 4;
constexpr int kTimeoutMs = 30000;
// QImage's formats KWin sends screenshots in: 32-bit words 0xAARRGGBB (or 0xffRRGGBB).
constexpr std::uint32_t kFormatRgb32 = 4;
constexpr std::uint32_t kFormatArgb32 = 5;
constexpr std::uint32_t kFormatArgb32Premultiplied = 6;

// libwayland calls the listener's entries by pointer, so removal needs a function even though
// nothing is done about it.
void ignoreRemove(void*, wl_registry*, std::uint32_t) {}

// Adds one {key: variant} pair to an open a{sv}. D-Bus reads basic values through their address, a
// string through the address of its pointer, and a boolean as a 32-bit dbus_bool_t. Containers
// must be closed from the inside out.
void appendBool(DBusMessageIter* dict, const char* key, dbus_bool_t value) {
    DBusMessageIter entry, variant;
    dbus_message_iter_open_container(dict, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
    dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
    dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &variant);
    dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value);
    dbus_message_iter_close_container(&entry, &variant);
    dbus_message_iter_close_container(dict, &entry);
}

// The a{sv} reply's entries of type u and s.
void readResults(DBusMessage* reply, std::uint32_t& width, std::uint32_t& height, std::uint32_t& stride,
                 std::uint32_t& format, std::string& type) {
    DBusMessageIter it, dict;
    // A reply of another shape leaves the outputs as they were; screenshot() passes in zeros and
    // an empty type, which its check then turns down.
    if (!dbus_message_iter_init(reply, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return;
    for (dbus_message_iter_recurse(&it, &dict); dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&dict)) {
        DBusMessageIter entry, variant;
        dbus_message_iter_recurse(&dict, &entry);
        const char* key = nullptr;
        dbus_message_iter_get_basic(&entry, &key);
        dbus_message_iter_next(&entry);
        dbus_message_iter_recurse(&entry, &variant);
        // The type is looked at before the value is read, since reading copies as many bytes as
        // the type has into the variable given.
        const int kind = dbus_message_iter_get_arg_type(&variant);
        const std::string name = key ? key : "";
        if (kind == DBUS_TYPE_UINT32) {
            dbus_uint32_t value = 0;
            dbus_message_iter_get_basic(&variant, &value);
            if (name == "width") width = value;
            if (name == "height") height = value;
            if (name == "stride") stride = value;
            if (name == "format") format = value;
        } else if (kind == DBUS_TYPE_STRING && name == "type") {
            const char* value = nullptr;
            dbus_message_iter_get_basic(&variant, &value);
            type = value ? value : "";
        }
    }
}

}  // namespace

void KWinFakeInput::global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                           std::uint32_t version) {
    // Runs once for each global the registry announces, during the constructor's round trip. The
    // first suitable one is kept; an older version is passed over, so input_ stays null and the
    // constructor throws.
    auto* self = static_cast<KWinFakeInput*>(data);
    if (std::string(interface) == org_kde_kwin_fake_input_interface.name && !self->input_ &&
        version >= kKeyboardKeyVersion)
        self->input_ = static_cast<org_kde_kwin_fake_input*>(
            wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, kKeyboardKeyVersion));
}

KWinFakeInput::KWinFakeInput() {
    display_ = wl_display_connect(nullptr);
    if (!display_) throw std::runtime_error("cannot connect to the Wayland display");
    registry_ = wl_display_get_registry(display_);
    // libwayland keeps the pointer to the listener and doesn't copy it, so it must outlive the
    // constructor.
    static const wl_registry_listener listener = {global, ignoreRemove};
    wl_registry_add_listener(registry_, &listener, this);
    // The server handles requests in order, so once this round trip is answered the existing
    // globals have been announced and input_ is set if there is a fitting one.
    wl_display_roundtrip(display_);
    if (!input_)
        throw std::runtime_error("KWin offers no fake input of version 4 (is KWIN_WAYLAND_NO_PERMISSION_CHECKS=1 "
                                 "set for it?)");
    // KWin takes a client's events once it has asked.
    org_kde_kwin_fake_input_authenticate(input_, "Tarnlow's tests", "a virtual keyboard and pointer");
    // A protocol error raised in answer to the request shows up as a failed round trip.
    if (!sync()) throw std::runtime_error("KWin refused the fake input");

    DBusError err;
    dbus_error_init(&err);
    bus_ = dbus_bus_get_private(DBUS_BUS_SESSION, &err);
    // No bus is no reason to give up: keys and pointer don't use it, and screenshot() reports the
    // lack when asked.
    if (!bus_) {
        std::fprintf(stderr, "virtual_input: no session bus for screenshots: %s\n",
                     err.message ? err.message : "?");
        dbus_error_free(&err);
    } else {
        // By default libdbus ends the process when a bus connection is lost, which would take the
        // whole program down here.
        dbus_connection_set_exit_on_disconnect(bus_, false);
    }
}

KWinFakeInput::~KWinFakeInput() {
    if (bus_) {
        // A private connection must be closed by its owner before the last reference is dropped.
        dbus_connection_close(bus_);
        dbus_connection_unref(bus_);
    }
    if (display_) {
        // Requests still queued, such as a key release, reach KWin before the connection goes.
        wl_display_roundtrip(display_);
        wl_display_disconnect(display_);
    }
}

// The code is an evdev one and goes out unchanged, without the offset of 8 that XKB key codes
// carry.
void KWinFakeInput::key(std::uint32_t code, bool pressed) {
    // KWin keeps the modifiers' state of its own keymap, as for a real keyboard.
    org_kde_kwin_fake_input_keyboard_key(input_, code,
                                         pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
}

void KWinFakeInput::moveTo(double x, double y) {
    // Wayland's fixed-point numbers have 8 bits of fraction, so positions go in steps of 1/256:
    // 10.5 is sent as 2688.
    org_kde_kwin_fake_input_pointer_motion_absolute(input_, wl_fixed_from_double(x), wl_fixed_from_double(y));
}

void KWinFakeInput::button(std::uint32_t code, bool pressed) {
    org_kde_kwin_fake_input_button(input_, code,
                                   pressed ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
}

bool KWinFakeInput::sync() {
    return wl_display_roundtrip(display_) >= 0;
}

bool KWinFakeInput::screenshot(const std::string& path, std::string& error) {
    if (!bus_) {
        error = "no session bus";
        return false;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    DBusMessage* call = dbus_message_new_method_call("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2",
                                                     "org.kde.KWin.ScreenShot2", "CaptureWorkspace");
    DBusMessageIter args, dict;
    dbus_message_iter_init_append(call, &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &dict);
    appendBool(&dict, "include-cursor", false);
    appendBool(&dict, "native-resolution", true);
    dbus_message_iter_close_container(&args, &dict);
    // The message carries its own duplicate of the write end, so fds[1] remains ours to close.
    dbus_message_iter_append_basic(&args, DBUS_TYPE_UNIX_FD, &fds[1]);
    DBusError err;
    dbus_error_init(&err);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus_, call, kTimeoutMs, &err);
    dbus_message_unref(call);
    // Must happen before the reading below: the pipe reports its end only when no write end is
    // open, so with ours left open the loop would wait forever.
    close(fds[1]);
    if (!reply) {
        error = err.message ? err.message : "no reply";
        dbus_error_free(&err);
        close(fds[0]);
        return false;
    }
    std::uint32_t width = 0, height = 0, stride = 0, format = 0;
    std::string type;
    readResults(reply, width, height, stride, format, type);
    dbus_message_unref(reply);
    // KWin writes the picture into the pipe after its answer, and closes it.
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t got = read(fds[0], chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // Zero is the end of the picture. A read error ends the loop as well, and the size check
        // below catches the picture that was cut short.
        if (got <= 0) break;
        data.insert(data.end(), chunk, chunk + got);
    }
    close(fds[0]);
    // A row may be padded, so stride can exceed width * 4 but not fall below it: 1920 pixels need
    // at least 7680 bytes. The check on the data's size keeps the copying below within the buffer.
    if (type != "raw" || (format != kFormatRgb32 && format != kFormatArgb32 && format != kFormatArgb32Premultiplied) ||
        !width || !height || stride < width * 4 || data.size() < std::size_t(stride) * height) {
        error = "KWin's screenshot is no picture of a known format (type " + type + ", format " +
                std::to_string(format) + ", " + std::to_string(data.size()) + " bytes)";
        return false;
    }
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    std::fprintf(out, "P6\n%u %u\n255\n", width, height);
    // PPM takes three bytes per pixel, without alpha or padding.
    std::vector<unsigned char> row(std::size_t(width) * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint32_t pixel;
            // Rows start at multiples of stride, not of width * 4, which skips the padding.
            // Copying with memcpy reads the word without asking for aligned data.
            std::memcpy(&pixel, &data[std::size_t(y) * stride + std::size_t(x) * 4], 4);
            // The casts keep the low 8 bits: 0xFF336699 gives 0x33, 0x66 and 0x99, and the alpha
            // byte is dropped.
            row[x * 3] = static_cast<unsigned char>(pixel >> 16);
            row[x * 3 + 1] = static_cast<unsigned char>(pixel >> 8);
            row[x * 3 + 2] = static_cast<unsigned char>(pixel);
        }
        std::fwrite(row.data(), 1, row.size(), out);
    }
    const bool written = std::fclose(out) == 0;
    if (!written) error = "cannot write " + path;
    return written;
}
