/*
 * Makes mouse-button taps that only remember whether they are switched on: the options and the
 * callback are dropped, so no press is ever reported.
 */
#include "platform/linux/wayland/SilentEventTaps.h"

namespace tarnlow::lnx {

namespace {

class SilentTap : public EventTap {
public:
    void setEnabled(bool enabled) override { enabled_ = enabled; }
    bool isEnabled() const override { return enabled_; }

private:
    bool enabled_ = false;
};

}  // namespace

std::unique_ptr<EventTap> SilentEventTaps::createOtherMouseDownTap(TapOptions /*options*/, TapCallback /*callback*/) {
    return std::make_unique<SilentTap>();
}

}  // namespace tarnlow::lnx
