#pragma once

#include <map>
#include <memory>

#include "platform/linux/wayland/overlay/WaylandOverlay.h"

namespace tarnlow::lnx {

class LayerSurface;

// The overlay where the compositor offers the layer shell (wlroots compositors, KWin): a
// transparent layer surface over the whole output on the overlay layer, which takes the
// keyboard for itself alone, and each menu a layer surface of its own above it at the place Qt
// computed for it. Qt gives no role to a window that bypasses the window manager (with
// QT_WAYLAND_USE_BYPASSWINDOWMANAGERHINT set), so each of these windows gets the layer role
// just before its first buffer; Qt's popup handling then walks the menus with the keys the
// overlay receives, and a press outside the menus closes them.
class LayerShellOverlay : public WaylandOverlay {
public:
    explicit LayerShellOverlay(std::unique_ptr<WaylandGlobals> globals);
    ~LayerShellOverlay() override;

    // Shows the overlay and a menu for a moment; a pop-up meanwhile ends that at once.
    void prepare() override;

protected:
    void showOverlay(QScreen* screen) override;
    void hideOverlay() override;
    void adoptMenu(QMenu* menu, bool top) override;
    void windowExposed(QWindow* window) override;
    void menuMovedOrResized(QMenu* menu) override;
    void windowHidden(QWindow* window) override;

private:
    void finishPreparing();

    std::map<QWindow*, std::unique_ptr<LayerSurface>> layers_;
    // While prepare() maps the overlay: no keyboard, no input.
    bool preparing_ = false;
    std::unique_ptr<QMenu> preparingMenu_;
};

}  // namespace tarnlow::lnx
