#pragma once

#include <memory>
#include <string>

#include "platform/PreferencesWindow.h"

namespace tarnlow {

// Loads the preferences window from its Qt Designer file ("HKPreferences", compiled in).
class QtPreferencesWindowLoader : public PreferencesWindowLoader {
public:
    QtPreferencesWindowLoader() = default;

    std::unique_ptr<PreferencesWindow> loadWindow(const std::string& interfaceName,
                                                  PreferencesWindowOwner& owner,
                                                  DefaultsController& bindings,
                                                  HKMouseButtonIdentifier& mouseButton) override;
};

}  // namespace tarnlow
