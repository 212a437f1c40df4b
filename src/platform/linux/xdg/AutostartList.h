#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/LoginItems.h"

namespace tarnlow::lnx {

// One opened autostart folder. An item is a .desktop file of the folder, named by its file
// name. An autostart folder has no order: every entry starts at login, so "before all others"
// only means "present".
class AutostartList : public LoginItemsList {
public:
    static constexpr const char* kFileStem = "tarnlow";

    AutostartList(std::string dir, Log& log);

    std::optional<std::vector<LoginItem>> snapshot() override;
    // The absolute program path of the entry's Exec line; nothing for a file that cannot be
    // read or parsed, a hidden entry, or one without a program.
    std::optional<std::string> resolve(const LoginItem& item) override;
    // A new entry starting the program at the address; its file name never replaces an
    // existing file.
    bool insertFirst(const std::string& address) override;
    bool remove(const LoginItem& item) override;

    // The text of the entry written for a program.
    static std::string entryText(const std::string& address);

private:
    std::string pathOf(const LoginItem& item) const;

    std::string dir_;
    Log& log_;
};

}  // namespace tarnlow::lnx
