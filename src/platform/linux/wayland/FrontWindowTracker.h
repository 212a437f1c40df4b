#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/EventManager.h"
#include "platform/linux/atspi/AtspiNode.h"
#include "platform/linux/wayland/FrameEvent.h"
#include "platform/linux/x11/ActiveWindow.h"

namespace tarnlow::lnx {

// The window in front, where no display names it (a Wayland session): followed through the
// frames' activations on the accessibility bus.
//
// Toolkits tell a change of focus in bursts, and not always in order: Qt 6.4 sends activate,
// active, deactivate, inactive within a millisecond when it loses the focus, and two
// activations when it gains it. So events are only recorded as they come; the front is decided
// once the burst has settled (kSettle after its first event): the frame activated last among
// those still active. Frames are left out where they are the compositor's own (GNOME Shell's
// accessible turns active during Alt+Tab) or, while it is shown, the program's own pop-up:
// while only such frames are active, the last real front window stays in front. With nothing
// active at all, the front is given up only after kVacancy, as a switch often deactivates one
// frame a little before it activates the next.
//
// The owner calls heard() and settle() on one thread (the main thread); activeWindow() may be
// called from any thread.
class FrontWindowTracker {
public:
    static constexpr std::chrono::milliseconds kSettle{6};
    static constexpr std::chrono::milliseconds kVacancy{150};

    struct Hooks {
        // The process behind an application's bus name; 0 where it cannot be told.
        std::function<long(const std::string& bus)> processOf;
        // Whether the program's own pop-up is shown now.
        std::function<bool()> overlayShowing;
        // Asks for one call of settle() after the delay.
        std::function<void(std::chrono::milliseconds)> settleAfter;
        // Where the tracker says what it decided.
        std::function<void(const std::string&)> log;
        std::function<std::chrono::steady_clock::time_point()> now;
    };

    FrontWindowTracker(Hooks hooks, long ownProcess);
    FrontWindowTracker(const FrontWindowTracker&) = delete;
    FrontWindowTracker& operator=(const FrontWindowTracker&) = delete;

    // Processes whose frames never count as the front window (the compositor's).
    void ignoreProcess(long processIdentifier);

    // Called with each change of the window in front, after settle() decided it.
    void setChanged(std::function<void(const ActiveWindowChange&)> changed);

    void heard(const FrameEvent& event);
    // The frames found active when asked (at start): they count as activated before any event
    // heard so far, and a frame an event told about keeps what the event told.
    void seed(const std::vector<ObjectRef>& activeFrames);
    // Decides the front window from what was heard; within a burst, only once it has settled.
    void settle();

    // The window in front and its process, as the X11 watch reports them; nothing when no
    // window is in front. Its number is the tracker's own, one per frame for the whole run.
    std::optional<ActiveWindowInfo> activeWindow() const;

private:
    struct Front {
        ObjectRef frame;
        long processIdentifier = 0;
        std::uint32_t window = 0;
    };
    long processOf(const std::string& bus);
    bool counts(const ObjectRef& frame, long process, bool overlay) const;
    std::uint32_t numberOf(const ObjectRef& frame);
    void say(const std::string& message) const;
    void wake(std::chrono::milliseconds delay);

    Hooks hooks_;
    const long ownProcess_;
    std::set<long> ignored_;
    std::function<void(const ActiveWindowChange&)> changed_;

    // The frames active now, by the order of their last activation.
    std::unordered_map<ObjectRef, std::uint64_t, ObjectRefHash> active_;
    std::uint64_t sequence_ = 0;
    // Our own frames that activated while the pop-up showed: the pop-up's.
    std::unordered_set<ObjectRef, ObjectRefHash> popUpFrames_;
    // Frames an event told about: a seed does not override them.
    std::unordered_map<ObjectRef, bool, ObjectRefHash> told_;
    std::unordered_map<std::string, long> processes_;
    std::unordered_map<ObjectRef, std::uint32_t, ObjectRefHash> numbers_;
    std::uint32_t nextNumber_ = 1;
    bool pending_ = false;  // a burst waits to settle, at burstSettles_
    std::chrono::steady_clock::time_point burstSettles_{};
    std::optional<std::chrono::steady_clock::time_point> vacantSince_;

    mutable std::mutex mutex_;  // guards front_
    std::optional<Front> front_;
};

}  // namespace tarnlow::lnx
