/*
 * Turns hot keys and one mouse button into sway bindings and brings their presses back to
 * call-backs. Commands go out on one connection while binding and workspace events come in on the
 * other. A press arrives in readEvents, passes through onEvent and pressedNamed, and is posted to
 * queue_, whose task runs the call-back. bindings_ holds what sway accepted, for keys and button
 * alike, so that release, a config reload and the destructor work from one list. Handles, taps and
 * queued tasks reach the object through weak pointers to self_ and do nothing once it is gone.
 */
#include "platform/linux/wayland/shortcuts/SwayShortcuts.h"

#include <algorithm>
#include <sstream>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>

#include "platform/Log.h"

namespace tarnlow::lnx {

namespace {

// The prefix tells pressedNamed which kind of press came in. After the key prefix stands the
// entry's number in bindings_, after the button prefix the stored button number.
constexpr const char* kKeyPrefix = "tarnlow-key-";
constexpr const char* kButtonPrefix = "tarnlow-button-";

// Text that does not parse gives a null document, whose object() and array() are empty. Callers
// therefore see a malformed answer as missing fields and need no separate parse check.
QJsonDocument json(const std::string& text) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(text));
}

// sway's name of a mouse button, from the stored button number (2 the middle button, 3 and
// above the extra buttons, which X and sway number from 8 on).
std::optional<std::string> swayButton(std::uint64_t buttonNumber) {
    if (buttonNumber == 2) return "button2";
    // The extra buttons are shifted by five: 3 becomes "button8" and 4 becomes "button9".
    if (buttonNumber == 3 || buttonNumber == 4) return "button" + std::to_string(buttonNumber + 5);
    switch (buttonNumber) {
        case 5: return "BTN_FORWARD";
        case 6: return "BTN_BACK";
        case 7: return "BTN_TASK";
        // A number without a name, such as 1 or 8, ends in updateButtonBinding's warning and no
        // binding is made.
        default: return std::nullopt;
    }
}

// Carriage returns are cut too, so a config with CRLF line ends still shows its closing "}" and
// "{" where configBindings looks for them. A blank line becomes empty.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

}  // namespace

// A handle on one entry of taps_: the state lives in the map under number_, and the tap only finds
// and changes it. It may outlive the registrar, in which case it reads as disabled and its changes
// are dropped.
class SwayShortcuts::Tap : public EventTap {
public:
    Tap(std::weak_ptr<SwayShortcuts*> owner, std::uint64_t number)
        : owner_(std::move(owner)), number_(number) {}
    ~Tap() override {
        if (auto owner = owner_.lock()) {
            (*owner)->taps_.erase(number_);
            (*owner)->updateButtonBinding();
        }
    }
    void setEnabled(bool enabled) override {
        auto owner = owner_.lock();
        if (!owner) return;
        auto it = (*owner)->taps_.find(number_);
        // An unchanged state returns early, which spares a pass over the taps and a repeated
        // attempt at a binding sway refused.
        if (it == (*owner)->taps_.end() || it->second.enabled == enabled) return;
        it->second.enabled = enabled;
        (*owner)->updateButtonBinding();
    }
    bool isEnabled() const override {
        auto owner = owner_.lock();
        if (!owner) return false;
        auto it = (*owner)->taps_.find(number_);
        return it != (*owner)->taps_.end() && it->second.enabled;
    }

private:
    std::weak_ptr<SwayShortcuts*> owner_;
    std::uint64_t number_;
};

SwayShortcuts::SwayShortcuts(const std::string& socketPath, Log& log)
    : log_(log), commands_(socketPath), events_(socketPath),
      self_(std::make_shared<SwayShortcuts*>(this)) {
    // notifier_ is made only after sway accepted the subscription, so each early return leaves it
    // null and isConnected reports false.
    if (!events_.isConnected()) return;
    const auto reply = events_.request(SwayIpc::kSubscribe, R"(["binding","workspace"])");
    const auto answer = reply ? json(*reply).object() : QJsonObject{};
    if (!answer.value(QStringLiteral("success")).toBool()) {
        log_.error("sway refused to report its bindings to Tarnlow: the shortcut cannot work.");
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(events_.fd(), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readEvents(); });
}

