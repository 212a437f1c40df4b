/*
 * Reads menu snapshots on one background thread through the callback given at construction.
 * handOver queues a snapshot; run takes it out, calls read_ without holding the lock, then updates
 * the state that waitUntilIdle and outstanding look at. mutex_ guards the queue, busy_ and
 * stopping_. Once stop has set stopping_ it stays set, so a stopped reader takes no more
 * snapshots.
 */
#include "mirror/CacheReader.h"

#include <optional>

#include "platform/MenuReadScope.h"

namespace tarnlow {

CacheReader::CacheReader(std::function<bool(const CacheSnapshot&)> read) : read_(std::move(read)) {}

CacheReader::~CacheReader() { stop(); }

void CacheReader::handOver(CacheSnapshot snapshot) {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    // A snapshot being read has already left the queue, so an equal one handed over during that
    // read is queued again.
    for (const auto& waiting : queue_)
        if (waiting.applicationName == snapshot.applicationName && waiting.title == snapshot.title &&
            waiting.processIdentifier == snapshot.processIdentifier && waiting.window == snapshot.window)
            return;
    queue_.push_back(std::move(snapshot));
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void CacheReader::waitUntilIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return stopping_ || (queue_.empty() && !busy_); });
}

void CacheReader::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::size_t CacheReader::outstanding() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + (busy_ ? 1 : 0);
}

void CacheReader::run() {
    // The menus of one window's menu bar handed over together are one read of its menus; it
    // ends when the queue runs dry or another window's menus come next.
    std::optional<MenuReadScope> read;
    std::pair<long, std::uint64_t> readOf{0, 0};
    std::unique_lock lock(mutex_);
    while (true) {
        // Ends the scope before sleeping; it would otherwise stay open until the next hand-over.
        if (queue_.empty()) read.reset();
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) break;
        CacheSnapshot snapshot = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        lock.unlock();
        const std::pair<long, std::uint64_t> owner{snapshot.processIdentifier, snapshot.window};
        // With owners (12, 7), (12, 7) and (12, 9) waiting together, the first two share one scope
        // and the third gets its own.
        if (read && owner != readOf) read.reset();
        if (!read) read.emplace();
        readOf = owner;
        const bool answered = read_(snapshot);
        lock.lock();
        busy_ = false;
        // The window is not compared, so waiting menus of the process's other windows go as well.
        if (!answered)
            std::erase_if(queue_, [&](const CacheSnapshot& waiting) {
                return waiting.processIdentifier == snapshot.processIdentifier &&
                       waiting.applicationName == snapshot.applicationName;
            });
        if (queue_.empty()) idle_.notify_all();
    }
    busy_ = false;
    idle_.notify_all();
}

}  // namespace tarnlow
