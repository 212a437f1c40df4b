#pragma once

#include <array>
#include <chrono>
#include <functional>

#include <QDBusContext>
#include <QObject>
#include <QVariantMap>

#include "platform/linux/qt/SingleInstance.h"

namespace tarnlow {
class Log;
}

namespace tarnlow::lnx {

// The object the running instance offers on the session bus (see SingleInstance).
class SingleInstanceService : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarnlow.Tarnlow")
public:
    using Command = SingleInstance::Command;
    using CallHints = SingleInstance::CallHints;
    using Now = std::function<std::chrono::steady_clock::time_point()>;
    explicit SingleInstanceService(SingleInstance::CommandHandler handler, Now now = {})
        : handler_(std::move(handler)),
          now_(now ? std::move(now) : Now([] { return std::chrono::steady_clock::now(); })) {}

    void setLog(Log* log) { log_ = log; }

    // A command of one kind is done at most once in this time; calls meanwhile are folded
    // into one more, at its end. A held key repeats 25 to 40 times a second and a script
    // faster still, while a person's own presses, however quick, come further apart: a pop-up
    // asked for again soon after the last one closed is done at once.
    static constexpr std::chrono::milliseconds kMinInterval{100};

public Q_SLOTS:
    void Reopen() { take(Command::Reopen, {}); }
    void Popup() { take(Command::Popup, {}); }
    void Preferences() { take(Command::Preferences, {}); }
    void Quit() { take(Command::Quit, {}); }
    void ReopenWithHints(const QVariantMap& hints) { takeHinted(Command::Reopen, hints); }
    void PopupWithHints(const QVariantMap& hints) { takeHinted(Command::Popup, hints); }
    void PreferencesWithHints(const QVariantMap& hints) { takeHinted(Command::Preferences, hints); }
    void QuitWithHints(const QVariantMap& hints) { takeHinted(Command::Quit, hints); }

private:
    struct Kind {
        bool pending = false;  // to be done from the event loop
        bool running = false;  // being done (a pop-up runs until its menu closes)
        std::chrono::steady_clock::time_point lastStart{};
        CallHints hints;       // the latest caller's
    };

    void takeHinted(Command command, const QVariantMap& wire);
    // Answers at once; the handler runs afterwards from the event loop, so a slow handler never
    // keeps the caller waiting. A call while one of its kind waits or runs joins that one.
    void take(Command command, CallHints hints);
    void run(Command command);
    void note(const std::string& message) const;

    SingleInstance::CommandHandler handler_;
    Now now_;
    std::array<Kind, 4> kinds_{};
    Log* log_ = nullptr;
};

}  // namespace tarnlow::lnx
