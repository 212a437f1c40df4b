#include "platform/linux/wayland/FrontWindowTracker.h"

#include <algorithm>
#include <utility>

namespace tarnlow::lnx {

namespace {

// Bus names are never given twice, but a long run meets many: what is kept of them is bounded.
constexpr std::size_t kKeptBuses = 512;
constexpr std::size_t kKeptFrames = 4096;
constexpr std::size_t kActiveFrames = 64;

std::string describe(const ObjectRef& frame) { return frame.bus + frame.path; }

}  // namespace

FrontWindowTracker::FrontWindowTracker(Hooks hooks, long ownProcess)
    : hooks_(std::move(hooks)), ownProcess_(ownProcess) {
    if (!hooks_.now) hooks_.now = [] { return std::chrono::steady_clock::now(); };
}

void FrontWindowTracker::ignoreProcess(long processIdentifier) {
    if (processIdentifier > 0) ignored_.insert(processIdentifier);
}

void FrontWindowTracker::setChanged(std::function<void(const ActiveWindowChange&)> changed) {
    changed_ = std::move(changed);
}

void FrontWindowTracker::heard(const FrameEvent& event) {
    switch (event.kind) {
        case FrameEvent::Kind::Activated:
            active_[event.frame] = ++sequence_;
            // Frames that never let go (an application that quit without saying so, or one
            // that claims many): the ones activated longest ago are forgotten.
            if (active_.size() > kActiveFrames)
                active_.erase(std::min_element(active_.begin(), active_.end(), [](const auto& a, const auto& b) {
                    return a.second < b.second;
                }));
            // A frame of ours that activates while the pop-up shows is the pop-up's, also when
            // the burst settles after the pop-up has gone.
            if (hooks_.overlayShowing && hooks_.overlayShowing() && processOf(event.frame.bus) == ownProcess_) {
                if (popUpFrames_.size() >= kKeptFrames) popUpFrames_.clear();
                popUpFrames_.insert(event.frame);
            }
            break;
        case FrameEvent::Kind::Deactivated:
            active_.erase(event.frame);
            break;
        case FrameEvent::Kind::Destroyed:
            active_.erase(event.frame);
            popUpFrames_.erase(event.frame);
            // A window made later at the same path is another window.
            numbers_.erase(event.frame);
            break;
        case FrameEvent::Kind::AppGone:
            std::erase_if(active_, [&](const auto& e) { return e.first.bus == event.frame.bus; });
            std::erase_if(told_, [&](const auto& e) { return e.first.bus == event.frame.bus; });
            std::erase_if(popUpFrames_, [&](const ObjectRef& f) { return f.bus == event.frame.bus; });
            std::erase_if(numbers_, [&](const auto& e) { return e.first.bus == event.frame.bus; });
            processes_.erase(event.frame.bus);
            break;
    }
    if (event.kind != FrameEvent::Kind::AppGone) {
        if (told_.size() >= kKeptFrames) told_.clear();
        told_[event.frame] = event.kind == FrameEvent::Kind::Activated;
    }
    // One decision per burst, a moment after its first event.
    if (!pending_) {
        pending_ = true;
        burstSettles_ = hooks_.now() + kSettle;
        wake(kSettle);
    }
}

void FrontWindowTracker::seed(const std::vector<ObjectRef>& activeFrames) {
    // Activated before every event heard (those count from 1 on): the question was asked before
    // they came.
    for (const auto& frame : activeFrames)
        if (!told_.count(frame)) active_.emplace(frame, 0);
    settle();
}

long FrontWindowTracker::processOf(const std::string& bus) {
    if (auto it = processes_.find(bus); it != processes_.end()) return it->second;
    const long process = hooks_.processOf ? hooks_.processOf(bus) : 0;
    if (processes_.size() >= kKeptBuses) processes_.clear();
    // A bus that could not be told is asked again next time.
    if (process > 0) processes_[bus] = process;
    return process;
}

bool FrontWindowTracker::counts(const ObjectRef& frame, long process, bool overlay) const {
    if (process > 0 && ignored_.count(process)) return false;
    if (popUpFrames_.count(frame)) return false;
    // While the pop-up is shown, the program's own frames are the pop-up's; else they are its
    // preferences or about panel, which count as the program in front.
    if (overlay && process == ownProcess_) return false;
    return true;
}

std::uint32_t FrontWindowTracker::numberOf(const ObjectRef& frame) {
    if (auto it = numbers_.find(frame); it != numbers_.end()) return it->second;
    if (numbers_.size() >= kKeptFrames) numbers_.clear();
    const std::uint32_t number = nextNumber_++;
    if (nextNumber_ == 0) nextNumber_ = 1;
    numbers_[frame] = number;
    return number;
}

void FrontWindowTracker::settle() {
    // Another wake (the end of a vacancy) that comes within a burst leaves it to its own, and
    // the burst is settled when it is due whoever woke first.
    if (const auto now = hooks_.now(); pending_ && now < burstSettles_) {
        wake(std::chrono::ceil<std::chrono::milliseconds>(burstSettles_ - now));
        return;
    }
    pending_ = false;
    const bool overlay = hooks_.overlayShowing && hooks_.overlayShowing();
    const ObjectRef* best = nullptr;
    std::uint64_t bestOrder = 0;
    long bestProcess = 0;
    bool passedOver = false;  // an active frame that does not count (the shell's, the pop-up's)
    for (const auto& [frame, order] : active_) {
        const long process = processOf(frame.bus);
        if (!counts(frame, process, overlay)) {
            passedOver = true;
            continue;
        }
        if (!best || order > bestOrder) {
            best = &frame;
            bestOrder = order;
            bestProcess = process;
        }
    }

    std::optional<Front> next;
    {
        std::lock_guard lock(mutex_);
        next = front_;
    }
    if (best) {
        vacantSince_.reset();
        next = Front{*best, bestProcess, numberOf(*best)};
    } else if (passedOver || overlay || !next) {
        // The shell or the pop-up has the focus for a moment: the window under it stays in front.
        vacantSince_.reset();
    } else {
        const auto now = hooks_.now();
        if (!vacantSince_) {
            vacantSince_ = now;
            wake(kVacancy);
            return;
        }
        if (now - *vacantSince_ < kVacancy) {
            wake(std::chrono::duration_cast<std::chrono::milliseconds>(kVacancy - (now - *vacantSince_)) +
                 std::chrono::milliseconds(1));
            return;
        }
        vacantSince_.reset();
        next.reset();
    }

    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        const bool same = next.has_value() == front_.has_value() &&
                          (!next || (next->frame == front_->frame && next->window == front_->window &&
                                    next->processIdentifier == front_->processIdentifier));
        if (!same) {
            front_ = next;
            changed = true;
        }
    }
    if (!changed) return;
    if (next)
        say("front window: process " + std::to_string(next->processIdentifier) + ", frame " + describe(next->frame) +
            " (window " + std::to_string(next->window) + ")");
    else
        say("front window: none");
    if (changed_) changed_(next ? ActiveWindowChange{next->processIdentifier, next->window} : ActiveWindowChange{});
}

std::optional<ActiveWindowInfo> FrontWindowTracker::activeWindow() const {
    std::lock_guard lock(mutex_);
    if (!front_) return std::nullopt;
    ActiveWindowInfo info;
    info.window = front_->window;
    info.processIdentifier = front_->processIdentifier;
    info.frame = front_->frame;
    return info;
}

void FrontWindowTracker::say(const std::string& message) const {
    if (hooks_.log) hooks_.log(message);
}

void FrontWindowTracker::wake(std::chrono::milliseconds delay) {
    if (hooks_.settleAfter) hooks_.settleAfter(delay);
}

}  // namespace tarnlow::lnx
