#include "platform/linux/LinuxDesktop.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include "platform/Platform.h"
#include "platform/Translation.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/atspi/ApplicationNames.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/DBusAtspiBackend.h"
#include "platform/linux/atspi/LinuxWorkspace.h"
#include "platform/linux/qt/QtAboutPanel.h"
#include "platform/linux/qt/QtApplication.h"
#include "platform/linux/qt/QtFonts.h"
#include "platform/linux/qt/QtMenuPresenter.h"
#include "platform/linux/qt/QtResources.h"
#include "platform/linux/qt/StatusNotifierWatch.h"
#include "platform/linux/qt/TrayStatusBar.h"
#include "platform/linux/wayland/ActiveFrameQuery.h"
#include "platform/linux/wayland/AtspiFrameEvents.h"
#include "platform/linux/wayland/CompositorProbe.h"
#include "platform/linux/wayland/FrontWindowTracker.h"
#include "platform/linux/wayland/ShortcutRegistrar.h"
#include "platform/linux/wayland/SilentEventTaps.h"
#include "platform/linux/wayland/WaylandEventManager.h"
#if defined(TARNLOW_WAYLAND_OVERLAY)
#include "platform/linux/wayland/overlay/WaylandOverlay.h"
#endif
#include "platform/linux/wayland/shortcuts/DesktopShortcuts.h"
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

