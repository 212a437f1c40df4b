/*
 * Opens a display, finds the root window of the chosen screen and hands incoming events to the
 * listeners in turn. A failed connection or a screen that is not found leaves root_ at none, and
 * isOpen() then turns the calls that talk to the server into no-ops or empty results. Nothing is
 * read in the background: events move when processPendingEvents() is called.
 */
#include "platform/linux/x11/X11Connection.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tarnlow::lnx {

X11Connection::X11Connection(const std::string& displayName) {
    int screenNumber = 0;
    // xcb_connect returns an object even when it fails, so the error has to be asked for, and the
    // object still has to be disconnected.
    connection_ = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), &screenNumber);
    if (xcb_connection_has_error(connection_)) return;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    // The display name picks the screen: ":0.1" gives 1, so one step reaches its root.
    for (int i = 0; it.rem && i < screenNumber; ++i) xcb_screen_next(&it);
    if (it.rem) root_ = it.data->root;
}

X11Connection::~X11Connection() {
    if (connection_) xcb_disconnect(connection_);
}

bool X11Connection::isOpen() const {
    return connection_ && !xcb_connection_has_error(connection_) && root_ != XCB_NONE;
}

int X11Connection::fileDescriptor() const {
    return isOpen() ? xcb_get_file_descriptor(connection_) : -1;
}

void X11Connection::addListener(Listener listener) { listeners_.push_back(std::move(listener)); }

int X11Connection::processPendingEvents() {
    if (!isOpen()) return 0;
    int count = 0;
    while (xcb_generic_event_t* raw = xcb_poll_for_event(connection_)) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(raw, &std::free);
        ++count;
        // A copy: a listener may add listeners while it runs.
        auto listeners = listeners_;
        for (auto& listener : listeners) listener(*event);
    }
    return count;
}

xcb_atom_t X11Connection::internAtom(const char* name) {
    if (!isOpen()) return XCB_ATOM_NONE;
    auto cookie = xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void X11Connection::flush() {
    if (isOpen()) xcb_flush(connection_);
}

}  // namespace tarnlow::lnx
