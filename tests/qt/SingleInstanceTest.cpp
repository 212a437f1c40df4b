/*
 * Checks over a real session bus that one process holds a name and does the commands other
 * processes send it. Some tests hold the name here and start this same program as a second launch;
 * others start it as a served instance, send it bus calls, and read the commands it did from its
 * standard output and its messages from standard error. The last test leaves the bus out and
 * drives the service object directly with a clock of its own. Each bus test uses its own name, so
 * that one cannot answer for another.
 */
#include "platform/linux/qt/SingleInstance.h"
#include "platform/linux/qt/SingleInstanceService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QVariantMap>

using tarnlow::lnx::SingleInstance;
using tarnlow::lnx::SingleInstanceService;

namespace {

// Runs a second launch of this test program and waits for it, handling events meanwhile so
// that this instance can answer.
int runSecondInstance(const QString& name) {
    // Results from the child are its own exit code; the negative values are this helper's: -1 if
    // it did not start within 5 s, -2 if it had to be killed after 15 s, -3 if it crashed.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--second-instance"), name});
    if (!child.waitForStarted(5000)) return -1;
    QElapsedTimer timer;
    timer.start();
    // The child may be waiting for an answer from this very process, so a single long
    // waitForFinished would leave both waiting. Short turns of 20 ms let the loop answer calls and
    // still notice the child's end.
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

// The name is held in this process and the launches are real child processes, so both the child's
// exit code and the handler's count here are checked.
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
    // (Two of a kind so close together are done a moment apart.)
    QElapsedTimer timer;
    // The second request can follow the first too closely to be done at once, so the count is
    // given up to 2 s to reach 2.
    timer.start();
    while (reopened < 2 && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(reopened, 2);
}

TEST(SingleInstance, TheNameIsFreeAgainWhenTheFirstEnds) {
    {
        // The inner block destroys the holder before the child starts. The expected code 3 is
        // distinct from the 0 of a launch that was answered and from the helper's negative values.
        SingleInstance first("org.tarnlow.Test.Free");
        ASSERT_TRUE(first.claim());
    }
    // Nobody holds it now: the second launch claims it and runs on its own.
    EXPECT_EQ(runSecondInstance(QStringLiteral("org.tarnlow.Test.Free")), 3);
}

// This instance never claims the name, so the bus has no owner to pass the request to, and asking
// has to come back with false.
TEST(SingleInstance, NobodyToAskAnswersFalse) {
    SingleInstance lonely("org.tarnlow.Test.Nobody");
    EXPECT_FALSE(lonely.askRunningInstanceToReopen());
}

namespace {

// A running instance in a process of its own (this test program with --serve-instance), which
// writes the commands it does.
class ServedInstance {
public:
    // Ready means that the process started and also wrote its "ready" line. Tests assert this
    // first, since a call sent earlier could find nobody holding the name.
    explicit ServedInstance(const QString& name) : name_(name) {
        process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve-instance"), name});
        ready_ = process_.waitForStarted(5000) && waitForLine("ready");
    }
    // Once the process has ended its id reads 0, and kill() with 0 would signal this test's whole
    // process group, hence the early return. SIGCONT is sent for a test that ended while the
    // process was stopped.
    ~ServedInstance() {
        if (process_.state() == QProcess::NotRunning) return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGCONT);
        process_.kill();
        process_.waitForFinished();
    }
    bool ready() const { return ready_; }
    pid_t pid() const { return static_cast<pid_t>(process_.processId()); }
    QProcess& process() { return process_; }

    // The commands done so far, after handling what came meanwhile for `ms` milliseconds.
    QStringList commands(int ms = 0) {
        QElapsedTimer timer;
        timer.start();
        // The body runs at least once, so even commands(0) picks up waiting output. The list is
        // cumulative, and callers compare its size before and after a call.
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            process_.waitForReadyRead(10);
            read();
        } while (timer.elapsed() < ms);
        // The pattern drops lines that are exactly "ready" and keeps the rest in the order
        // written.
        return lines_.filter(QRegularExpression(QStringLiteral("^(?!ready$)")));
    }
    // Gives up early if the process ends, since no more lines can come then. The read after the
    // loop collects what was buffered just before that.
    bool waitForLine(const QString& line, int ms = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (!lines_.contains(line) && timer.elapsed() < ms && process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(20);
            read();
        }
        read();
        return lines_.contains(line);
    }
    // Reading standard error empties it, so the text is gathered in errors_ and the whole of it is
    // returned. An assertion can thus call this once for its check and again for its message.
    QString log() { return errors_ += QString::fromUtf8(process_.readAllStandardError()); }

private:
    // Takes complete lines only; a half-written one stays in the buffer until its line end
    // arrives.
    void read() {
        while (process_.canReadLine()) lines_ << QString::fromUtf8(process_.readLine()).trimmed();
    }
    QString name_;
    QProcess process_;
    QStringList lines_;
    QString errors_;
    bool ready_ = false;
};

// Builds the message without sending it, so the same helper serves blocking and asynchronous
// calls.
QDBusMessage call(const QString& name, const QString& method, const QVariantList& arguments = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(name, QString::fromLatin1(SingleInstance::kObjectPath),
                                                    QString::fromLatin1(SingleInstance::kInterface), method);
    m.setArguments(arguments);
    return m;
}

// The System flag brings in entries that are not plain files or folders, such as the sockets and
// pipes that appear among a process's descriptors.
int entries(const std::string& folder) {
    QDir dir(QString::fromStdString(folder));
    return static_cast<int>(dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

}  // namespace

TEST(SingleInstance, ACallIsDoneUnlessItComesAfterItsCallerGaveUp) {
    const QString name = QStringLiteral("org.tarnlow.Test.Hints");
    ServedInstance served(name);
    ASSERT_TRUE(served.ready());
    // Read here but judged in the served process, so the deadline has to come from a clock that
    // both share. With it, now - 1000 has already passed when the call is made.
    const qlonglong now = SingleInstance::monotonicNow();
    struct Case {
        const char* what;
        const char* method;
        QVariantList arguments;
        const char* done;  // the command line the instance writes, or nothing
        // A part of the text expected on standard error, or null to leave the log unchecked. The
        // log is cumulative, so each case needs words that no earlier case causes.
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"a plain call, as older callers make it", "Preferences", {}, "Preferences", nullptr},
        {"in time, with a text hint", "PopupWithHints",
         {QVariantMap{{"deadline", now + 60'000'000}, {"note", "soon"}}}, "Popup soon", nullptr},
        {"no hints at all", "PreferencesWithHints", {QVariantMap{}}, "Preferences", nullptr},
        {"after its deadline", "QuitWithHints", {QVariantMap{{"deadline", now - 1000}}}, nullptr,
         "Quit call came"},
        {"a deadline that is no number", "ReopenWithHints", {QVariantMap{{"deadline", QStringLiteral("soon")}}},
         "Reopen", "deadline (not a number)"},
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = static_cast<int>(served.commands().size());
        const QDBusMessage reply = bus.call(call(name, QString::fromLatin1(c.method), c.arguments), QDBus::Block, 3000);
        EXPECT_EQ(reply.type(), c.done ? QDBusMessage::ReplyMessage : QDBusMessage::ErrorMessage)
            << reply.errorMessage().toStdString();
        // A folded call is done within the shortest time between two of its kind.
        const QStringList after = served.commands(600);
        // A null entry means that the call must be refused: an error reply with the late error's
        // name, and no new line written.
        if (c.done) {
            ASSERT_EQ(after.size(), before + 1);
            EXPECT_EQ(after.last().toStdString(), c.done);
        } else {
            EXPECT_EQ(reply.errorName().toStdString(), SingleInstance::kLateError);
            EXPECT_EQ(after.size(), before);
        }
        if (c.logged) {
            EXPECT_TRUE(served.log().contains(QString::fromLatin1(c.logged))) << served.log().toStdString();
        }
    }
    // The cases include a Quit that came too late; had it been done, the process would be gone.
    EXPECT_EQ(served.process().state(), QProcess::Running);
}

TEST(SingleInstance, ACommandThatFailedForItsCallerIsNotDoneLater) {
    const QString name = QStringLiteral("org.tarnlow.Test.Late");
    ServedInstance served(name);
    ASSERT_TRUE(served.ready());
    // This instance does not claim the name; it serves as the sender to whoever holds it.
    SingleInstance caller(name.toStdString());
    ::kill(served.pid(), SIGSTOP);
    // A stopped process cannot answer, so the 500 ms run out while the call stays queued for it.
    // After SIGCONT it reads a Quit whose caller has already been told of the failure.
    EXPECT_EQ(caller.send(SingleInstance::Command::Quit, {}, 500), SingleInstance::Answer::NoAnswer);
    ::kill(served.pid(), SIGCONT);
    EXPECT_TRUE(served.commands(1000).isEmpty());
    EXPECT_EQ(served.process().state(), QProcess::Running);
    EXPECT_TRUE(served.log().contains(QStringLiteral("after its caller had given up"))) << served.log().toStdString();
    // In time, it is done.
    EXPECT_EQ(caller.send(SingleInstance::Command::Quit), SingleInstance::Answer::Done);
    // The process ending by itself shows that this Quit was carried out, not merely answered.
    EXPECT_TRUE(served.process().waitForFinished(5000));
}

TEST(SingleInstance, AFloodOfCallsIsFoldedAnsweredInTimeAndLeavesNothingBehind) {
    const QString name = QStringLiteral("org.tarnlow.Test.Flood");
    ServedInstance served(name);
    ASSERT_TRUE(served.ready());
    QDBusConnection bus = QDBusConnection::sessionBus();
    // One call goes through before the counts are taken, so that what a first call sets up is not
    // mistaken for something the flood left behind.
    ASSERT_EQ(bus.call(call(name, QStringLiteral("Reopen")), QDBus::Block, 3000).type(), QDBusMessage::ReplyMessage);
    served.commands(400);
    const std::string proc = "/proc/" + std::to_string(served.pid());
    const int threads = entries(proc + "/task"), descriptors = entries(proc + "/fd");

    constexpr int kCalls = 3000;
    QElapsedTimer timer;
    timer.start();
    std::vector<QDBusPendingCall> pending;
    pending.reserve(kCalls);
    // Odd turns send the plain method and even turns the one with hints. Both ask for the same
    // command, so the folding has to work across the two forms.
    for (int i = 0; i < kCalls; ++i)
        pending.push_back(bus.asyncCall(i % 2 ? call(name, QStringLiteral("Reopen"))
                                              : call(name, QStringLiteral("ReopenWithHints"), {QVariantMap{}}),
                                        10000));
    int answered = 0;
    // Folded calls must get a normal reply too, so every one of the 3000 has to finish without an
    // error, not just those that led to a Reopen.
    for (auto& p : pending) {
        p.waitForFinished();
        if (!p.isError()) ++answered;
    }
    const auto elapsed = timer.elapsed();
    EXPECT_EQ(answered, kCalls);
    EXPECT_LT(elapsed, 10000);
    // One more call of the kind at most for each shortest time between two.
    const QStringList done = served.commands(600);
    // The list still holds the Reopen sent before the flood, so 2 means that the flood caused at
    // least one. The upper limit grows with the time taken: were the interval 100 ms, a flood of
    // 1000 ms would allow 3 + 10 = 13.
    EXPECT_GE(done.size(), 2);
    EXPECT_LE(done.size(), 3 + elapsed / SingleInstanceService::kMinInterval.count()) << elapsed << " ms";
    EXPECT_EQ(entries(proc + "/task"), threads);
    EXPECT_EQ(entries(proc + "/fd"), descriptors);
}

TEST(SingleInstance, APopUpAskedForAgainSoonAfterTheLastClosedIsDoneAtOnce) {
    using namespace std::chrono_literals;
    // The service reads this variable through its clock function, so its time moves only when the
    // test adds to it.
    auto now = std::chrono::steady_clock::now();
    int popUps = 0;
    // The handler is needed to construct the service, yet has to call it, so it goes through a
    // pointer that is filled in afterwards.
    SingleInstanceService* service = nullptr;
    bool askAgainWhileOpen = false;
    SingleInstanceService served(
        [&](SingleInstance::Command, const SingleInstance::CallHints&) {
            ++popUps;
            // The pop-up is open until its menu closes: a call meanwhile is this one.
            if (std::exchange(askAgainWhileOpen, false)) service->Popup();
        },
        [&] { return now; });
    service = &served;
    served.Popup();
    // Popup() leaves the work to the event loop, so a pass is needed before the count changes.
    // This first pop-up is also the one from which the first case measures its gap.
    QCoreApplication::processEvents();
    ASSERT_EQ(popUps, 1);

    struct Case {
        const char* what;
        std::chrono::milliseconds sinceLast;
        bool atOnce;
    };
    const std::vector<Case> cases = {
        {"a person's next press, just after the pop-up closed", 150ms, true},
        {"a while later", 5s, true},
        {"a held key's repeat", 40ms, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clock stands still while a case runs, so the gap to the previous pop-up is exactly
        // sinceLast, however slow the machine is.
        now += c.sinceLast;
        const int before = popUps;
        // The handler clears the flag before it calls Popup(), so each case asks again exactly
        // once, from inside the open pop-up.
        askAgainWhileOpen = true;
        QElapsedTimer timer;
        timer.start();
        served.Popup();
        // Done on the event loop's next pass, unless it waits for the rest of the shortest time.
        QCoreApplication::processEvents();
        // The waiting itself runs in real time. That nothing has happened yet is therefore checked
        // only while the rest of the interval is still running; later the pop-up may rightly have
        // been done.
        if (c.atOnce) {
            EXPECT_EQ(popUps, before + 1);
        } else if (timer.elapsed() < (SingleInstanceService::kMinInterval - c.sinceLast).count()) {
            EXPECT_EQ(popUps, before);
        }
        while (popUps == before && timer.elapsed() < 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // More passes give a second pop-up, wrongly queued by the call made while the first was
        // open, the chance to show itself. The count must still have risen by one.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        EXPECT_EQ(popUps, before + 1);
    }
}
