#pragma once

#include <string>

#include "platform/Log.h"
#include "platform/SettingsStorage.h"

namespace tarnlow::lnx {

// The stored settings in a text file, one `Key=type:value` per line (type bool, int, uint or
// string). Saving replaces the file atomically (through a symbolic link, onto its target); a
// damaged file is moved aside and never overwritten. Loading removes the temporaries of saves
// that were killed.
class SettingsFile : public SettingsStorage {
public:
    SettingsFile(std::string path, Log& log);

    // $XDG_CONFIG_HOME/tarnlow/settings.conf (~/.config when unset or empty).
    static std::string defaultPath();

    SettingsMap load() override;
    bool save(const SettingsMap& values) override;

    const std::string& path() const { return path_; }
    // Where the last damaged file was moved, empty when none.
    std::string damagedCopyPath() const override { return damagedCopy_; }

    // The file's text for the values, and the values of a text (nothing when damaged, with the
    // reason).
    static std::string format(const SettingsMap& values);
    static bool parse(const std::string& text, SettingsMap& values, std::string& reason);

    // Moves the file aside as damaged (for a reason its user found), so that saves never
    // overwrite it.
    void setAside(const std::string& reason);

private:
    void removeStaleTemporaries();

    std::string path_;
    Log& log_;
    std::string damagedCopy_;
    // A damaged file that could not be moved aside: saving would destroy it.
    bool blocked_ = false;
};

}  // namespace tarnlow::lnx
