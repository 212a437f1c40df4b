#include "platform/linux/qt/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QProcess>

using tarnlow::lnx::SingleInstance;

namespace {

// Runs a second launch of this test program and waits for it, handling events meanwhile so
// that this instance can answer.
int runSecondInstance(const QString& name) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--second-instance"), name});
    if (!child.waitForStarted(5000)) return -1;
    QElapsedTimer timer;
    timer.start();
    while (child.state() != QProcess::NotRunning && timer.elapsed() < 15000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        child.waitForFinished(20);
    }
    if (child.state() != QProcess::NotRunning) {
        child.kill();
        child.waitForFinished();
        return -2;
    }
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -3;
}

}  // namespace

TEST(SingleInstance, SecondLaunchAsksTheFirstToReopenAndExitsWithZero) {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the tests start a private bus";
    SingleInstance first("org.tarnlow.Test.Reopen");
    int reopened = 0;
    first.setReopenHandler([&] { ++reopened; });
    ASSERT_TRUE(first.claim());
    EXPECT_TRUE(first.isClaimed());

    EXPECT_EQ(runSecondInstance(QStringLiteral("org.tarnlow.Test.Reopen")), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(runSecondInstance(QStringLiteral("org.tarnlow.Test.Reopen")), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(reopened, 2);
}

TEST(SingleInstance, TheNameIsFreeAgainWhenTheFirstEnds) {
    {
        SingleInstance first("org.tarnlow.Test.Free");
        ASSERT_TRUE(first.claim());
    }
    // Nobody holds it now: the second launch claims it and runs on its own.
    EXPECT_EQ(runSecondInstance(QStringLiteral("org.tarnlow.Test.Free")), 3);
}

TEST(SingleInstance, NobodyToAskAnswersFalse) {
    SingleInstance lonely("org.tarnlow.Test.Nobody");
    EXPECT_FALSE(lonely.askRunningInstanceToReopen());
}
