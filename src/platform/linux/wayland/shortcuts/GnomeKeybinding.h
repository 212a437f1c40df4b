#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/wayland/ShortcutRegistrar.h"

namespace tarnlow {
class Log;
}

namespace tarnlow::lnx {

// GNOME's custom keybinding: one entry named "Tarnlow" running `PROGRAM popup`, in the user's
// list of custom keybindings of GNOME's settings daemon (media keys), which runs the command at
// the press; the running instance then pops the menu up. Other entries of the list are left as
// they are. A combination that one of GNOME's own shortcuts or another custom entry holds is
// taken.
class GnomeKeybinding : public ShortcutRegistrar {
public:
    static constexpr const char* kSchema = "org.gnome.settings-daemon.plugins.media-keys";
    static constexpr const char* kEntrySchema = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
    static constexpr const char* kEntryPath =
        "/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/tarnlow/";

    GnomeKeybinding(std::string programPath, Log& log);
    ~GnomeKeybinding() override;
    GnomeKeybinding(const GnomeKeybinding&) = delete;
    GnomeKeybinding& operator=(const GnomeKeybinding&) = delete;

    // Whether the settings daemon's schemas are installed.
    static bool isAvailable();

    std::string desktopName() const override { return "GNOME"; }
    std::unique_ptr<EventHandle> bindHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                            std::function<void()> pressed) override;

    // The command line the entry runs.
    std::string command() const;

private:
    // Which of GNOME's shortcuts holds the accelerator, if one does.
    std::optional<std::string> holderOf(const std::string& accelerator) const;
    void write(const std::string& accelerator);
    void remove();

    std::string programPath_;
    Log& log_;
    bool bound_ = false;
    std::shared_ptr<GnomeKeybinding*> self_;
};

}  // namespace tarnlow::lnx