SwayShortcuts::~SwayShortcuts() {
    // Dropping self_ first makes the weak pointers expire, so handles, taps and queued presses
    // that come later do not touch a half-destroyed object. The button's binding is in bindings_
    // too and is undone by the same loop.
    self_.reset();
    for (const auto& [number, binding] : bindings_) unbind(binding);
}

bool SwayShortcuts::isConnected() const {
    return commands_.isConnected() && events_.isConnected() && notifier_ != nullptr;
}

// The result is the error text, so an empty optional means success. sway answers with an array
// holding one result per command, and the first failed one decides.
std::optional<std::string> SwayShortcuts::runCommand(const std::string& command) {
    const auto reply = commands_.request(SwayIpc::kRunCommand, command);
    if (!reply) return "sway does not answer";
    const auto results = json(*reply).array();
    if (results.isEmpty()) return "sway answered nonsense";
    for (const auto& result : results) {
        const auto object = result.toObject();
        if (!object.value(QStringLiteral("success")).toBool())
            return object.value(QStringLiteral("error")).toString().toStdString();
    }
    return std::nullopt;
}

// Only top-level lines count: depth rises at a line ending in "{" and falls at a lone "}", so the
// bindings of a mode block are passed over. With "set $mod Mod4" read before it, "bindsym
// --release $mod+z exec foo" is parsed as "Mod4+z".
std::vector<ParsedCombination> SwayShortcuts::configBindings(const std::string& config) {
    std::vector<ParsedCombination> found;
    std::vector<std::pair<std::string, std::string>> variables;
    std::istringstream lines(config);
    std::string line;
    int depth = 0;
    while (std::getline(lines, line)) {
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line == "}") {
            depth = std::max(0, depth - 1);
            continue;
        }
        const bool opens = line.back() == '{';
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (depth == 0 && command == "set") {
            std::string name, value;
            words >> name;
            std::getline(words, value);
            if (name.size() > 1 && name.front() == '$') variables.emplace_back(name, trim(value));
        } else if (depth == 0 && command == "bindsym" && !opens) {
            std::string word;
            // Skips options such as --release; word is left holding the first word that is not
            // one, the combination.
            while (words >> word && word.rfind("--", 0) == 0) {
            }
            // Longer names first, so that $mod2 is not read as $mod and a 2.
            auto sorted = variables;
            std::sort(sorted.begin(), sorted.end(),
                      [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
            for (const auto& [name, value] : sorted)
                for (auto at = word.find(name); at != std::string::npos; at = word.find(name, at + value.size()))
                    word.replace(at, name.size(), value);
            if (auto combination = parseSwayCombination(word)) found.push_back(*combination);
        }
        if (opens) ++depth;
    }
    return found;
}

// Asks sway for its config at each call, so a config edited and reloaded since is taken into
// account. When sway does not answer, the combination counts as free, and the bindsym that follows
// decides.
bool SwayShortcuts::takenByConfig(const std::string& combination) {
    const auto wanted = parseSwayCombination(combination);
    const auto reply = commands_.request(SwayIpc::kGetConfig, {});
    if (!wanted || !reply) return false;
    const auto config = json(*reply).object().value(QStringLiteral("config")).toString().toStdString();
    const auto bound = configBindings(config);
    return std::find(bound.begin(), bound.end(), *wanted) != bound.end();
}

// The nop command does nothing in sway, but its argument returns in the binding event and names
// the binding. Callers store a binding only after this returned true.
bool SwayShortcuts::bind(const Binding& binding) {
    if (auto error = runCommand("bindsym --no-warn " + binding.trigger + " nop " + binding.name)) {
        log_.error("sway refused the binding " + binding.trigger + ": " + *error);
        return false;
    }
    return true;
}

// The trigger is sent back as it was bound, its --whole-window option included. A refusal is only
// logged, and release drops the entry all the same.
void SwayShortcuts::unbind(const Binding& binding) {
    if (auto error = runCommand("unbindsym " + binding.trigger))
        log_.warning("sway kept the binding " + binding.trigger + ": " + *error);
}

std::uint64_t SwayShortcuts::add(Binding binding) {
    const auto number = next_++;
    bindings_.emplace(number, std::move(binding));
    return number;
}

// The handle keeps the number and a weak pointer, not the entry itself, so it can be released
// after the registrar is gone or after the entry was removed.
std::unique_ptr<EventHandle> SwayShortcuts::handleFor(std::uint64_t number) {
    std::weak_ptr<SwayShortcuts*> weak = self_;
    return std::make_unique<ReleasingHandle>([weak, number] {
        if (auto self = weak.lock()) (*self)->release(number);
    });
}

void SwayShortcuts::release(std::uint64_t number) {
    auto it = bindings_.find(number);
    if (it == bindings_.end()) return;
    // sway is told before the erase, because unbind reads the trigger from the entry.
    unbind(it->second);
    bindings_.erase(it);
}

std::unique_ptr<EventHandle> SwayShortcuts::bindHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                       std::function<void()> pressed) {
    const auto combination = swayCombination(keyCode, modifiers);
    if (!combination || !isConnected()) return nullptr;
    // Combinations are compared in parsed form rather than as text, both with the bindings held
    // here and with those of the config.
    const auto wanted = parseSwayCombination(*combination);
    for (const auto& [number, other] : bindings_)
        if (parseSwayCombination(other.trigger) == wanted) return nullptr;
    if (takenByConfig(*combination)) {
        log_.warning("sway's config binds " + *combination + " already.");
        return nullptr;
    }
    // next_ is read here and advanced in add, with nothing between that changes it, so name and
    // map key agree: with next_ at 4 the name is "tarnlow-key-4" and the entry's number is 4.
    Binding binding{*combination, kKeyPrefix + std::to_string(next_), std::move(pressed)};
    if (!bind(binding)) return nullptr;
    return handleFor(add(std::move(binding)));
}

