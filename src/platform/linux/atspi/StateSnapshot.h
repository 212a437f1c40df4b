#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>

#include "platform/linux/atspi/AtspiBackend.h"

namespace tarnlow::lnx {

// Whether each object below a menu bar was usable (enabled and sensitive) at one moment, asked in
// one burst on a thread of its own. It stands in for the application's answers while they are no
// longer the ones the user means: a GTK application disables entries such as Paste and Select All
// when it loses the keyboard, which a Wayland pop-up takes for as long as it shows.
//
// One snapshot is held at a time; taking another or dropping it makes an answer still on its way
// count for nothing. Safe to call from several threads at once.
class StateSnapshot {
public:
    // The most objects one snapshot takes in; those beyond are not in it.
    static constexpr std::size_t kMaxObjects = 20000;

    explicit StateSnapshot(std::shared_ptr<AtspiBackend> backend);
    ~StateSnapshot();
    StateSnapshot(const StateSnapshot&) = delete;
    StateSnapshot& operator=(const StateSnapshot&) = delete;

    // Asks for the states below `bar`; returns at once, before the request has gone out.
    void take(const ObjectRef& bar);
    void drop();
    // Whether the object was usable when the snapshot was taken, waiting up to `wait` for its
    // answer; nothing where no snapshot is held, its answer did not come or said nothing of the
    // object.
    std::optional<bool> usable(const ObjectRef& object, std::chrono::milliseconds wait);

private:
    void loop();

    std::shared_ptr<AtspiBackend> backend_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;      // of the snapshot held or awaited
    std::optional<ObjectRef> asked_;    // the bar whose states the thread is to ask for next
    bool awaited_ = false;              // the answer for generation_ has not come yet
    bool held_ = false;
    bool stopping_ = false;
    std::unordered_set<ObjectRef, ObjectRefHash> below_;   // every object the answer told of
    std::unordered_set<ObjectRef, ObjectRefHash> usable_;
    std::thread thread_;  // made with the first snapshot
};

}  // namespace tarnlow::lnx
