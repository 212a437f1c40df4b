/*
 * Builds the preferences window for the one interface name it knows; for other names the caller
 * gets null and must check for it.
 */
#include "preferences/views/QtPreferencesWindowLoader.h"

#include "preferences/views/QtPreferencesWindow.h"

namespace tarnlow {

std::unique_ptr<PreferencesWindow> QtPreferencesWindowLoader::loadWindow(
    const std::string& interfaceName, PreferencesWindowOwner& owner, DefaultsController& bindings,
    HKMouseButtonIdentifier& mouseButton) {
    // The one interface file is compiled in.
    if (interfaceName != "HKPreferences") return nullptr;
    // The window holds references to these three objects, so they must outlive it.
    return std::make_unique<QtPreferencesWindow>(owner, bindings, mouseButton);
}

}  // namespace tarnlow
