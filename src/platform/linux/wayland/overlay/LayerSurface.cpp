/*
 * Gives a surface the layer shell's overlay role and takes it through its first exchange with the
 * compositor. The constructor makes the role object and sets its zone and keyboard mode,
 * coverOutput() adds anchors and size, and configure() commits all this and waits until
 * onConfigure() has set configured_. So coverOutput() has to come before configure(). Where no
 * role object could be made, configure() returns false.
 */
#include "platform/linux/wayland/overlay/LayerSurface.h"

#include <wayland-client.h>

#include "platform/linux/wayland/overlay/WaylandGlobals.h"
#include "platform/linux/wayland/overlay/LayerShellProtocol.h"

namespace tarnlow::lnx {

namespace {

// A compositor that answers no configure within a few round trips will not.
constexpr int kConfigureRoundtrips = 3;

}  // namespace

LayerSurface::LayerSurface(WaylandGlobals& globals, wl_surface* surface, wl_output* output,
                           Keyboard keyboard)
    : globals_(globals), surface_(surface), takesKeyboard_(keyboard == Keyboard::Exclusive) {
    // Static because libwayland keeps the pointer to the listener, not a copy.
    static const zwlr_layer_surface_v1_listener listener = {&LayerSurface::onConfigure,
                                                            &LayerSurface::onClosed};
    if (!globals_.layerShell() || !surface_) return;
    layer_ = zwlr_layer_shell_v1_get_layer_surface(globals_.layerShell(), surface_, output,
                                                   ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "tarnlow");
    if (!layer_) return;
    zwlr_layer_surface_v1_add_listener(layer_, &listener, this);
    // Margins count from the output's edges, whatever panels keep free.
    zwlr_layer_surface_v1_set_exclusive_zone(layer_, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(
        layer_, keyboard == Keyboard::Exclusive ? ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE
                                                : ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
}

LayerSurface::~LayerSurface() {
    if (layer_) zwlr_layer_surface_v1_destroy(layer_);
}

void LayerSurface::coverOutput() {
    if (!layer_) return;
    zwlr_layer_surface_v1_set_anchor(layer_, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT |
                                                 ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // Zero leaves width and height to the compositor, which the protocol allows only with opposite
    // edges anchored, as above.
    zwlr_layer_surface_v1_set_size(layer_, 0, 0);
}

void LayerSurface::askForKeyboard() {
    if (!layer_ || !configured_ || !takesKeyboard_) return;
    // The mode takes effect with a commit, so each step has its own: with a single commit at the
    // end, exclusive would simply replace none and the compositor would see no change.
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    wl_surface_commit(surface_);
    zwlr_layer_surface_v1_set_keyboard_interactivity(layer_, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
    wl_surface_commit(surface_);
    globals_.flush();
}

bool LayerSurface::configure() {
    if (!layer_) return false;
    globals_.dispatch();
    // This commit asks for the first configure; a buffer may be attached only after that is
    // acknowledged.
    wl_surface_commit(surface_);
    // Ends at the first configure, at a failed round trip or after three without an answer.
    for (int i = 0; !configured_ && i < kConfigureRoundtrips; ++i)
        if (!globals_.roundtrip()) break;
    return configured_;
}

void LayerSurface::onConfigure(void* data, zwlr_layer_surface_v1* layer, std::uint32_t serial,
                               std::uint32_t, std::uint32_t) {
    auto* self = static_cast<LayerSurface*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    self->configured_ = true;
}

void LayerSurface::onClosed(void* data, zwlr_layer_surface_v1*) {
    auto* self = static_cast<LayerSurface*>(data);
    // Only tells the handler: the role object stays until the destructor.
    if (self->closed_) self->closed_();
}

}  // namespace tarnlow::lnx
