#include "platform/linux/atspi/StateSnapshot.h"

#include <utility>
#include <vector>

namespace tarnlow::lnx {

namespace {

constexpr std::uint64_t kUsable = atspiState::bit(atspiState::kEnabled) | atspiState::bit(atspiState::kSensitive);

}  // namespace

StateSnapshot::StateSnapshot(std::shared_ptr<AtspiBackend> backend) : backend_(std::move(backend)) {}

StateSnapshot::~StateSnapshot() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // A request under way ends by its time limit.
    if (thread_.joinable()) thread_.join();
}

void StateSnapshot::take(const ObjectRef& bar) {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        asked_ = bar;
        awaited_ = true;
        held_ = false;
        below_.clear();
        usable_.clear();
        if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
    }
    changed_.notify_all();
}

void StateSnapshot::drop() {
    {
        std::lock_guard lock(mutex_);
        ++generation_;
        asked_.reset();
        awaited_ = false;
        held_ = false;
        below_.clear();
        usable_.clear();
    }
    changed_.notify_all();
}

std::optional<bool> StateSnapshot::usable(const ObjectRef& object, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    if (awaited_) changed_.wait_for(lock, wait, [this] { return !awaited_; });
    if (!held_ || !below_.count(object)) return std::nullopt;
    return usable_.count(object) > 0;
}

void StateSnapshot::loop() {
    std::unique_lock lock(mutex_);
    while (true) {
        changed_.wait(lock, [this] { return stopping_ || asked_; });
        if (stopping_) return;
        const ObjectRef bar = *std::exchange(asked_, std::nullopt);
        const std::uint64_t generation = generation_;
        lock.unlock();
        // Everything below the bar, and what of it is usable: the second a part of the first, in
        // the same order, so that a cut leaves no object of the first unanswered by the second.
        const std::vector<AtspiBackend::MatchRule> rules{{{}, 0}, {{}, kUsable}};
        auto answer = backend_->matchDescendants(bar, rules, kMaxObjects);
        lock.lock();
        if (generation != generation_) continue;
        awaited_ = false;
        if (answer.matchError == AXError::Success && answer.matches.size() == rules.size()) {
            below_.insert(answer.matches[0].begin(), answer.matches[0].end());
            usable_.insert(answer.matches[1].begin(), answer.matches[1].end());
            held_ = true;
        }
        changed_.notify_all();
    }
}

}  // namespace tarnlow::lnx
