#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tarnlow {

// A key combination in native modifier bits and a virtual key code; -1 is no key (the empty
// combination, whose flags are 0).
struct KeyCombo {
    std::uint64_t flags = 0;
    std::int64_t code = -1;
    bool isEmpty() const { return code < 0; }
    bool operator==(const KeyCombo&) const = default;
};

// The value handed to the control: both numbers present shows that combination, anything else
// the empty one.
struct RecorderValue {
    std::optional<std::int64_t> keyCode;
    std::optional<std::uint64_t> modifierFlags;
};

// The shortcut recorder control, as the program relies on it.
class ShortcutRecorder {
public:
    // Called whenever the combination is set: by the user, by the program, or by the clear button.
    using ChangeCallback = std::function<void(ShortcutRecorder&, const KeyCombo&)>;
    // Asked before a typed combination is accepted; true means taken (refused).
    using ValidationCallback =
        std::function<bool(ShortcutRecorder&, std::int64_t keyCode, std::uint64_t flags,
                           std::string* reason)>;

    virtual ~ShortcutRecorder() = default;
    virtual void setChangeCallback(ChangeCallback callback) = 0;
    virtual void setValidationCallback(ValidationCallback callback) = 0;
    virtual void setValue(const RecorderValue& value) = 0;
    virtual KeyCombo combination() const = 0;
    // Empty for the empty combination.
    virtual std::optional<std::string> displayText() const = 0;
};

}  // namespace tarnlow