bool qtHasWaylandPlatform() {
    QStringList folders = QCoreApplication::libraryPaths();
    folders.append(QLibraryInfo::path(QLibraryInfo::PluginsPath));
    for (const QString& folder : qEnvironmentVariable("QT_PLUGIN_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders.append(folder);
    for (const QString& folder : folders)
        if (QFileInfo::exists(folder + QStringLiteral("/platforms/libqwayland-generic.so"))) return true;
    return false;
}

void say(const std::string& text) { std::fprintf(stderr, "tarnlow: %s\n", text.c_str()); }

// The session Tarnlow runs in, chosen once before Qt starts.
struct SessionChoice {
    bool wayland = false;              // the desktop's services are a Wayland session's
    std::string display;               // the X display, where Qt runs on X11
    long compositorProcess = 0;        // a Wayland session's compositor
    QByteArray qtPlatform;             // what QT_QPA_PLATFORM becomes; empty: as the user set it
    std::vector<std::string> warnings; // for the user and the log
    std::vector<std::string> notes;    // for the log
};

std::optional<std::string> x11Problem(const char* display) {
    if (!display || !*display) return translate("LinuxDesktop", "DISPLAY is not set");
    X11Connection probe(display);
    if (!probe.isOpen()) return withArguments(translate("LinuxDesktop", "cannot open the X display \"%1\""), {display});
    return std::nullopt;
}

// In a Wayland session Qt speaks Wayland itself where its plugin is installed, else it runs on
// Xwayland; a compositor that cannot be reached leaves the X display, if there is one. The
// choice is by what answers, never by the desktop's name.
std::variant<SessionChoice, std::string> chooseSession() {
    SessionChoice choice;
    const char* display = std::getenv("DISPLAY");
    const auto compositor = CompositorProbe::probe();
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    if (compositor.reachable) {
        choice.wayland = true;
        choice.compositorProcess = compositor.processIdentifier;
        const bool qtWayland = qtHasWaylandPlatform();
        if (asked.isEmpty() && qtWayland) {
            // A compositor that takes the connection but not Qt leaves Qt the X display, if any.
            choice.qtPlatform = display && *display ? "wayland;xcb" : "wayland";
        } else if (asked.isEmpty() || asked.startsWith("xcb")) {
            if (auto problem = x11Problem(display)) {
                if (asked.isEmpty())
                    return withArguments(translate("LinuxDesktop", "Qt's Wayland platform is not installed (Debian "
                                                                   "package qt6-wayland), and there is no X display to "
                                                                   "run on instead (%1)"),
                                         {*problem});
                return withArguments(translate("LinuxDesktop", "Qt was asked for X11 (QT_QPA_PLATFORM), but %1"),
                                     {*problem});
            }
            if (asked.isEmpty()) {
                choice.qtPlatform = "xcb";
                choice.warnings.push_back(
                    withArguments(translate("LinuxDesktop", "Qt's Wayland platform is not installed (Debian package "
                                                            "qt6-wayland): running on Xwayland, display %1"),
                                  {display}));
            }
            choice.display = display;
        }
        choice.notes.push_back("Wayland session at " + compositor.socketPath + " (compositor process " +
                               std::to_string(compositor.processIdentifier) + ")");
        return choice;
    }
    if (!compositor.socketPath.empty()) {
        if (auto problem = x11Problem(display))
            return withArguments(translate("LinuxDesktop", "%1, and there is no X display to run on instead (%2)"),
                                 {compositor.problem, *problem});
        choice.warnings.push_back(
            withArguments(translate("LinuxDesktop", "%1: running on the X display %2"), {compositor.problem, display}));
    }
    // Qt and our own X connection must reach the same X server, and both need one.
    if (auto problem = x11Problem(display))
        return withArguments(translate("LinuxDesktop", "no X display and no Wayland compositor to run on (%1, and "
                                                       "WAYLAND_DISPLAY is not set)"),
                             {*problem});
    if (asked.isEmpty()) choice.qtPlatform = "xcb";
    choice.display = display;
    return choice;
}

SessionChoice chosenSession() {
    auto chosen = chooseSession();
    if (auto* problem = std::get_if<std::string>(&chosen)) {
        say(*problem);
        std::exit(1);
    }
    auto choice = std::get<SessionChoice>(std::move(chosen));
    if (!choice.qtPlatform.isEmpty()) qputenv("QT_QPA_PLATFORM", choice.qtPlatform);
    for (const auto& warning : choice.warnings) say(warning);
    return choice;
}

// The services that differ between an X11 and a Wayland session.
class SessionServices {
public:
    virtual ~SessionServices() = default;
    virtual EventManager& eventManager() = 0;
    virtual EventTaps& eventTaps() = 0;
    // The window in front, from any thread.
    virtual std::optional<ActiveWindowInfo> activeWindow() = 0;
    // Where a window is and what it is titled, and a window of a process, from any thread: they
    // tell which of an application's frames is the window in front where the bus does not.
    virtual std::optional<WindowFrame> frameOf(std::uint32_t) { return std::nullopt; }
    virtual std::optional<ActiveWindowInfo> windowOfProcess(long) { return std::nullopt; }
    // Once everything is made: what the session does with the pop-up's presenter.
    virtual void attach(QtMenuPresenter& presenter, AtspiAccessibility& accessibility) = 0;
};

class X11Session : public SessionServices {
public:
    explicit X11Session(const std::string& display)
        : x11(display),
          eventManager_(x11,
                        [this] {
                            auto info = activeWindow_.activeWindow();
                            return info ? ActiveWindowChange{info->processIdentifier, info->window}
                                        : ActiveWindowChange{};
                        }),
          taps_(x11) {
        if (!x11.isOpen()) {
            say(withArguments(translate("LinuxDesktop", "cannot open the X display \"%1\""), {display}));
            std::exit(1);
        }
        // Our X events: when the connection is readable, and before the loop sleeps, since a
        // reply we waited for may have brought events along.
        notifier_ = std::make_unique<QSocketNotifier>(x11.fileDescriptor(), QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                         [this] { x11.processPendingEvents(); });
        QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                         notifier_.get(), [this] { x11.processPendingEvents(); });
    }

    EventManager& eventManager() override { return eventManager_; }
    EventTaps& eventTaps() override { return taps_; }
    std::optional<ActiveWindowInfo> activeWindow() override { return activeWindow_.activeWindow(); }
    std::optional<WindowFrame> frameOf(std::uint32_t window) override { return activeWindow_.frameOf(window); }
    std::optional<ActiveWindowInfo> windowOfProcess(long processIdentifier) override {
        return activeWindow_.windowOfProcess(processIdentifier);
    }
    void attach(QtMenuPresenter& presenter, AtspiAccessibility&) override {
        // The hot key pressed again while a pop-up closes reaches the pop-up's grab, not ours.
        presenter.setUnclaimedKeyPressHandler([this](std::uint8_t keycode, std::uint16_t state) {
            eventManager_.keyPressedElsewhere(keycode, state);
        });
        presenter.setReservedKeyFilter([this](std::uint8_t keycode, std::uint16_t state) {
            return eventManager_.isHotKey(keycode, state);
        });
        presenter.setFrontWindow([this] {
            auto info = activeWindow_.activeWindow();
            return info ? info->window : 0u;
        });
        presenter.setTriggerTime([this] {
            const std::uint32_t key = eventManager_.lastHotKeyTime(), button = taps_.lastPressTime();
            if (!key || !button) return key ? key : button;
            // The later of the two; server times wrap around.
            return std::int32_t(key - button) > 0 ? key : button;
        });
    }

private:
    X11Connection x11;
    ActiveWindow activeWindow_;
    X11EventManager eventManager_;
    XInput2Taps taps_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

class WaylandSession : public SessionServices {
public:
    WaylandSession(const SessionChoice& choice, Log& log, std::function<bool()> popUpShowing)
        : tracker_(FrontWindowTracker::Hooks{
                       [](const std::string& bus) {
                           return DBusAtspiBackend::shared()->processIdentifiers({bus}).front();
                       },
                       std::move(popUpShowing),
                       [this](std::chrono::milliseconds delay) {
                           QTimer::singleShot(delay, Qt::PreciseTimer, &context_, [this] { tracker_.settle(); });
                       },
                       [&log](const std::string& message) { log.log(message); },
                       {}},
                   static_cast<long>(::getpid())),
          events_([this](const FrameEvent& event) { tracker_.heard(event); },
                  [&log](const std::string& message) { log.log(message); }),
          // The desktop's own service for global shortcuts, where one answers; none: no hot key
          // can be had, and the user binds `tarnlow popup` in the desktop's settings.
          shortcuts_(makeShortcutRegistrar(executablePath(nullptr), log)),
          eventManager_(shortcuts_.get(), tracker_, executablePath(nullptr) + " popup"),
          log_(log) {
        // The compositor's own accessible (GNOME Shell's, during Alt+Tab) is no window in front.
        tracker_.ignoreProcess(choice.compositorProcess);
        // The window in front before any event: asked of the frames, at start and whenever the
        // accessibility bus starts anew.
        events_.setConnected([this] { askFrontFrames(); });
        if (events_.start()) askFrontFrames();
    }
    ~WaylandSession() override {
        if (asking_.joinable()) asking_.join();
    }

    EventManager& eventManager() override { return eventManager_; }
    EventTaps& eventTaps() override {
        if (shortcuts_)
            if (EventTaps* buttons = shortcuts_->mouseButtons()) return *buttons;
        return silentTaps_;
    }
    std::optional<ActiveWindowInfo> activeWindow() override { return tracker_.activeWindow(); }
    void attach(QtMenuPresenter& presenter, AtspiAccessibility& accessibility) override {
#if defined(TARNLOW_WAYLAND_OVERLAY)
        // The pop-up shows over an overlay of ours, which also learns where the pointer is.
        overlay_ = WaylandOverlay::create();
        if (!overlay_) {
            log_.log("Qt's Wayland connection cannot be reached: the pop-up opens as an ordinary window");
            return;
        }
        overlay_->setLog([this](const std::string& message) { log_.log(message); });
        // The application in front loses the keyboard to the overlay, and with it states the
        // menus show (GTK's Paste): they are asked for before it maps, and serve until it goes.
        overlay_->setShowingHandler([&accessibility](bool showing) {
            if (showing) accessibility.holdStates();
            else accessibility.releaseStates();
        });
        presenter.setOverlay(overlay_.get());
        overlay_->prepare();
#else
        (void)presenter, (void)accessibility;
        log_.log("built without the Wayland overlay: the pop-up opens as an ordinary window");
#endif
    }

private:
    // Away from the main thread; asked again meanwhile, it asks once more when done.
    void askFrontFrames() {
        {
            std::lock_guard lock(askMutex_);
            if (askRunning_) {
                askAgain_ = true;
                return;
            }
            askRunning_ = true;
        }
        if (asking_.joinable()) asking_.join();
        asking_ = std::thread([this] {
            while (true) {
                auto frames = askActiveFrames(*DBusAtspiBackend::shared(), static_cast<long>(::getpid()));
                QMetaObject::invokeMethod(
                    &context_,
                    [this, frames = std::move(frames)] {
                        for (const auto& frame : frames) events_.knowToplevel(frame);
                        tracker_.seed(frames);
                    },
                    Qt::QueuedConnection);
                std::lock_guard lock(askMutex_);
                if (!askAgain_) {
                    askRunning_ = false;
                    return;
                }
                askAgain_ = false;
            }
        });
    }

    QObject context_;  // the tracker's timers and the start-up answer go with the session
    FrontWindowTracker tracker_;
    AtspiFrameEvents events_;
    std::unique_ptr<ShortcutRegistrar> shortcuts_;
    WaylandEventManager eventManager_;
    SilentEventTaps silentTaps_;
    std::mutex askMutex_;
    bool askRunning_ = false;
    bool askAgain_ = false;
    std::thread asking_;
    Log& log_;
#if defined(TARNLOW_WAYLAND_OVERLAY)
    std::unique_ptr<WaylandOverlay> overlay_;
#endif
};

}  // namespace

struct LinuxDesktop::Services {
    Services(int& argc, char** argv)
        : choice(chosenSession()),
          qapp(argc, argv),
          session(makeSession()),
          // The layer follows the desktop's one active-window tracker.
          accessibility(DBusAtspiBackend::shared(), [this] { return session->activeWindow(); }),
          workspace(accessibility),
          settings(SettingsFile::defaultPath(), log),
          searchHistory(SearchHistoryFile::defaultPath(), log),
          loginItems(AutostartLoginItems::defaultDir(), log),
          // Off X11 only a StatusNotifierItem host shows a tray icon.
          trayHosts(choice.wayland ? std::make_unique<StatusNotifierWatch>() : nullptr),
          statusBar(trayHosts.get(), &log),
          resources(executablePath(argc > 0 ? argv[0] : nullptr)),
          application(presenter),
          platform{accessibility, workspace, log, clock, settings, session->eventManager(),
                   session->eventTaps(), statusBar, resources, loginItems, application, fonts, processControl,
                   preferencesLoader, aboutPanel,
                   executablePath(argc > 0 ? argv[0] : nullptr), static_cast<long>(::getpid()),
                   &searchHistory} {
        // Names as the session's desktop entries give them, as everywhere else: a layer made
        // over a given backend has none of its own.
        accessibility.setApplicationNames(ApplicationNames::ofSession());
        for (const auto& warning : choice.warnings) log.log(warning);
        for (const auto& note : choice.notes) log.log(note + ", Qt platform " + QApplication::platformName().toStdString());
        // Without them the frame in front is told by the bridge's "active" state alone, which
        // lags a switch between two windows of one application: the other window's menus showed.
        accessibility.setWindowFrameSource([this](std::uint32_t window) { return session->frameOf(window); });
        accessibility.setProcessWindowSource([this](long pid) { return session->windowOfProcess(pid); });
        session->attach(presenter, accessibility);
    }

    std::unique_ptr<SessionServices> makeSession() {
        if (choice.wayland)
            return std::make_unique<WaylandSession>(choice, log, [this] { return presenter.isShowing(); });
        return std::make_unique<X11Session>(choice.display);
    }

    SessionChoice choice;
    SyslogLog log;
    QApplication qapp;
    SystemClock clock;
    PosixProcessControl processControl;
    std::unique_ptr<SessionServices> session;
    AtspiAccessibility accessibility;
    LinuxWorkspace workspace;
    SettingsFile settings;
    SearchHistoryFile searchHistory;
    AutostartLoginItems loginItems;
    std::unique_ptr<StatusNotifierWatch> trayHosts;
    TrayStatusBar statusBar;
    QtResources resources;
    QtAboutPanel aboutPanel;
    QtPreferencesWindowLoader preferencesLoader;
    QtMenuPresenter presenter;
    QtApplication application;
    QtFonts fonts;
    Platform platform;
    std::unique_ptr<QSocketNotifier> signalNotifier;
};

std::optional<std::string> LinuxDesktop::sessionProblem() {
    auto choice = chooseSession();
    if (auto* problem = std::get_if<std::string>(&choice)) return *problem;
    return std::nullopt;
}

LinuxDesktop::LinuxDesktop(int& argc, char** argv)
    : services_(std::make_unique<Services>(argc, argv)) {
    auto& s = *services_;
    DBusAtspiBackend::shared()->setLog([&s](const std::string& message) { s.log.log(message); });
    // A background program: closing the preferences or the about panel does not end it.
    QApplication::setQuitOnLastWindowClosed(false);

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
