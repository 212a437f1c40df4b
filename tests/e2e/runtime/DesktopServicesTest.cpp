/*
 * Checks three small desktop services against the running Qt application: menu fonts, the log's
 * echo to standard error and timers driven by the event loop. The font and log tests call the
 * service and look at its result at once. The timer test instead starts its timers first, then
 * runs a Qt event loop and reads afterwards what the callbacks recorded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEventLoop>
#include <QFont>
#include <QTimer>

#include "platform/linux/SystemClock.h"
#include "platform/linux/qt/QtFonts.h"
#include "platform/linux/xdg/SyslogLog.h"

namespace tarnlow::lnx {
namespace {

TEST(QtFonts, TheDesktopsMenuFontAtTheAskedSize) {
    QtFonts fonts;
    const QString family = QApplication::font("QMenu").family();
    const Font standard = fonts.menuBarFontOfSize(0);
    EXPECT_EQ(QString::fromStdString(standard.family), family);
    EXPECT_EQ(standard.pointSize, 0);  // the desktop's own size, whatever it is when shown
    EXPECT_FALSE(standard.bold);
    EXPECT_EQ(fonts.menuBarFontOfSize(11).pointSize, 11);
    // A negative size ends as 0, the same as asking for no size of its own.
    EXPECT_EQ(fonts.menuBarFontOfSize(-3).pointSize, 0);
    const Font bold = fonts.boldFontOf(fonts.menuBarFontOfSize(11));
    EXPECT_TRUE(bold.bold);
    EXPECT_EQ(bold.pointSize, 11);
    EXPECT_EQ(bold.family, standard.family);
}

TEST(SyslogLog, EchoesToStandardErrorOnlyWhenAsked) {
    ::unsetenv("TARNLOW_LOG_STDERR");
    {
        // The variable is changed before each log object is built, so the test holds whether it is
        // read at construction or at each call.
        SyslogLog quiet;
        testing::internal::CaptureStderr();
        quiet.log("Successfully created Accessibility object.");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    ::setenv("TARNLOW_LOG_STDERR", "1", 1);
    SyslogLog echoing;
    testing::internal::CaptureStderr();
    echoing.log("100% of %s and %n are text");  // never a format
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarnlow: 100% of %s and %n are text\n");
    ::unsetenv("TARNLOW_LOG_STDERR");
}

TEST(SystemClock, TimersFireFromTheLoopInTheirOrderAndNeverEarly) {
    SystemClock clock;
    const auto start = clock.now();
    std::vector<std::pair<int, double>> fired;
    auto late = clock.startTimer(Clock::Duration(0.05), [&] { fired.emplace_back(2, (clock.now() - start).count()); });
    auto cancelled = clock.startTimer(Clock::Duration(0.01), [&] { fired.emplace_back(9, 0); });
    // Declared before the timer starts because the callback captures this handle by reference.
    std::unique_ptr<Timer> self;
    // A timer that ends its own handle while firing.
    self = clock.startTimer(Clock::Duration(0.02), [&] {
        // This destroys the timer while its callback runs, and the next line still uses the
        // captures, so the callback must outlive its handle.
        self.reset();
        fired.emplace_back(1, (clock.now() - start).count());
    });
    auto now = clock.startTimer(Clock::Duration(-1), [&] { fired.emplace_back(0, 0); });
    EXPECT_TRUE(fired.empty());  // never from inside the call
    cancelled.reset();
    QEventLoop loop;
    // 300 ms leaves ample room after the latest timer, due at 50 ms.
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].first, 0);
    EXPECT_EQ(fired[1].first, 1);
    EXPECT_GE(fired[1].second, 0.02);
    EXPECT_EQ(fired[2].first, 2);
    EXPECT_GE(fired[2].second, 0.05);
}

}  // namespace
}  // namespace tarnlow::lnx
