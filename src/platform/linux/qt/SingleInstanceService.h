#pragma once

#include <functional>

#include <QObject>

namespace tarnlow::lnx {

// The object the running instance offers on the session bus; a later launch calls Reopen.
class SingleInstanceService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.tarnlow.Tarnlow")
public:
    explicit SingleInstanceService(std::function<void()> reopen) : reopen_(std::move(reopen)) {}

public Q_SLOTS:
    // Answers at once; the handler runs afterwards from the event loop, so a slow handler
    // never keeps the caller waiting.
    void Reopen();

private:
    std::function<void()> reopen_;
};

}  // namespace tarnlow::lnx
