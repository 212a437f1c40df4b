/*
 * Answers which X window is active, which process and class a window has, and where it lies, over
 * a private xcb connection. The public reads take mutex_ and call ensureConnection, which opens or
 * reopens the connection; the private helpers rely on that lock and connection. activeWindow first
 * drains the queued property events and asks the server again only if the active-window property
 * changed. describeLocked does the reading of a window for activeWindow, describeWindow and
 * windowOfProcess. Requests are sent in batches before their replies are awaited, which keeps the
 * round trips few.
 */
#include "platform/linux/x11/ActiveWindow.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include <xcb/res.h>

namespace tarnlow::lnx {

namespace {

// xcb hands out replies allocated with malloc, so they are released with free and not with delete.
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A null reply may be wrapped as well: the deleter is not run for it, and callers test the result
// as they would the raw pointer.
template <class T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// With onlyIfExists the server answers XCB_ATOM_NONE for a name that no client has interned yet. A
// failed request gives the same value, so callers have one case to check.
xcb_atom_t intern(xcb_connection_t* c, const char* name, bool onlyIfExists = true) {
    auto r = reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, onlyIfExists, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The order is shared with gtkAtoms_ and with the cookies and target strings in describeLocked.
// Index 1, for one, is the menu bar path in all of them, so a change here must be made there too.
constexpr const char* kGtkPathAtoms[4] = {"_GTK_UNIQUE_BUS_NAME", "_GTK_MENUBAR_OBJECT_PATH",
                                          "_GTK_WINDOW_OBJECT_PATH", "_GTK_APPLICATION_OBJECT_PATH"};

}  // namespace

ActiveWindow::ActiveWindow(std::string displayName) : displayName_(std::move(displayName)) {}

ActiveWindow::~ActiveWindow() {
    if (connection_) xcb_disconnect(connection_);
}

// Must be called with mutex_ held. A healthy connection is kept; a broken one is closed and
// replaced, and what was cached from it is dropped.
bool ActiveWindow::ensureConnection() {
    if (connection_ && !xcb_connection_has_error(connection_)) return true;
    if (connection_) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
    }
    last_.reset();
    int screen = 0;
    connection_ = xcb_connect(displayName_.empty() ? nullptr : displayName_.c_str(), &screen);
    // xcb_connect returns an object even when it fails, so the error is asked for separately and
    // the failed connection still has to be disconnected.
    if (xcb_connection_has_error(connection_)) {
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return false;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // Steps to the screen that the display name chose: screen 0 takes no step, screen 1 takes one.
    // If the list ends first, root_ stays XCB_NONE.
    for (int i = 0; it.rem && i < screen; ++i) xcb_screen_next(&it);
    root_ = it.rem ? it.data->root : XCB_NONE;
    activeAtom_ = intern(connection_, "_NET_ACTIVE_WINDOW");
    activeKnown_ = false;
    // Without this mask no PropertyNotify would arrive, and activeWindow would keep its first
    // answer. It is selected before the property is first read, so a change after that read is
    // reported.
    if (root_ != XCB_NONE) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    }
    pidAtom_ = intern(connection_, "_NET_WM_PID");
    // Made when missing: a GTK application started later sets them.
    for (int i = 0; i < 4; ++i) gtkAtoms_[i] = intern(connection_, kGtkPathAtoms[i], false);
    auto version = reply(xcb_res_query_version_reply(
        connection_, xcb_res_query_version(connection_, 1, 2), nullptr));
    // Client ids can be queried from version 1.2 on: 1.2 and 2.0 pass, 1.1 does not.
    resourceExtension_ = version && (version->server_major > 1 ||
                                     (version->server_major == 1 && version->server_minor >= 2));
    return root_ != XCB_NONE;
}

std::optional<ActiveWindowInfo> ActiveWindow::activeWindow() {
    std::lock_guard lock(mutex_);
    if (!ensureConnection() || activeAtom_ == XCB_ATOM_NONE) return std::nullopt;
    // All events that have arrived are taken out before the cached answer is trusted. Several
    // changes at once cost only one new read.
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        auto event = reply(raw);
        // The top bit marks an event sent by another client with SendEvent; masking it off leaves
        // the event's type.
        if ((event->response_type & 0x7F) == XCB_PROPERTY_NOTIFY &&
            reinterpret_cast<xcb_property_notify_event_t*>(event.get())->atom == activeAtom_)
            activeKnown_ = false;
    }
    if (!activeKnown_) {
        auto r = reply(xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, root_, activeAtom_, XCB_ATOM_WINDOW, 0, 1), nullptr));
        // Cleared first, so a missing or too short property reads as no active window instead of
        // keeping the previous one.
        active_ = XCB_NONE;
        if (r && r->format == 32 && xcb_get_property_value_length(r.get()) >= 4)
            active_ = *static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
        // A broken connection gives no reply: read again next time.
        activeKnown_ = r != nullptr;
    }
    const xcb_window_t window = active_;
    // No window and the root window both stand for the desktop itself.
    if (window == XCB_NONE || window == root_) return std::nullopt;
    // The same window again is answered from last_, without asking the server.
    if (last_ && last_->window == window) return last_;
    last_ = describeLocked(window);
    // The window went away before it could be read: the property is about to change.
    if (!last_) activeKnown_ = false;
    return last_;
}

