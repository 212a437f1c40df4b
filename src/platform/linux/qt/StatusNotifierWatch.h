#pragma once

#include <functional>

#include <QDBusServiceWatcher>
#include <QObject>

namespace tarnlow::lnx {

// Whether a tray that shows StatusNotifierItems runs on the session bus: the watcher service
// (org.kde.StatusNotifierWatcher) is there and a host (the panel or bar that draws the icons)
// has registered with it. Followed as watchers and hosts come and go. Main thread only.
class StatusNotifierWatch : public QObject {
    Q_OBJECT
public:
    StatusNotifierWatch();

    bool hostRegistered() const { return registered_; }
    // Called each time hostRegistered() changes.
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }

private slots:
    void hostsChanged();

private:
    void ask();
    void set(bool registered);

    QDBusServiceWatcher watcher_;
    bool registered_ = false;
    std::function<void()> changed_;
};

}  // namespace tarnlow::lnx
