#pragma once

#include <cstdint>
#include <functional>


struct wl_output;
struct wl_surface;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace tarnlow::lnx {

class WaylandGlobals;

// One of our windows' surfaces given the layer role on the overlay layer of an output. The
// window must have no role of its own (Qt leaves it without one for a window that bypasses the
// window manager), and the role must be given before its first buffer: configure() commits the
// surface without one and waits for the compositor's first configure, which it acknowledges.
class LayerSurface {
public:
    enum class Keyboard { None, Exclusive };

    LayerSurface(WaylandGlobals& globals, wl_surface* surface, wl_output* output, Keyboard keyboard);
    ~LayerSurface();
    LayerSurface(const LayerSurface&) = delete;
    LayerSurface& operator=(const LayerSurface&) = delete;

    // Over the whole output.
    void coverOutput();
    // Commits, and the first time waits for the compositor's configure. False when the
    // compositor gave none (or the connection failed).
    bool configure();

    // Asks again for the keyboard of a surface that takes it: the interactivity is withdrawn
    // and given back, each in a commit of its own, on which the compositor hands the surface
    // the keyboard as it does a new one.
    void askForKeyboard();

    wl_surface* surface() const { return surface_; }
    bool isConfigured() const { return configured_; }
    // The compositor took the surface away (its output went).
    void setClosedHandler(std::function<void()> handler) { closed_ = std::move(handler); }

private:
    static void onConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                            std::uint32_t width, std::uint32_t height);
    static void onClosed(void* data, zwlr_layer_surface_v1* layer);

    WaylandGlobals& globals_;
    wl_surface* surface_;
    zwlr_layer_surface_v1* layer_ = nullptr;
    bool configured_ = false;
    bool takesKeyboard_ = false;
    std::function<void()> closed_;
};

}  // namespace tarnlow::lnx