std::unique_ptr<EventTap> SwayShortcuts::createOtherMouseDownTap(TapOptions options, TapCallback callback) {
    if (!isConnected()) return nullptr;
    const auto number = nextTap_++;
    // A new tap starts disabled, so sway keeps handing the button to applications until
    // setEnabled(true).
    taps_.emplace(number, TapState{std::move(callback), options == TapOptions::ListenOnly, false});
    return std::make_unique<Tap>(self_, number);
}

// The old button is given back before the new one is bound. Going from 2 to 3 with an enabled
// listen-only tap undoes "button2" and binds "button8" under the name "tarnlow-button-3".
void SwayShortcuts::setTriggerButton(std::uint64_t buttonNumber) {
    if (buttonNumber == triggerButton_) return;
    triggerButton_ = buttonNumber;
    if (buttonBinding_) {
        release(*buttonBinding_);
        buttonBinding_.reset();
    }
    updateButtonBinding();
}

// Brings the binding in line with the taps and does nothing when they agree already, so it can be
// called after any change. After a refusal buttonBinding_ stays empty and the next call tries
// again.
void SwayShortcuts::updateButtonBinding() {
    // Only the trigger's own tap takes the button; a capture tap hears it while it is bound.
    const bool wanted = std::any_of(taps_.begin(), taps_.end(), [](const auto& entry) {
        return entry.second.listenOnly && entry.second.enabled;
    });
    if (!wanted && buttonBinding_) {
        release(*buttonBinding_);
        buttonBinding_.reset();
    } else if (wanted && !buttonBinding_) {
        const auto button = swayButton(triggerButton_);
        if (!button) {
            log_.warning("sway cannot bind mouse button " + std::to_string(triggerButton_) + ".");
            return;
        }
        // The call-back is left empty because pressedNamed sends button names to buttonPressed,
        // which calls the taps instead.
        Binding binding{"--whole-window " + *button, kButtonPrefix + std::to_string(triggerButton_), {}};
        if (bind(binding)) buttonBinding_ = add(std::move(binding));
    }
}