// Takes no lock of its own: activeWindow locks mutex_, which is not recursive, so locking here as
// well would deadlock.
long ActiveWindow::activeProcessIdentifier() {
    auto info = activeWindow();
    return info ? info->processIdentifier : 0;
}

// Reads from the server at each call and leaves last_ alone, so asking about another window does
// not disturb the cached active one.
std::optional<ActiveWindowInfo> ActiveWindow::describeWindow(std::uint32_t window) {
    std::lock_guard lock(mutex_);
    if (!ensureConnection()) return std::nullopt;
    return describeLocked(window);
}

std::optional<ActiveWindowInfo> ActiveWindow::windowOfProcess(long processIdentifier) {
    // Windows looked at, at most: a desktop with more keeps the rest unread.
    constexpr std::uint32_t kWindowsLooked = 256;
    std::lock_guard lock(mutex_);
    if (processIdentifier <= 0 || !ensureConnection()) return std::nullopt;
    // Looked up again while it is still missing, since a window manager started later may be the
    // first to intern it.
    if (clientListAtom_ == XCB_ATOM_NONE) clientListAtom_ = intern(connection_, "_NET_CLIENT_LIST");
    if (clientListAtom_ == XCB_ATOM_NONE) return std::nullopt;
    auto list = reply(xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, root_, clientListAtom_, XCB_ATOM_WINDOW, 0, kWindowsLooked),
        nullptr));
    if (!list || list->format != 32) return std::nullopt;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    // The length is in bytes and a window id takes four, so 12 bytes are three windows.
    const int count = xcb_get_property_value_length(list.get()) / 4;
    std::optional<ActiveWindowInfo> found;
    for (int i = 0; i < count; ++i) {
        auto info = describeLocked(windows[i]);
        if (!info || info->processIdentifier != processIdentifier) continue;
        // A match with a menu bar path ends the search at once, while the first match without one
        // is kept in reserve. If windows A and B belong to the process and only B has a menu, B is
        // returned even when A is listed first.
        if (!info->gtk.menuBarPath.empty()) return info;
        if (!found) found = std::move(info);
    }
    return found;
}

// Needs mutex_ held and a working connection. Missing properties leave their fields empty or zero;
// only a window that no longer exists gives nothing.
std::optional<ActiveWindowInfo> ActiveWindow::describeLocked(xcb_window_t window) {
    // Both requests go out before either reply is awaited.
    auto pidCookie = xcb_get_property(connection_, 0, window, pidAtom_, XCB_ATOM_CARDINAL, 0, 1);
    auto classCookie =
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    xcb_get_property_cookie_t gtkCookies[4];
    for (int i = 0; i < 4; ++i)
        gtkCookies[i] = xcb_get_property(connection_, 0, window, gtkAtoms_[i], XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    xcb_generic_error_t* error = nullptr;
    auto pid = reply(xcb_get_property_reply(connection_, pidCookie, &error));
    // Only the error of the first request is looked at, as a missing window is reported there
    // already. Other errors do not count as gone.
    const bool gone = error && error->error_code == XCB_WINDOW;
    std::free(error);
    auto wmClass = reply(xcb_get_property_reply(connection_, classCookie, nullptr));
    ActiveWindowInfo info;
    std::string* const gtkPaths[4] = {&info.gtk.busName, &info.gtk.menuBarPath, &info.gtk.windowPath,
                                      &info.gtk.applicationPath};
    // These replies are collected even for a window that is gone, because xcb would otherwise keep
    // them queued on the connection.
    for (int i = 0; i < 4; ++i) {
        auto text = reply(xcb_get_property_reply(connection_, gtkCookies[i], nullptr));
        if (!text || text->format != 8) continue;
        const char* data = static_cast<const char*>(xcb_get_property_value(text.get()));
        *gtkPaths[i] = std::string(data, static_cast<std::size_t>(xcb_get_property_value_length(text.get())));
    }
    if (gone) return std::nullopt;

    info.window = window;
    if (pid && pid->format == 32 && xcb_get_property_value_length(pid.get()) >= 4)
        info.processIdentifier = *static_cast<uint32_t*>(xcb_get_property_value(pid.get()));
    // A window without a usable _NET_WM_PID is looked up by the client that owns it.
    if (info.processIdentifier <= 0) info.processIdentifier = processFromResourceExtension(window);
    if (wmClass && wmClass->format == 8) {
        // Two NUL-terminated strings; a damaged property may lack either terminator.
        const char* data = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
        const std::string value(data, static_cast<std::size_t>(xcb_get_property_value_length(wmClass.get())));
        // For "term", NUL, "Term", NUL the first NUL is at 4 and the second at 9, so the class is
        // the 9 - 4 - 1 = 4 characters from 5 on. Without any NUL the whole value is the instance
        // name and the class stays empty.
        const auto first = value.find('\0');
        info.instanceName = value.substr(0, first);
        if (first != std::string::npos) {
            const auto second = value.find('\0', first + 1);
            info.className = value.substr(first + 1, second == std::string::npos ? std::string::npos
                                                                                 : second - first - 1);
        }
    }
    return info;
}

// Asks the X server which local process owns the window's client connection. Returns 0 when the
// extension is too old, the request fails or no process id is among the answers.
long ActiveWindow::processFromResourceExtension(xcb_window_t window) {
    if (!resourceExtension_) return 0;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    auto r = reply(xcb_res_query_client_ids_reply(
        connection_, xcb_res_query_client_ids(connection_, 1, &spec), nullptr));
    if (!r) return 0;
    for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
        // Answers of another kind and those without a value are skipped, since reading them would
        // give a number that is no process id.
        if (!(it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID)) continue;
        if (xcb_res_client_id_value_value_length(it.data) < 1) continue;
        return static_cast<long>(*xcb_res_client_id_value_value(it.data));
    }
    return 0;
}

