/*
 * Gives each tap a record shared between the handle and this object's list. The handle switches
 * the record on and off and marks it released when destroyed, while the list keeps it so tests can
 * still inspect it. Button presses and system notices are delivered by calling the record's
 * callback directly.
 */
#include "platform/sim/SimEventTaps.h"

namespace tarnlow::sim {

namespace {
class SimEventTap : public EventTap {
public:
    explicit SimEventTap(std::shared_ptr<SimEventTaps::TapRecord> record)
        : record_(std::move(record)) {}
    ~SimEventTap() override {
        record_->enabled = false;
        record_->released = true;
        ++record_->releaseCount;
    }
    void setEnabled(bool enabled) override { record_->enabled = enabled; }
    bool isEnabled() const override { return record_->enabled; }

private:
    std::shared_ptr<SimEventTaps::TapRecord> record_;
};
}  // namespace

std::unique_ptr<EventTap> SimEventTaps::createOtherMouseDownTap(TapOptions options,
                                                                TapCallback callback) {
    if (failCreation) return nullptr;
    // The record starts disabled, so the tap sees no press until setEnabled(true) is called.
    auto record = std::make_shared<TapRecord>();
    record->options = options;
    record->callback = std::move(callback);
    taps_.push_back(record);
    return std::make_unique<SimEventTap>(record);
}

int SimEventTaps::pressButton(std::uint64_t buttonNumber) {
    int seen = 0;
    // Copy: a callback may make or release taps.
    auto taps = taps_;
    for (const auto& tap : taps) {
        // Checked at each tap's turn: one released or disabled by an earlier callback in the same
        // press is skipped and not counted.
        if (tap->released || !tap->enabled) continue;
        ++seen;
        auto callback = tap->callback;
        callback(TapEvent{TapEventType::OtherMouseDown, buttonNumber});
    }
    return seen;
}

void SimEventTaps::disableBySystem(std::size_t tapIndex, TapEventType notice) {
    // Released taps stay in the list, so an index keeps naming the same tap.
    if (tapIndex >= taps_.size()) return;
    auto tap = taps_[tapIndex];
    if (tap->released) return;
    // Disabled before the notice goes out, so a callback that enables the tap again has the last
    // word.
    tap->enabled = false;
    auto callback = tap->callback;
    callback(TapEvent{notice, 0});
}

std::size_t SimEventTaps::liveTapCount() const {
    std::size_t n = 0;
    for (const auto& tap : taps_)
        if (!tap->released) ++n;
    return n;
}

std::size_t SimEventTaps::liveTapCount(TapOptions options) const {
    std::size_t n = 0;
    for (const auto& tap : taps_)
        if (!tap->released && tap->options == options) ++n;
    return n;
}

}  // namespace tarnlow::sim
