#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/EventTaps.h"

namespace tarnlow::sim {

// Event taps in memory: tests press mouse buttons and let the system disable a tap.
class SimEventTaps : public EventTaps {
public:
    struct TapRecord {
        TapOptions options = TapOptions::ListenOnly;
        TapCallback callback;
        bool enabled = false;
        bool released = false;
        int releaseCount = 0;
    };

    std::unique_ptr<EventTap> createOtherMouseDownTap(TapOptions options,
                                                      TapCallback callback) override;

    // An other-mouse-down press: every live, enabled tap sees it. Returns how many saw it.
    int pressButton(std::uint64_t buttonNumber);
    // The system disables a live tap and sends it the notice.
    void disableBySystem(std::size_t tapIndex,
                         TapEventType notice = TapEventType::TapDisabledByTimeout);

    // Every tap ever made, in order of creation.
    const std::vector<std::shared_ptr<TapRecord>>& taps() const { return taps_; }
    std::size_t liveTapCount() const;
    std::size_t liveTapCount(TapOptions options) const;

    bool watchesMouseButtons() const override { return watches; }
    void setTriggerButton(std::uint64_t buttonNumber) override { triggerButtons.push_back(buttonNumber); }

    // When set, no tap can be made.
    bool failCreation = false;
    // Cleared: a desktop that lets no program watch a mouse button.
    bool watches = true;
    // Every button the trigger was told it acts on, in order.
    std::vector<std::uint64_t> triggerButtons;

private:
    std::vector<std::shared_ptr<TapRecord>> taps_;
};

}  // namespace tarnlow::sim
