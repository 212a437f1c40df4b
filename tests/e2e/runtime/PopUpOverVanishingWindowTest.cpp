#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include <QApplication>
#include <QPoint>
#include <QTimer>

#include <xcb/xcb.h>

#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/linux/qt/QtMenuPresenter.h"

namespace tarnlow::lnx {
namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// A window of another X client (the application in front, or a window within it), holding the
// input focus.
class ForeignWindow {
public:
    explicit ForeignWindow(xcb_window_t parent = XCB_NONE) : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_)) return;
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        const std::uint32_t values[] = {1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, parent ? parent : screen->root, 50, 50,
                          400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, window_);
        xcb_flush(c_);
    }
    ~ForeignWindow() { xcb_disconnect(c_); }
    xcb_window_t id() const { return window_; }

    // Waits until the window is shown and has the focus.
    bool focus() {
        return until([this] {
            Reply<xcb_get_window_attributes_reply_t> a(
                xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window_), nullptr),
                &std::free);
            if (!a || a->map_state != XCB_MAP_STATE_VIEWABLE) return false;
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
            Reply<xcb_get_input_focus_reply_t> f(
                xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr), &std::free);
            return f && f->focus == window_;
        });
    }
    void destroy() {
        xcb_destroy_window(c_, window_);
        xcb_flush(c_);
    }
    void unmap() {
        xcb_unmap_window(c_, window_);
        xcb_flush(c_);
    }
    // Whether another client holds the keyboard.
    bool keyboardIsTaken() {
        Reply<xcb_grab_keyboard_reply_t> grab(
            xcb_grab_keyboard_reply(c_,
                                    xcb_grab_keyboard(c_, 0, window_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                                      XCB_GRAB_MODE_ASYNC),
                                    nullptr),
            &std::free);
        if (grab && grab->status == XCB_GRAB_STATUS_SUCCESS) xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        return grab && grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
    }

private:
    static bool until(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
};

// The application in front quits (or hides its window) while its menus are popped up: the
// pop-up closes by itself instead of staying on the screen deaf to every key, with the hot
// key ignored because a pop-up is still open. So it does whether the window in front is known
// or only focused.
TEST(PopUpOverVanishingWindow, ClosesWhenTheWindowInFrontGoes) {
    const struct {
        const char* what;
        void (ForeignWindow::*end)();
    } cases[] = {{"destroyed", &ForeignWindow::destroy}, {"unmapped", &ForeignWindow::unmap}};
    for (const auto& c : cases) {
        for (const bool known : {false, true}) {
            ForeignWindow application;
            ASSERT_TRUE(application.focus()) << c.what;
            auto menu = Menu::create("Root");
            menu->addItem(MenuItem::create("New", "click"));
            QtMenuPresenter presenter;
            if (known) presenter.setFrontWindow([&] { return application.id(); });
            bool shown = false;
            bool stuck = false;
            // Timers of this case only: they go with it.
            QTimer vanish, fallback;
            vanish.setSingleShot(true);
            fallback.setSingleShot(true);
            QObject::connect(&vanish, &QTimer::timeout, [&] {
                shown = QApplication::activePopupWidget() != nullptr;
                (application.*c.end)();
            });
            QObject::connect(&fallback, &QTimer::timeout, [&] {
                stuck = true;
                presenter.close();
            });
            vanish.start(500);
            fallback.start(10000);  // far beyond any wait of the pop-up's own
            presenter.popUp(menu, QPoint(200, 200));
            EXPECT_TRUE(shown) << c.what << " known " << known;
            EXPECT_FALSE(stuck) << c.what << " known " << known;
            QApplication::processEvents();
        }
    }
}

// The input focus is on a window that goes as the pop-up opens, while the window in front
// stays: the frame of a window that is closing or the window manager's own window while it
// switches, or a window within the one in front. The pop-up stays open, and the keyboard with
// it, until it is closed.
TEST(PopUpOverVanishingWindow, StaysWhenOnlyTheFocusedWindowGoes) {
    for (const bool within : {false, true}) {
        ForeignWindow application;
        ForeignWindow focused(within ? application.id() : XCB_NONE);
        ASSERT_TRUE(application.focus()) << within;
        ASSERT_TRUE(focused.focus()) << within;
        auto menu = Menu::create("Root");
        menu->addItem(MenuItem::create("New", "click"));
        QtMenuPresenter presenter;
        presenter.setFrontWindow([&] { return application.id(); });
        bool shown = false, open = false, keyboard = false;
        QTimer vanish, look;
        vanish.setSingleShot(true);
        look.setSingleShot(true);
        QObject::connect(&vanish, &QTimer::timeout, [&] {
            shown = QApplication::activePopupWidget() != nullptr;
            focused.unmap();
        });
        // Several of the grab's looks at its window later.
        QObject::connect(&look, &QTimer::timeout, [&] {
            open = QApplication::activePopupWidget() != nullptr;
            keyboard = application.keyboardIsTaken();
            presenter.close();
        });
        vanish.start(500);
        look.start(1200);
        presenter.popUp(menu, QPoint(200, 200));
        EXPECT_TRUE(shown) << within;
        EXPECT_TRUE(open) << within;
        EXPECT_TRUE(keyboard) << within;
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace tarnlow::lnx
