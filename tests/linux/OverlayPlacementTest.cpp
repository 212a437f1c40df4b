// The pop-up overlay's arithmetic; built where the Wayland overlay is.
#if defined(TARNLOW_WAYLAND_OVERLAY)

#include <gtest/gtest.h>

#include "platform/linux/wayland/overlay/OverlayPlacement.h"

namespace tarnlow::lnx {
namespace {

using Kind = OverlayPlacement::Kind;

TEST(OverlayPlacementTest, TheKindFollowsTheCompositorsGlobals) {
    struct Case {
        const char* compositor;
        std::vector<std::string> globals;
        Kind kind;
    };
    const Case cases[] = {
        {"sway", {"wl_compositor", "wl_shm", "xdg_wm_base", "zwlr_layer_shell_v1", "wl_seat"}, Kind::LayerShell},
        {"KWin", {"wl_compositor", "org_kde_plasma_shell", "xdg_wm_base", "zwlr_layer_shell_v1"}, Kind::LayerShell},
        {"GNOME", {"wl_compositor", "wl_shm", "xdg_wm_base", "gtk_shell1", "wl_seat"}, Kind::ScreenWindow},
        // A name that merely contains the interface's is another interface.
        {"other", {"xdg_wm_base", "zwlr_layer_shell_v1_extra"}, Kind::ScreenWindow},
        {"none", {}, Kind::ScreenWindow},
    };
    for (const auto& c : cases) EXPECT_EQ(OverlayPlacement::kindFor(c.globals), c.kind) << c.compositor;
}

const QList<QRect> kTwoScreens = {QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080)};

TEST(OverlayPlacementTest, APopUpStartsAtTheLastKnownPointerWhereAScreenStillHoldsIt) {
    EXPECT_EQ(OverlayPlacement::startPoint(QPoint(300, 200), kTwoScreens), QPoint(300, 200));
    EXPECT_EQ(OverlayPlacement::startPoint(QPoint(2000, 900), kTwoScreens), QPoint(2000, 900));
    // Never reported, or on a screen that has gone: the first screen's centre.
    EXPECT_EQ(OverlayPlacement::startPoint(std::nullopt, kTwoScreens), QRect(0, 0, 1280, 800).center());
    EXPECT_EQ(OverlayPlacement::startPoint(QPoint(4000, 100), kTwoScreens), QRect(0, 0, 1280, 800).center());
    EXPECT_EQ(OverlayPlacement::startPoint(QPoint(5, 5), {}), QPoint(5, 5));
}

TEST(OverlayPlacementTest, TheOverlayCoversTheScreenUnderThePointer) {
    EXPECT_EQ(OverlayPlacement::screenAt(QPoint(10, 10), kTwoScreens), 0);
    EXPECT_EQ(OverlayPlacement::screenAt(QPoint(1280, 10), kTwoScreens), 1);
    EXPECT_EQ(OverlayPlacement::screenAt(QPoint(-50, 10), kTwoScreens), 0);
    EXPECT_EQ(OverlayPlacement::screenAt(QPoint(10, 10), {}), -1);
}

TEST(OverlayPlacementTest, TheTopMenuMovesToThePointerAndStaysOnItsScreen) {
    struct Case {
        QPoint pointer;
        QRect screen;
        QPoint topLeft;
    };
    const QSize menu(200, 300);
    const QRect first(0, 0, 1280, 800);
    const QRect second(1280, 0, 1920, 1080);
    const Case cases[] = {
        {{300, 200}, first, {300, 200}},
        // Too near the right edge: to the pointer's left.
        {{1200, 200}, first, {1001, 200}},
        // Too near the bottom: as low as it fits.
        {{300, 700}, first, {300, 500}},
        {{1279, 799}, first, {1080, 500}},
        {{1300, 50}, second, {1300, 50}},
        {{3150, 1000}, second, {2951, 780}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OverlayPlacement::menuTopLeft(menu, c.pointer, c.screen), c.topLeft)
            << c.pointer.x() << "," << c.pointer.y();
    // A menu taller than the screen starts at its top.
    EXPECT_EQ(OverlayPlacement::menuTopLeft(QSize(200, 900), QPoint(300, 400), first), QPoint(300, 0));
}

}  // namespace
}  // namespace tarnlow::lnx

#endif
