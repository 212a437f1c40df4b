/*
 * Declares the input backend that talks to the compositor directly as a Wayland client. Static
 * callbacks fill the seat, manager and size fields during construction; the input methods then use
 * the two devices made from them.
 */
#pragma once

#include <cstdint>

#include "KeyLayout.h"
#include "VirtualInput.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct wl_output;
struct xkb_state;
struct zwp_virtual_keyboard_manager_v1;
struct zwp_virtual_keyboard_v1;
struct zwlr_virtual_pointer_manager_v1;
struct zwlr_virtual_pointer_v1;

// A virtual keyboard and pointer over the Wayland protocols the wlroots compositors (sway)
// offer. The keyboard stays plugged in while this lives: a seat without one never activates a
// window.
class WlrVirtualInput : public VirtualInput {
public:
    explicit WlrVirtualInput(const KeyLayout& layout);
    ~WlrVirtualInput() override;

    void key(std::uint32_t code, bool pressed) override;
    void moveTo(double x, double y) override;
    void button(std::uint32_t code, bool pressed) override;
    bool sync() override;
    bool screenshot(const std::string& path, std::string& error) override;

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);
    static void outputMode(void* data, wl_output* output, std::uint32_t flags, std::int32_t width,
                           std::int32_t height, std::int32_t refresh);

    // Held by reference: the layout must outlive this object.
    const KeyLayout& layout_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_output* output_ = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager_ = nullptr;
    zwlr_virtual_pointer_manager_v1* pointerManager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
    // Mirrors the keys sent so far, so that key() can work out the modifiers they produce.
    xkb_state* state_ = nullptr;
    // Depressed, latched and locked masks, then the layout, as last sent; all zero matches a fresh
    // state.
    std::uint32_t sentModifiers_[4] = {};
    // Zero until outputMode() reports the current mode; the constructor throws if it stays so.
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
};
