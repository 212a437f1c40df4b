#include "platform/linux/LinuxDesktop.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/Platform.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/DBusAtspiBackend.h"
#include "platform/linux/atspi/LinuxWorkspace.h"
#include "platform/linux/qt/QtAboutPanel.h"
#include "platform/linux/qt/QtApplication.h"
#include "platform/linux/qt/QtFonts.h"
#include "platform/linux/qt/QtMenuPresenter.h"
#include "platform/linux/qt/QtResources.h"
#include "platform/linux/qt/TrayStatusBar.h"
#include "platform/linux/x11/ActiveWindow.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11EventManager.h"
#include "platform/linux/x11/XInput2Taps.h"
#include "platform/linux/xdg/AutostartLoginItems.h"
#include "platform/linux/xdg/PosixProcessControl.h"
#include "platform/linux/xdg/SearchHistoryFile.h"
#include "platform/linux/xdg/SettingsFile.h"
#include "platform/linux/xdg/SyslogLog.h"
#include "preferences/views/QtPreferencesWindowLoader.h"

namespace tarnlow::lnx {

namespace {

// Both ends of the self-pipe that turns SIGTERM and SIGINT into an event of the loop.
int signalPipe[2] = {-1, -1};

void onSignal(int signalNumber) {
    const char byte = static_cast<char>(signalNumber);
    // Nothing to do if the pipe is full: one byte already waits.
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

std::string executablePath(const char* argv0) {
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) return path.string();
    auto absolute = std::filesystem::absolute(argv0 ? argv0 : "tarnlow", error);
    return error ? std::string(argv0 ? argv0 : "tarnlow") : absolute.string();
}

// Qt and our own X connection must reach the same X server, and both need one.
const char* chooseX11() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
        std::fprintf(stderr, "tarnlow: no X display (DISPLAY is not set); Tarnlow runs in an X11 session\n");
        std::exit(1);
    }
    return display;
}

int& requireDisplay(const X11Connection& connection, const char* display, int& argc) {
    if (!connection.isOpen()) {
        std::fprintf(stderr, "tarnlow: cannot open the X display %s\n", display);
        std::exit(1);
    }
    return argc;
}

}  // namespace

struct LinuxDesktop::Services {
    Services(int& argc, char** argv)
        : display(chooseX11()),
          x11(display),
          qapp(requireDisplay(x11, display, argc), argv),
          eventManager(x11,
                       [this] {
                           auto info = activeWindow.activeWindow();
                           return info ? ActiveWindowChange{info->processIdentifier, info->window}
                                       : ActiveWindowChange{};
                       }),
          taps(x11),
          // The layer follows the desktop's one active-window tracker.
          accessibility(DBusAtspiBackend::shared(), [this] { return activeWindow.activeWindow(); }),
          workspace(accessibility),
          settings(SettingsFile::defaultPath(), log),
          searchHistory(SearchHistoryFile::defaultPath(), log),
          loginItems(AutostartLoginItems::defaultDir(), log),
          resources(executablePath(argc > 0 ? argv[0] : nullptr)),
          application(presenter),
          platform{accessibility, workspace, log, clock, settings, eventManager,
                   taps, statusBar, resources, loginItems, application, fonts, processControl,
                   preferencesLoader, aboutPanel,
                   executablePath(argc > 0 ? argv[0] : nullptr), static_cast<long>(::getpid()),
                   &searchHistory} {}

    const char* display;
    X11Connection x11;
    QApplication qapp;
    SyslogLog log;
    SystemClock clock;
    PosixProcessControl processControl;
    ActiveWindow activeWindow;
    X11EventManager eventManager;
    XInput2Taps taps;
    AtspiAccessibility accessibility;
    LinuxWorkspace workspace;
    SettingsFile settings;
    SearchHistoryFile searchHistory;
    AutostartLoginItems loginItems;
    TrayStatusBar statusBar;
    QtResources resources;
    QtAboutPanel aboutPanel;
    QtPreferencesWindowLoader preferencesLoader;
    QtMenuPresenter presenter;
    QtApplication application;
    QtFonts fonts;
    Platform platform;
    std::unique_ptr<QSocketNotifier> x11Notifier;
    std::unique_ptr<QSocketNotifier> signalNotifier;
};

LinuxDesktop::LinuxDesktop(int& argc, char** argv)
    : services_(std::make_unique<Services>(argc, argv)) {
    auto& s = *services_;
    DBusAtspiBackend::shared()->setLog([&s](const std::string& message) { s.log.log(message); });
    // A background program: closing the preferences or the about panel does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

    // Our X events: when the connection is readable, and before the loop sleeps, since a reply
    // we waited for may have brought events along.
    s.x11Notifier = std::make_unique<QSocketNotifier>(s.x11.fileDescriptor(), QSocketNotifier::Read);
    QObject::connect(s.x11Notifier.get(), &QSocketNotifier::activated, s.x11Notifier.get(),
                     [&s] { s.x11.processPendingEvents(); });
    QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                     s.x11Notifier.get(), [&s] { s.x11.processPendingEvents(); });

    // The hot key pressed again while a pop-up closes reaches the pop-up's grab, not ours.
    s.presenter.setUnclaimedKeyPressHandler([&s](std::uint8_t keycode, std::uint16_t state) {
        s.eventManager.keyPressedElsewhere(keycode, state);
    });

    // SIGTERM and SIGINT quit the way the Quit command does.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
        s.signalNotifier =
            std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(s.signalNotifier.get(), &QSocketNotifier::activated,
                         s.signalNotifier.get(), [&s] {
                             char bytes[16];
                             [[maybe_unused]] auto n = ::read(signalPipe[0], bytes, sizeof bytes);
                             s.application.terminate();
                         });
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
        ::sigaction(SIGINT, &action, nullptr);
    }
}

LinuxDesktop::~LinuxDesktop() {
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    DBusAtspiBackend::shared()->setLog({});
    services_.reset();
    for (int& fd : signalPipe) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

Platform& LinuxDesktop::platform() { return services_->platform; }

int LinuxDesktop::run() {
    auto& s = *services_;
    // Launching finishes inside the loop, so that a quit asked for meanwhile ends the loop.
    QTimer::singleShot(0, &s.qapp, [&s] {
        if (auto* delegate = s.application.delegate()) delegate->applicationWillFinishLaunching();
        if (auto* delegate = s.application.delegate()) delegate->applicationDidFinishLaunching();
    });
    return QApplication::exec();
}

}  // namespace tarnlow::lnx
