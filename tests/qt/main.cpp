// The Qt view tests: offscreen, on a private session bus of their own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Log.h"
#include "platform/linux/qt/SingleInstance.h"

namespace {

pid_t busPid = 0;

// Starts a dbus-daemon for this run and points the session bus at it.
bool startPrivateBus() {
    int out[2];
    if (::pipe(out) != 0) return false;
    busPid = ::fork();
    if (busPid == 0) {
        ::dup2(out[1], 1);
        int quiet = ::open("/dev/null", O_WRONLY);
        if (quiet >= 0) ::dup2(quiet, 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address=1",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string address;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(out[0]);
    if (address.empty()) return false;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    return true;
}

void stopPrivateBus() {
    if (busPid > 0) {
        ::kill(busPid, SIGTERM);
        ::waitpid(busPid, nullptr, 0);
        busPid = 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // A second launch, as the single-instance test starts it: exit 0 once the running
    // instance has been asked to reopen, 3 when this one could claim the name itself.
    if (argc >= 3 && std::strcmp(argv[1], "--second-instance") == 0) {
        QApplication app(argc, argv);
        tarnlow::lnx::SingleInstance instance(argv[2]);
        if (instance.claim()) return 3;
        return instance.askRunningInstanceToReopen() ? 0 : 4;
    }
    // A running instance, as the single-instance tests start it: says "ready", then the name
    // of every command it does, each on a line; quits on Quit.
    if (argc >= 3 && std::strcmp(argv[1], "--serve-instance") == 0) {
        QApplication app(argc, argv);
        struct : tarnlow::Log {
            void log(const std::string& message) override { std::fprintf(stderr, "%s\n", message.c_str()); }
        } log;
        tarnlow::lnx::SingleInstance instance(argv[2]);
        instance.setLog(&log);
        instance.setCommandHandler([&](tarnlow::lnx::SingleInstance::Command command,
                                       const tarnlow::lnx::SingleInstance::CallHints& hints) {
            std::printf("%s%s\n", tarnlow::lnx::SingleInstance::methodName(command),
                        hints.text("note").empty() ? "" : (" " + hints.text("note")).c_str());
            std::fflush(stdout);
            if (command == tarnlow::lnx::SingleInstance::Command::Quit) app.quit();
        });
        if (!instance.claim()) return 3;
        std::printf("ready\n");
        std::fflush(stdout);
        return app.exec();
    }
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    bool ownBus = !listing && startPrivateBus();
    int status;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    if (ownBus) stopPrivateBus();
    return status;
}
