#pragma once

#include "platform/SettingValue.h"

namespace tarnlow {

// The keys of the user's settings. The key strings are what the defaults domain stores; note the
// lower-case k of "EnableHotkey".
inline constexpr const char* HKEnableHotKeyKey = "EnableHotkey";
inline constexpr const char* HKTriggerKey = "NewTrigger";
inline constexpr const char* HKTriggerCharacterKey = "TriggerCharacterUInt";
inline constexpr const char* HKTriggerModifiersKey = "TriggerModifiers";
inline constexpr const char* HKFoldAlternateKey = "FoldAlternate";
inline constexpr const char* HKShowKeyEquivalentsKey = "ShowKeyEquivalents";
inline constexpr const char* HKShowAppleMenuKey = "ShowAppleMenu";
inline constexpr const char* HKShowStatusBarIconKey = "ShowStatusBarIcon";
inline constexpr const char* HKShowTarnlowMenuKey = "ShowTarnlowMenu";
inline constexpr const char* HKLaunchOnLoginKey = "LaunchOnLogin";
inline constexpr const char* HKFontSizeSmallKey = "FontSizeSmall";
inline constexpr const char* HKTitleFontSizeSmallKey = "TitleFontSizeSmall";
inline constexpr const char* HKShowApplicationMenuKey = "ShowApplicationMenu";
inline constexpr const char* HKEnableMouseButtonKey = "EnableMouseButton";
inline constexpr const char* HKMouseButtonKey = "MouseButton";
// Typing in the open pop-up searches the commands of the whole menu bar.
inline constexpr const char* HKTypeToSearchKey = "TypeToSearch";

// Not part of the defaults set, so a reset of the preferences leaves it alone.
inline constexpr const char* HKFirstRunKey = "FirstRun";

// The display text of the default hot key (key code 6 with Option): U+02C4 and "Z".
inline constexpr const char* kDefaultTriggerText = "\xCB\x84Z";

// The defaults: the registered fallback values and the defaults controller's initial
// values, which a reset returns to.
SettingsMap preferenceDefaults();

}  // namespace tarnlow
