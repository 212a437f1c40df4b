#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/EventTaps.h"
#include "platform/linux/wayland/ShortcutRegistrar.h"
#include "platform/linux/wayland/shortcuts/KeyNotation.h"
#include "platform/linux/wayland/shortcuts/PressQueue.h"
#include "platform/linux/wayland/shortcuts/SwayIpc.h"

class QSocketNotifier;

namespace tarnlow {
class Log;
}

namespace tarnlow::lnx {

// sway's bindings over its IPC socket: `bindsym COMBINATION nop NAME`, whose press comes as a
// binding event on a subscribed connection. A reload of sway's config drops every binding made
// over IPC, so they are made again after it. A mouse button is bound the same way
// (`bindsym --whole-window buttonN`); sway then takes that button's presses from the
// applications.
class SwayShortcuts : public ShortcutRegistrar, private EventTaps {
public:
    SwayShortcuts(const std::string& socketPath, Log& log);
    ~SwayShortcuts() override;
    SwayShortcuts(const SwayShortcuts&) = delete;
    SwayShortcuts& operator=(const SwayShortcuts&) = delete;

    // Both connections answer.
    bool isConnected() const;

    std::string desktopName() const override { return "sway"; }
    std::unique_ptr<EventHandle> bindHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                            std::function<void()> pressed) override;
    EventTaps* mouseButtons() override { return this; }

    // Reads what the event connection has and acts on it (the event loop calls it when the
    // socket is readable).
    void readEvents();

    // The combinations sway's own config binds (bindsym at the top level), with its `set`
    // variables put in.
    static std::vector<ParsedCombination> configBindings(const std::string& config);

private:
    struct Binding {
        std::string trigger;  // what follows bindsym: "Alt+z", "--whole-window button2"
        std::string name;     // the nop's argument
        std::function<void()> pressed;
    };
    class Tap;

    // EventTaps.
    std::unique_ptr<EventTap> createOtherMouseDownTap(TapOptions options, TapCallback callback) override;
    void setTriggerButton(std::uint64_t buttonNumber) override;
    bool watchesMouseButtons() const override { return true; }

    bool bind(const Binding& binding);
    void unbind(const Binding& binding);
    std::uint64_t add(Binding binding);
    std::unique_ptr<EventHandle> handleFor(std::uint64_t number);
    void release(std::uint64_t number);
    bool takenByConfig(const std::string& combination);
    std::optional<std::string> runCommand(const std::string& command);
    void onEvent(const SwayIpc::Message& message);
    void pressedNamed(const std::string& name);
    // Binds the trigger button while any tap is on, and gives it back when none is.
    void updateButtonBinding();
    void buttonPressed(std::uint64_t buttonNumber);

    Log& log_;
    SwayIpc commands_;
    SwayIpc events_;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::map<std::uint64_t, Binding> bindings_;
    std::uint64_t next_ = 1;
    PressQueue queue_;
    // Mouse-button taps: their call-backs and whether each is on.
    struct TapState {
        TapCallback callback;
        bool listenOnly = false;
        bool enabled = false;
    };
    std::map<std::uint64_t, TapState> taps_;
    std::uint64_t triggerButton_ = 2;
    // The binding of the trigger button, while there is one.
    std::optional<std::uint64_t> buttonBinding_;
    std::uint64_t nextTap_ = 1;
    std::shared_ptr<SwayShortcuts*> self_;
};

}  // namespace tarnlow::lnx