void SwayShortcuts::readEvents() {
    events_.fill();
    std::weak_ptr<SwayShortcuts*> weak = self_;
    while (events_.hasBufferedMessage()) {
        // The message is complete in the buffer, so a zero time-out suffices and the event loop is
        // not held up.
        auto message = events_.readMessage(std::chrono::milliseconds(0));
        if (!message) break;
        onEvent(*message);
        // If handling the event ended this object, not even events_ may be read again.
        if (weak.expired()) return;
    }
    // Gone, or it broke the framing (the connection is closed then).
    if (!events_.isConnected() && notifier_) {
        notifier_.reset();
        log_.warning("sway's IPC connection closed: its bindings no longer reach Tarnlow.");
    }
}

void SwayShortcuts::onEvent(const SwayIpc::Message& message) {
    const auto event = json(message.payload).object();
    const auto change = event.value(QStringLiteral("change")).toString();
    if (message.type == SwayIpc::kBindingEvent && change == QLatin1String("run")) {
        const auto command =
            event.value(QStringLiteral("binding")).toObject().value(QStringLiteral("command")).toString();
        // "nop tarnlow-key-4" gives the name "tarnlow-key-4". A nop binding of the user's own
        // passes here too, but matches no entry in pressedNamed.
        if (command.startsWith(QLatin1String("nop ")))
            pressedNamed(command.mid(4).trimmed().toStdString());
    } else if (message.type == SwayIpc::kWorkspaceEvent && change == QLatin1String("reload")) {
        // A reload leaves only the config's bindings.
        for (const auto& [number, binding] : bindings_) bind(binding);
        if (!bindings_.empty()) log_.log("sway reloaded its config: Tarnlow's bindings are made again.");
    }
}

void SwayShortcuts::pressedNamed(const std::string& name) {
    std::weak_ptr<SwayShortcuts*> weak = self_;
    if (name.rfind(kButtonPrefix, 0) == 0) {
        // The name carries the stored number, so "tarnlow-button-3" gives 3 directly and sway's
        // "button8" need not be mapped back.
        const auto button = std::strtoull(name.c_str() + std::string(kButtonPrefix).size(), nullptr, 10);
        queue_.post([weak, button] {
            if (auto self = weak.lock()) (*self)->buttonPressed(button);
        });
        return;
    }
    for (const auto& [number, binding] : bindings_) {
        if (binding.name != name) continue;
        // The task takes the number and looks the entry up again when it runs, since a pointer to
        // it would dangle after a release.
        queue_.post([weak, number = number] {
            auto self = weak.lock();
            if (!self) return;
            // Released meanwhile: the press belongs to nobody now.
            auto it = (*self)->bindings_.find(number);
            if (it == (*self)->bindings_.end() || !it->second.pressed) return;
            // The call-back may release its own handle, which erases the entry; the copy keeps the
            // function alive while it runs.
            auto pressed = it->second.pressed;
            pressed();
        });
    }
}

// Reaches each enabled tap, listen-only or not, in the order the taps were made.
void SwayShortcuts::buttonPressed(std::uint64_t buttonNumber) {
    // A copy: a call-back may end its tap.
    std::vector<TapCallback> callbacks;
    for (const auto& [number, tap] : taps_)
        if (tap.enabled && tap.callback) callbacks.push_back(tap.callback);
    for (const auto& callback : callbacks) callback(TapEvent{TapEventType::OtherMouseDown, buttonNumber});
}

}  // namespace tarnlow::lnx
