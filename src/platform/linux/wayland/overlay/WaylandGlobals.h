#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_registry;
struct wl_output;
struct wl_surface;
struct zwlr_layer_shell_v1;

class QScreen;
class QWindow;

namespace tarnlow::lnx {

// The compositor's globals as Qt's Wayland connection sees them, listed on an event queue of
// our own, and the layer shell bound where it is offered. The objects made from it deliver
// their events on that queue, which only dispatch() and roundtrip() dispatch: nothing of ours
// runs inside Qt's own dispatching.
class WaylandGlobals {
public:
    // Null when Qt does not run on Wayland.
    static std::unique_ptr<WaylandGlobals> ofQt();
    ~WaylandGlobals();
    WaylandGlobals(const WaylandGlobals&) = delete;
    WaylandGlobals& operator=(const WaylandGlobals&) = delete;

    // The interface names of the globals, as the compositor announced them.
    const std::vector<std::string>& interfaces() const { return interfaces_; }
    zwlr_layer_shell_v1* layerShell() const { return layerShell_; }

    // Sends what is pending and waits for the compositor's answer to it, dispatching our
    // queue meanwhile. False when the connection failed.
    bool roundtrip();
    // Dispatches the events of ours that have come in, without waiting.
    void dispatch();
    // Sends what is pending, without waiting.
    void flush();

    // Qt's Wayland objects for its windows and screens; null while there is none.
    static wl_surface* surfaceOf(QWindow* window);
    static wl_output* outputOf(QScreen* screen);

private:
    explicit WaylandGlobals(wl_display* display);
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void globalRemove(void* data, wl_registry* registry, std::uint32_t name);

    wl_display* display_;
    wl_event_queue* queue_ = nullptr;
    wl_display* wrapper_ = nullptr;
    wl_registry* registry_ = nullptr;
    zwlr_layer_shell_v1* layerShell_ = nullptr;
    std::vector<std::string> interfaces_;
};

}  // namespace tarnlow::lnx