std::optional<WindowFrame> ActiveWindow::frameOf(std::uint32_t window) {
    std::lock_guard lock(mutex_);
    if (!ensureConnection() || window == XCB_NONE) return std::nullopt;
    // This one atom stands for all three: while it is missing, each call looks the three up again.
    if (frameExtentsAtom_ == XCB_ATOM_NONE) {
        frameExtentsAtom_ = intern(connection_, "_NET_FRAME_EXTENTS");
        nameAtom_ = intern(connection_, "_NET_WM_NAME");
        utf8Atom_ = intern(connection_, "UTF8_STRING");
    }
    // Every request goes out before the first reply is awaited.
    auto geometryCookie = xcb_get_geometry(connection_, window);
    // The geometry's own x and y are relative to the parent, which is often the window manager's
    // frame. Translating the window's corner (0, 0) to the root gives its place on the screen.
    auto placeCookie = xcb_translate_coordinates(connection_, window, root_, 0, 0);
    auto extentsCookie = xcb_get_property(connection_, 0, window, frameExtentsAtom_, XCB_ATOM_CARDINAL, 0, 4);
    auto nameCookie = xcb_get_property(connection_, 0, window, nameAtom_, utf8Atom_, 0, 1024);
    auto oldNameCookie = xcb_get_property(connection_, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 0, 1024);
    auto geometry = reply(xcb_get_geometry_reply(connection_, geometryCookie, nullptr));
    auto place = reply(xcb_translate_coordinates_reply(connection_, placeCookie, nullptr));
    auto extents = reply(xcb_get_property_reply(connection_, extentsCookie, nullptr));
    auto name = reply(xcb_get_property_reply(connection_, nameCookie, nullptr));
    auto oldName = reply(xcb_get_property_reply(connection_, oldNameCookie, nullptr));
    // Size and place are required, while extents and titles may be missing. The check comes after
    // all replies were fetched, so none is left behind on the connection.
    if (!geometry || !place) return std::nullopt;

    WindowFrame frame;
    frame.x = place->dst_x;
    frame.y = place->dst_y;
    frame.width = geometry->width;
    frame.height = geometry->height;
    // Four 32-bit values make 16 bytes, in the order left, right, top, bottom: 1, 1, 30, 1 means a
    // title bar 30 high. With fewer, the decorations stay zero.
    if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) >= 16) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(extents.get()));
        // Decorations wider than any screen are a damaged property: none are assumed.
        if (v[0] < 4096 && v[1] < 4096 && v[2] < 4096 && v[3] < 4096) {
            frame.left = static_cast<int>(v[0]);
            frame.right = static_cast<int>(v[1]);
            frame.top = static_cast<int>(v[2]);
            frame.bottom = static_cast<int>(v[3]);
        }
    }
    // The UTF-8 name is tried first, and the older WM_NAME is used when that one is missing or
    // empty. With neither, the title stays empty.
    for (const auto* r : {name.get(), oldName.get()}) {
        if (!r || r->format != 8 || xcb_get_property_value_length(r) <= 0) continue;
        frame.title.assign(static_cast<const char*>(xcb_get_property_value(r)),
                           static_cast<std::size_t>(xcb_get_property_value_length(r)));
        break;
    }
    return frame;
}

}  // namespace tarnlow::lnx
