#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tarnlow::lnx {

class SingleInstanceService;

// One running instance per user session: the first instance holds a name on the session bus,
// a later launch asks it to reopen (show the preferences) and then exits.
// Needs the QApplication to exist.
class SingleInstance {
public:
    static constexpr const char* kObjectPath = "/org/tarnlow/Tarnlow";
    static constexpr const char* kInterface = "org.tarnlow.Tarnlow";

    explicit SingleInstance(std::string serviceName = "org.tarnlow.Tarnlow");
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False: another instance of this session holds the name. Without a session bus there is
    // nothing to hold, and the program runs (true).
    bool claim();
    // True when the running instance answered.
    bool askRunningInstanceToReopen();
    // Runs on the main thread for every reopen request.
    void setReopenHandler(std::function<void()> handler);

    bool isClaimed() const { return claimed_; }

private:
    std::string serviceName_;
    std::unique_ptr<SingleInstanceService> service_;
    std::function<void()> handler_;
    bool claimed_ = false;
};

}  // namespace tarnlow::lnx
