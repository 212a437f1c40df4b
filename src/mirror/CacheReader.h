#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Accessibility.h"

namespace tarnlow {

// What a background reader needs of one top-level menu, taken on the main thread at the
// hand-over, so that the reader never touches the root menu.
struct CacheSnapshot {
    std::string applicationName;
    std::string title;
    ElementRef element;
    long processIdentifier = 0;
    std::uint64_t window = 0;  // whose menu bar the root menu was read from
};

// One background thread that reads the handed-over menus one after another, in hand-over
// order. A snapshot equal to one still waiting (same application, title, process and window) is not
// queued twice, so the queue never holds more than one job per menu. When a read reports that
// its process did not answer, the snapshots of that process still waiting are dropped: each
// would only wait out the time limit again.
class CacheReader {
public:
    // `read` answers false when the process did not answer.
    explicit CacheReader(std::function<bool(const CacheSnapshot&)> read);
    ~CacheReader();
    CacheReader(const CacheReader&) = delete;
    CacheReader& operator=(const CacheReader&) = delete;

    // Queues the snapshot; starts the thread on first use.
    void handOver(CacheSnapshot snapshot);
    // Blocks until every snapshot handed over so far has been read.
    void waitUntilIdle();
    // Drops what is still waiting, lets the current read finish, and joins the thread.
    void stop();

    // Snapshots handed over and not yet finished (waiting or being read).
    std::size_t outstanding() const;

private:
    void run();

    std::function<bool(const CacheSnapshot&)> read_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<CacheSnapshot> queue_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace tarnlow
