#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include <xcb/xcb.h>

#include "platform/linux/atspi/AtspiNode.h"

namespace tarnlow::lnx {

// The X window that has the focus, as the window manager reports it.
struct ActiveWindowInfo {
    std::uint32_t window = 0;
    long processIdentifier = 0;   // 0 when neither the window nor the X server tells
    std::string instanceName;     // WM_CLASS, first string
    std::string className;        // WM_CLASS, second string
    // Where a GTK application publishes the window's menu model and actions on the session bus
    // (_GTK_UNIQUE_BUS_NAME, _GTK_MENUBAR_OBJECT_PATH, _GTK_WINDOW_OBJECT_PATH,
    // _GTK_APPLICATION_OBJECT_PATH); empty where the window does not say.
    struct GtkPaths {
        std::string busName, menuBarPath, windowPath, applicationPath;
        bool operator==(const GtkPaths&) const = default;
    } gtk{};
    // The window's frame on the accessibility bus, where the window in front is told by that
    // bus (a Wayland session); empty otherwise.
    ObjectRef frame{};
};

// Where a window is and what it is called, to tell it among its application's windows.
struct WindowFrame {
    // The window's own area, on the screen.
    int x = 0, y = 0, width = 0, height = 0;
    // The window manager's decorations around it (_NET_FRAME_EXTENTS).
    int left = 0, right = 0, top = 0, bottom = 0;
    std::string title;  // _NET_WM_NAME, else WM_NAME
};

// Reads _NET_ACTIVE_WINDOW on the root window, the window's _NET_WM_PID (else the X-Resource
// extension's client process id) and its WM_CLASS. Keeps a connection of its own, so it may be
// called from any thread. The active window is followed through the root window's property
// changes, and read again whenever the window manager changed it; the process and class of the
// window that stays active are read once.
class ActiveWindow {
public:
    // Empty display name: $DISPLAY. The connection is opened at the first read, and again after
    // it broke.
    explicit ActiveWindow(std::string displayName = {});
    ~ActiveWindow();
    ActiveWindow(const ActiveWindow&) = delete;
    ActiveWindow& operator=(const ActiveWindow&) = delete;

    // Nothing when there is no display, no window manager that names the active window, or no
    // active window (the desktop itself).
    std::optional<ActiveWindowInfo> activeWindow();
    // The active window's process, 0 when there is none.
    long activeProcessIdentifier();

    // WM_CLASS and process of any window; nothing when the window is gone.
    std::optional<ActiveWindowInfo> describeWindow(std::uint32_t window);
    // The window's place and title; nothing when the window is gone.
    std::optional<WindowFrame> frameOf(std::uint32_t window);
    // A window of the process among those the window manager lists (_NET_CLIENT_LIST), one
    // that publishes its menu model first; nothing when it has none.
    std::optional<ActiveWindowInfo> windowOfProcess(long processIdentifier);

private:
    bool ensureConnection();
    std::optional<ActiveWindowInfo> describeLocked(xcb_window_t window);
    long processFromResourceExtension(xcb_window_t window);

    std::string displayName_;
    std::mutex mutex_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_NONE;
    xcb_atom_t activeAtom_ = XCB_ATOM_NONE;
    xcb_atom_t pidAtom_ = XCB_ATOM_NONE;
    xcb_atom_t gtkAtoms_[4] = {XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE, XCB_ATOM_NONE};
    bool resourceExtension_ = false;
    // Interned at the first frameOf.
    xcb_atom_t frameExtentsAtom_ = XCB_ATOM_NONE;
    xcb_atom_t clientListAtom_ = XCB_ATOM_NONE;  // interned at the first windowOfProcess
    xcb_atom_t nameAtom_ = XCB_ATOM_NONE;
    xcb_atom_t utf8Atom_ = XCB_ATOM_NONE;
    // The last active window's facts: a window's process and class do not change.
    std::optional<ActiveWindowInfo> last_;
    // The root's _NET_ACTIVE_WINDOW as last read; read again when the window manager changed it
    // (a PropertyNotify arrived), so that an unchanged answer costs no round trip.
    bool activeKnown_ = false;
    xcb_window_t active_ = XCB_NONE;
};

}  // namespace tarnlow::lnx
