#pragma once

#include <functional>

#include <QObject>

#include "platform/linux/qt/SingleInstance.h"

namespace tarnlow::lnx {

// The object the running instance offers on the session bus (see SingleInstance).
class SingleInstanceService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarnlow.Tarnlow")
public:
    using Command = SingleInstance::Command;
    explicit SingleInstanceService(std::function<void(Command)> handler)
        : handler_(std::move(handler)) {}

public Q_SLOTS:
    void Reopen() { later(Command::Reopen); }
    void Popup() { later(Command::Popup); }
    void Preferences() { later(Command::Preferences); }
    void Quit() { later(Command::Quit); }

private:
    // Answers at once; the handler runs afterwards from the event loop, so a slow handler (the
    // pop-up runs until its menu closes) never keeps the caller waiting.
    void later(Command command);

    std::function<void(Command)> handler_;
};

}  // namespace tarnlow::lnx
