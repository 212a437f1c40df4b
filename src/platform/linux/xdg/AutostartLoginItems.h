#pragma once

#include <memory>
#include <string>

#include "platform/Log.h"
#include "platform/LoginItems.h"

namespace tarnlow::lnx {

// The user's login items as XDG autostart entries: the .desktop files of one folder. An entry
// resolves to the program its Exec line starts.
class AutostartLoginItems : public LoginItems {
public:
    AutostartLoginItems(std::string autostartDir, Log& log);

    // $XDG_CONFIG_HOME/autostart (~/.config when unset or empty).
    static std::string defaultDir();

    std::unique_ptr<LoginItemsList> open() override;

    const std::string& directory() const { return dir_; }

private:
    std::string dir_;
    Log& log_;
};

}  // namespace tarnlow::lnx
