/*
 * Builds the table of fallback values from scratch on each call, so a caller may change its copy
 * without affecting the next one.
 */
#include "settings/SettingsKeys.h"

#include "platform/MenuItem.h"

namespace tarnlow {

SettingsMap preferenceDefaults() {
    SettingsMap d;
    d[HKEnableHotKeyKey] = true;
    d[HKTriggerKey] = std::string(kDefaultTriggerText);
    // The explicit integer types pick the alternative SettingValue holds: unsigned for key code,
    // modifiers and button, signed for font sizes.
    d[HKTriggerCharacterKey] = std::uint64_t{6};
    d[HKTriggerModifiersKey] = std::uint64_t{modifier::kOption};
    d[HKFoldAlternateKey] = true;
    d[HKShowKeyEquivalentsKey] = false;
    d[HKShowAppleMenuKey] = true;
    d[HKShowStatusBarIconKey] = true;
    d[HKShowTarnlowMenuKey] = true;
    d[HKLaunchOnLoginKey] = false;
    d[HKFontSizeSmallKey] = std::int64_t{11};
    d[HKTitleFontSizeSmallKey] = std::int64_t{0};
    d[HKShowApplicationMenuKey] = true;
    d[HKEnableMouseButtonKey] = false;
    d[HKMouseButtonKey] = std::uint64_t{2};
    d[HKTypeToSearchKey] = true;
    return d;
}

}  // namespace tarnlow
