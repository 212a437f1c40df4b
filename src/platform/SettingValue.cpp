/*
 * Reads a stored setting as the type the caller wants, whichever alternative it holds. The integer
 * and boolean readers share numeric, which turns an absent value into zero, while settingAsString
 * keeps absence visible as nullopt.
 */
#include "platform/SettingValue.h"

#include <type_traits>

namespace tarnlow {

namespace {
template <class R>
R numeric(const std::optional<SettingValue>& value) {
    if (!value) return R{};
    return std::visit(
        [](const auto& v) -> R {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // A text reads as its leading number, as a number object made from text would.
                try {
                    // Parsing stops at the first character that is no digit, so "12px" gives 12.
                    if constexpr (std::is_unsigned_v<R>) return static_cast<R>(std::stoull(v));
                    else return static_cast<R>(std::stoll(v));
                } catch (...) {
                    // Text without a leading number, or with one out of range, throws and reads as
                    // zero.
                    return R{};
                }
            } else {
                // A negative number read as unsigned wraps: -1 becomes 18446744073709551615.
                return static_cast<R>(v);
            }
        },
        *value);
}
}  // namespace

bool settingAsBool(const std::optional<SettingValue>& value) {
    if (!value) return false;
    // The words must match exactly; other text counts by its number, so "2" is true and "on" is
    // false.
    if (auto s = std::get_if<std::string>(&*value))
        return *s == "true" || *s == "YES" || *s == "yes" || numeric<std::int64_t>(value) != 0;
    return numeric<std::int64_t>(value) != 0;
}

std::int64_t settingAsInt64(const std::optional<SettingValue>& value) {
    return numeric<std::int64_t>(value);
}

std::uint64_t settingAsUInt64(const std::optional<SettingValue>& value) {
    return numeric<std::uint64_t>(value);
}

std::optional<std::string> settingAsString(const std::optional<SettingValue>& value) {
    if (!value) return std::nullopt;
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) return v;
            else if constexpr (std::is_same_v<T, bool>) return v ? "1" : "0";
            else return std::to_string(v);
        },
        *value);
}

}  // namespace tarnlow
