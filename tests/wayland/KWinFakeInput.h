#pragma once

#include <cstdint>
#include <string>

#include "VirtualInput.h"

struct wl_display;
struct wl_registry;
struct org_kde_kwin_fake_input;
struct DBusConnection;

// Input through KWin's fake input protocol (org_kde_kwin_fake_input): KWin adds a device of
// keyboard and pointer to its seat while the client is bound. KWin offers the protocol only to
// clients it trusts, or to any when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1, as the
// tests do. Screenshots come from KWin's screenshot service on the session bus.
class KWinFakeInput : public VirtualInput {
public:
    KWinFakeInput();
    ~KWinFakeInput() override;

    void key(std::uint32_t code, bool pressed) override;
    void moveTo(double x, double y) override;
    void button(std::uint32_t code, bool pressed) override;
    bool sync() override;
    // The screen as a binary PPM picture (ImageMagick reads it).
    bool screenshot(const std::string& path, std::string& error) override;

private:
    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version);

    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    org_kde_kwin_fake_input* input_ = nullptr;
    DBusConnection* bus_ = nullptr;
};
