#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QApplication>
#include <QPoint>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/linux/qt/QtMenuPresenter.h"

namespace tarnlow::lnx {
namespace {

// A window manager that holds each press of the middle button with a grab of its own until it
// has looked at it, then lets it go on to the window under the pointer, as window managers do
// that focus the window clicked.
class HoldingWindowManager {
public:
    HoldingWindowManager() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
        const auto cookie = xcb_grab_button_checked(
            c_, 0, root_, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE, XCB_GRAB_MODE_SYNC,
            XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, 2, XCB_MOD_MASK_ANY);
        xcb_generic_error_t* error = xcb_request_check(c_, cookie);
        holds_ = !error;
        std::free(error);
    }
    ~HoldingWindowManager() { xcb_disconnect(c_); }
    bool holds() const { return holds_; }

    // Presses the button at the point; the press's server time once the grab holds it, 0 when
    // it never came.
    std::uint32_t press(int x, int y) {
        xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y));
        xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 2, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_flush(c_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                const bool pressed = (event->response_type & 0x7f) == XCB_BUTTON_PRESS;
                const auto time = reinterpret_cast<xcb_button_press_event_t*>(event)->time;
                std::free(event);
                if (pressed) return time;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    // Lets the held press go on, and lets the button go.
    void replayAndRelease(std::uint32_t time) {
        xcb_allow_events(c_, XCB_ALLOW_REPLAY_POINTER, time);
        xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 2, XCB_CURRENT_TIME, root_, 0, 0, 0);
        xcb_flush(c_);
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    bool holds_ = false;
};

// The mouse button brings the pop-up up at the pointer while the window manager holds its
// press; let go, the press reaches the pop-up now under the pointer. It is the trigger's own,
// no click on the pop-up: the pop-up stays open.
TEST(PopUpTriggerPress, TheTriggersOwnPressLetGoLaterLeavesThePopUpOpen) {
    HoldingWindowManager windowManager;
    ASSERT_TRUE(windowManager.holds());
    const std::uint32_t time = windowManager.press(200, 200);
    ASSERT_NE(time, 0u);
    auto menu = Menu::create("Root");
    menu->addItem(MenuItem::create("New", "click"));
    menu->addItem(MenuItem::create("Open", "click"));
    QtMenuPresenter presenter;
    presenter.setTriggerTime([time] { return time; });
    bool shown = false, open = false;
    QTimer replay, look;
    replay.setSingleShot(true);
    look.setSingleShot(true);
    QObject::connect(&replay, &QTimer::timeout, [&] {
        shown = QApplication::activePopupWidget() != nullptr;
        windowManager.replayAndRelease(time);
    });
    QObject::connect(&look, &QTimer::timeout, [&] {
        open = QApplication::activePopupWidget() != nullptr;
        presenter.close();
    });
    replay.start(400);
    look.start(1200);
    presenter.popUp(menu, QPoint(200, 200));
    EXPECT_TRUE(shown);
    EXPECT_TRUE(open);
    QApplication::processEvents();
}

}  // namespace
}  // namespace tarnlow::lnx
