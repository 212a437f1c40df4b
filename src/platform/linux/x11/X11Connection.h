#pragma once

#include <functional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

namespace tarnlow::lnx {

// One connection to the X server for the program's own grabs and event selections. It knows
// no toolkit: the owner watches fileDescriptor() and calls processPendingEvents() whenever the
// descriptor is readable or the event loop is about to sleep (replies may have queued events).
class X11Connection {
public:
    using Listener = std::function<void(const xcb_generic_event_t& event)>;

    // Empty display name: $DISPLAY.
    explicit X11Connection(const std::string& displayName = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    bool isOpen() const;
    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return root_; }
    int fileDescriptor() const;

    // Every listener sees every event, in the order of registration. Listeners may call back
    // into the connection, and may run nested event loops that call processPendingEvents again.
    void addListener(Listener listener);
    // Reads and dispatches every event that has arrived; returns how many were dispatched.
    int processPendingEvents();

    xcb_atom_t internAtom(const char* name);
    void flush();

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    std::vector<Listener> listeners_;
};

}  // namespace tarnlow::lnx
