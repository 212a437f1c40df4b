#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QFont>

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
    EXPECT_EQ(fonts.menuBarFontOfSize(-3).pointSize, 0);
    const Font bold = fonts.boldFontOf(fonts.menuBarFontOfSize(11));
    EXPECT_TRUE(bold.bold);
    EXPECT_EQ(bold.pointSize, 11);
    EXPECT_EQ(bold.family, standard.family);
}

TEST(SyslogLog, EchoesToStandardErrorOnlyWhenAsked) {
    ::unsetenv("TARNLOW_LOG_STDERR");
    {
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

TEST(SystemClock, SleepingTakesAtLeastTheTime) {
    SystemClock clock;
    const auto start = clock.now();
    clock.sleepFor(Clock::Duration(0.02));
    clock.sleepFor(Clock::Duration(-1));  // nothing to wait for
    EXPECT_GE((clock.now() - start).count(), 0.02);
}

}  // namespace
}  // namespace tarnlow::lnx
