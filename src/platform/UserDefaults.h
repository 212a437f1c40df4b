#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/SettingValue.h"
#include "platform/SettingsStorage.h"

namespace tarnlow {

// The user's settings: stored values (kept in the storage) over registered fallback values.
// Main thread only.
class UserDefaults {
public:
    // Reports a key whose effective value (stored, else registered) has changed.
    using ChangeObserver = std::function<void(const std::string& key)>;

    explicit UserDefaults(SettingsStorage& storage);

    void registerDefaults(const SettingsMap& defaults);
    const SettingsMap& registeredDefaults() const { return registered_; }

    // The stored value, else the registered default, else nothing.
    std::optional<SettingValue> objectForKey(const std::string& key) const;
    bool hasStoredValue(const std::string& key) const;
    bool boolForKey(const std::string& key) const;
    std::int64_t integerForKey(const std::string& key) const;
    std::uint64_t unsignedIntegerForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;

    // Each write is saved at once.
    void setObject(const std::string& key, SettingValue value);
    void setBool(const std::string& key, bool value) { setObject(key, value); }
    void removeObject(const std::string& key);

    void addChangeObserver(ChangeObserver observer);

private:
    void changed(const std::string& key, const std::optional<SettingValue>& before);

    SettingsStorage& storage_;
    SettingsMap registered_;
    SettingsMap stored_;
    std::vector<ChangeObserver> observers_;
};

// The shared defaults controller: bound controls read and write through it under "values."
// key paths, and observers of a key path hear every change of that key, whoever made it.
class DefaultsController {
public:
    using KeyPathObserver = std::function<void(const std::string& keyPath)>;
    static constexpr const char* kValuesPrefix = "values.";

    explicit DefaultsController(UserDefaults& defaults);

    void setInitialValues(const SettingsMap& values);
    const SettingsMap& initialValues() const { return initial_; }

    std::optional<SettingValue> valueForKeyPath(const std::string& keyPath) const;
    void setValueForKeyPath(const std::string& keyPath, SettingValue value);

    void addObserver(const std::string& keyPath, KeyPathObserver observer);

    // Every key of the initial values returns to its initial value; each observed key whose
    // value changes reports once.
    void revertToInitialValues();

    UserDefaults& defaults() { return defaults_; }

private:
    void keyChanged(const std::string& key);

    UserDefaults& defaults_;
    SettingsMap initial_;
    std::vector<std::pair<std::string, KeyPathObserver>> observers_;
};

}  // namespace tarnlow
