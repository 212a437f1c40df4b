#pragma once

#include <string>

#include "platform/SearchHistoryStorage.h"
#include "platform/linux/xdg/SettingsFile.h"

namespace tarnlow::lnx {

// The search history in the settings folder, written and kept aside as the settings file is:
// replaced atomically, and a damaged file moved aside and never overwritten.
class SearchHistoryFile : public SearchHistoryStorage {
public:
    SearchHistoryFile(std::string path, Log& log);

    // $XDG_CONFIG_HOME/tarnlow/search-history.conf (~/.config when unset or empty).
    static std::string defaultPath();

    std::optional<std::string> load() override;
    bool save(const std::string& text) override;
    void setAside(const std::string& reason) override;

    const std::string& path() const { return file_.path(); }
    std::string damagedCopyPath() const { return file_.damagedCopyPath(); }

private:
    SettingsFile file_;
};

}  // namespace tarnlow::lnx
