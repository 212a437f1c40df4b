/*
 * Opens a private view of the Wayland connection Qt already holds: ofQt takes Qt's wl_display, the
 * constructor asks for the registry on a separate queue, and one roundtrip runs global for the
 * announced interfaces, which records their names and binds the layer shell. The display stays
 * Qt's and is not closed here; the destructor releases the queue, wrapper, registry and layer
 * shell.
 */
#include "platform/linux/wayland/overlay/WaylandGlobals.h"

#include <algorithm>
#include <cstring>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <wayland-client.h>

#include "platform/linux/wayland/overlay/LayerShellProtocol.h"

namespace tarnlow::lnx {

namespace {

// The newest layer-shell version whose requests we know.
constexpr std::uint32_t kLayerShellVersion = 4;

QPlatformNativeInterface* native() {
    return qGuiApp ? qGuiApp->platformNativeInterface() : nullptr;
}

}  // namespace

std::unique_ptr<WaylandGlobals> WaylandGlobals::ofQt() {
    if (QGuiApplication::platformName() != QLatin1String("wayland")) return nullptr;
    QPlatformNativeInterface* ni = native();
    if (!ni) return nullptr;
    auto* display = static_cast<wl_display*>(ni->nativeResourceForIntegration("wl_display"));
    if (!display) return nullptr;
    std::unique_ptr<WaylandGlobals> globals(new WaylandGlobals(display));
    // The announcements are dispatched in this roundtrip, so interfaces_ and layerShell_ are
    // filled before the caller gets the object. On failure the half-built object is destroyed,
    // hence the destructor's null tests.
    if (!globals->registry_ || !globals->roundtrip()) return nullptr;
    return globals;
}

WaylandGlobals::WaylandGlobals(wl_display* display) : display_(display) {
    static const wl_registry_listener listener = {&WaylandGlobals::global,
                                                  &WaylandGlobals::globalRemove};
    queue_ = wl_display_create_queue(display_);
    // A proxy made through the wrapper starts out on our queue. Moving the registry there after
    // creating it would leave a moment in which its events could land on the default queue.
    wrapper_ = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    if (!queue_ || !wrapper_) return;
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper_), queue_);
    registry_ = wl_display_get_registry(wrapper_);
    if (registry_) wl_registry_add_listener(registry_, &listener, this);
}

WaylandGlobals::~WaylandGlobals() {
    if (layerShell_) {
        // Older versions have no destroy request, so only the client's proxy is freed.
        if (zwlr_layer_shell_v1_get_version(layerShell_) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION)
            zwlr_layer_shell_v1_destroy(layerShell_);
        else
            wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell_));
    }
    if (registry_) wl_registry_destroy(registry_);
    if (wrapper_) wl_proxy_wrapper_destroy(wrapper_);
    if (queue_) {
        // Sends the destroy requests buffered above. The queue goes last, after the proxies
        // attached to it.
        wl_display_flush(display_);
        wl_event_queue_destroy(queue_);
    }
}

void WaylandGlobals::global(void* data, wl_registry* registry, std::uint32_t name,
                            const char* interface, std::uint32_t version) {
    auto* self = static_cast<WaylandGlobals*>(data);
    self->interfaces_.emplace_back(interface);
    // The first layer shell announced is kept. It is bound at the lower of the two versions: an
    // offer of 5 at 4, an offer of 3 at 3.
    if (!self->layerShell_ && std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
        self->layerShell_ = static_cast<zwlr_layer_shell_v1*>(
            wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface,
                             std::min(version, kLayerShellVersion)));
}

void WaylandGlobals::globalRemove(void*, wl_registry*, std::uint32_t) {}

bool WaylandGlobals::roundtrip() { return wl_display_roundtrip_queue(display_, queue_) >= 0; }

void WaylandGlobals::dispatch() { wl_display_dispatch_queue_pending(display_, queue_); }

void WaylandGlobals::flush() { wl_display_flush(display_); }

wl_surface* WaylandGlobals::surfaceOf(QWindow* window) {
    QPlatformNativeInterface* ni = native();
    if (!ni || !window || !window->handle()) return nullptr;
    return static_cast<wl_surface*>(ni->nativeResourceForWindow("surface", window));
}

wl_output* WaylandGlobals::outputOf(QScreen* screen) {
    QPlatformNativeInterface* ni = native();
    if (!ni || !screen) return nullptr;
    return static_cast<wl_output*>(ni->nativeResourceForScreen("output", screen));
}

}  // namespace tarnlow::lnx
