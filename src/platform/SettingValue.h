#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace tarnlow {

// A stored setting keeps its type: boolean, signed or unsigned integer, or text.
using SettingValue = std::variant<bool, std::int64_t, std::uint64_t, std::string>;
using SettingsMap = std::map<std::string, SettingValue>;

// Readers convert on reading, so any numeric form is accepted under any numeric key.
bool settingAsBool(const std::optional<SettingValue>& value);
std::int64_t settingAsInt64(const std::optional<SettingValue>& value);
std::uint64_t settingAsUInt64(const std::optional<SettingValue>& value);
std::optional<std::string> settingAsString(const std::optional<SettingValue>& value);

}  // namespace tarnlow
