/*
 * Keeps settings in two layers, stored values over registered fallbacks, and reports a key only
 * when the value a reader would get has changed. Each write takes the old effective value, alters
 * a layer, saves if the stored one changed, and then calls changed(). DefaultsController hears
 * these reports through an observer of its own and passes them on to those watching the matching
 * key path.
 */
#include "platform/UserDefaults.h"

namespace tarnlow {

// The storage is read only here; later reads use the copy in memory. The storage must outlive this
// object.
UserDefaults::UserDefaults(SettingsStorage& storage) : storage_(storage), stored_(storage.load()) {}

void UserDefaults::registerDefaults(const SettingsMap& defaults) {
    for (const auto& [key, value] : defaults) {
        // Taken before the write so that changed() has something to compare with. A key with a
        // stored value reports nothing here, as the stored value still hides the new fallback.
        auto before = objectForKey(key);
        registered_[key] = value;
        changed(key, before);
    }
}

std::optional<SettingValue> UserDefaults::objectForKey(const std::string& key) const {
    if (auto it = stored_.find(key); it != stored_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

bool UserDefaults::hasStoredValue(const std::string& key) const { return stored_.count(key) != 0; }

bool UserDefaults::boolForKey(const std::string& key) const {
    return settingAsBool(objectForKey(key));
}

std::int64_t UserDefaults::integerForKey(const std::string& key) const {
    return settingAsInt64(objectForKey(key));
}

std::uint64_t UserDefaults::unsignedIntegerForKey(const std::string& key) const {
    return settingAsUInt64(objectForKey(key));
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
    return settingAsString(objectForKey(key));
}

void UserDefaults::setObject(const std::string& key, SettingValue value) {
    auto before = objectForKey(key);
    auto it = stored_.find(key);
    // Compares with the stored value, not the effective one: setting 5 where 5 is only the
    // registered default still stores and saves it, though no observer hears of it.
    if (it != stored_.end() && it->second == value) return;
    stored_[key] = std::move(value);
    // A failed save keeps the value for this run; the storage reports the failure itself.
    storage_.save(stored_);
    changed(key, before);
}

void UserDefaults::removeObject(const std::string& key) {
    auto it = stored_.find(key);
    if (it == stored_.end()) return;
    auto before = objectForKey(key);
    stored_.erase(it);
    storage_.save(stored_);
    // Removing a stored 7 over a registered 5 reports the key; removing a stored 5 over a
    // registered 5 does not.
    changed(key, before);
}

void UserDefaults::addChangeObserver(ChangeObserver observer) {
    observers_.push_back(std::move(observer));
}

void UserDefaults::changed(const std::string& key, const std::optional<SettingValue>& before) {
    if (objectForKey(key) == before) return;
    // Observers may add observers or write again; those added now hear the next change.
    const auto count = observers_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // A copy, because an observer that adds another can make the vector reallocate and destroy
        // the function while it runs.
        auto observer = observers_[i];
        observer(key);
    }
}

DefaultsController::DefaultsController(UserDefaults& defaults) : defaults_(defaults) {
    // The observer captures this and cannot be removed, so the controller must stay in place for
    // as long as the defaults can change.
    defaults_.addChangeObserver([this](const std::string& key) { keyChanged(key); });
}

void DefaultsController::setInitialValues(const SettingsMap& values) { initial_ = values; }

namespace {
std::optional<std::string> keyOf(const std::string& keyPath) {
    const std::string prefix = DefaultsController::kValuesPrefix;
    // The prefix alone names no key and is refused as well; "values.x" gives "x".
    if (keyPath.size() <= prefix.size() || keyPath.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    return keyPath.substr(prefix.size());
}
}  // namespace

std::optional<SettingValue> DefaultsController::valueForKeyPath(const std::string& keyPath) const {
    auto key = keyOf(keyPath);
    if (!key) return std::nullopt;
    return defaults_.objectForKey(*key);
}

void DefaultsController::setValueForKeyPath(const std::string& keyPath, SettingValue value) {
    // A key path without the prefix is ignored silently.
    if (auto key = keyOf(keyPath)) defaults_.setObject(*key, std::move(value));
}

void DefaultsController::addObserver(const std::string& keyPath, KeyPathObserver observer) {
    observers_.emplace_back(keyPath, std::move(observer));
}

void DefaultsController::revertToInitialValues() {
    // Observers run inside this loop, so none may call setInitialValues, which would replace the
    // map being walked.
    for (const auto& [key, value] : initial_) {
        const auto& registered = defaults_.registeredDefaults();
        auto it = registered.find(key);
        // Where the initial value is also the fallback, forgetting the stored value restores it.
        if (it != registered.end() && it->second == value)
            defaults_.removeObject(key);
        else
            defaults_.setObject(key, value);
    }
}

void DefaultsController::keyChanged(const std::string& key) {
    const std::string keyPath = std::string(kValuesPrefix) + key;
    const auto count = observers_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // Key paths match exactly; several observers of one path are called in the order they were
        // added.
        if (observers_[i].first != keyPath) continue;
        auto observer = observers_[i].second;
        observer(keyPath);
    }
}

}  // namespace tarnlow
