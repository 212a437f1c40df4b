/*
 * Checks how a running program is matched to its desktop entry and which name that entry then
 * gives. The fixture writes a home and a system data folder to disk, and each test asks a real
 * ApplicationDirectory about them. One test walks through a table of clues, one covers the choice
 * of translation, and one adds an entry after the folder has already been read.
 */
#include "platform/linux/xdg/ApplicationDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "TempDir.h"
#include "platform/linux/xdg/DesktopEntry.h"

namespace fs = std::filesystem;
using tarnlow::lnx::ApplicationDirectory;
using tarnlow::lnx::DesktopEntry;

namespace {

// The entries are built to be confused with each other: two run mousepad, one starts its program
// through env, and one is for the interpreter that also runs scripts. The file in kde4 gets the id
// "kde4-kate", its subfolder joined with a dash. broken.desktop has a line that is no key and
// value, which makes the whole entry unusable.
struct Applications : ::testing::Test {
    TempDir home, system;
    void SetUp() override {
        fs::create_directories(home / "applications");
        fs::create_directories(system / "applications/kde4");
        const std::pair<const char*, const char*> entries[] = {
            {"org.xfce.mousepad.desktop",
             "[Desktop Entry]\nName=Mousepad\nName[de]=Mousepad\nExec=mousepad %U\nType=Application\n"
             "[Desktop Action window]\nName=New Window\nExec=mousepad --new-window\n"},
            {"org.xfce.mousepad-settings.desktop",
             "[Desktop Entry]\nName=Mousepad Preferences\nExec=mousepad --preferences\nNoDisplay=true\n"},
            {"xfce4-terminal.desktop",
             "[Desktop Entry]\nName=Xfce Terminal\nName[de]=Xfce-Terminal\nName[fr]=Terminal Xfce\n"
             "Exec=xfce4-terminal\n"},
            {"libreoffice-writer.desktop",
             "[Desktop Entry]\nName=LibreOffice Writer\nExec=libreoffice --writer %U\nStartupWMClass=libreoffice-writer\n"},
            {"firefox-esr.desktop",
             "[Desktop Entry]\nName=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\nStartupWMClass=firefox-esr\n"},
            {"geany.desktop", "[Desktop Entry]\nName=Geany\nExec=env GTK_THEME=x geany %F\n"},
            {"meld.desktop", "[Desktop Entry]\nName=Meld\nExec=meld %F\n"},
            {"python3.11.desktop", "[Desktop Entry]\nName=Python (v3.11)\nExec=python3.11\n"},
            {"broken.desktop", "[Desktop Entry]\nName=Broken\nExec=broken\nnot a key value line\n"},
            {"gone.desktop", "[Desktop Entry]\nName=Gone\nExec=gone\n"},
            {"kde4/kate.desktop", "[Desktop Entry]\nName=Kate (old)\nExec=kate\n"},
        };
        for (const auto& [file, text] : entries) writeFile(system / (std::string("applications/") + file), text);
        // The user's own entry hides the system's of the same id.
        writeFile(home / "applications/gone.desktop", "[Desktop Entry]\nName=Gone\nExec=gone\nHidden=true\n");
    }
    // Home comes before system, which gives the user's entries precedence. The third folder does
    // not exist and must simply be passed over.
    ApplicationDirectory directory(const std::string& locale = "") {
        return ApplicationDirectory({home.path.string(), system.path.string(), (home / "missing")}, locale);
    }
};

// Each row gives clues in this order: candidate ids, two window class strings, the executable's
// path and the command line. For the script row, python3.11 runs "-O /usr/bin/meld": the option is
// skipped and the script leads to Meld. With /opt/tool.py no entry fits, and the answer must be
// nothing rather than "Python (v3.11)", although that entry's Exec matches the executable.
TEST_F(Applications, TheEntryTheSessionsCluesLeadToNamesTheApplication) {
    using Clues = ApplicationDirectory::Clues;
    const struct {
        const char* what;
        Clues clues;
        std::optional<std::string> name;
    } cases[] = {
        {"a GApplication id", {{"org.freedesktop.Notifications", "org.xfce.mousepad"}, "", "", "", {}}, "Mousepad"},
        {"StartupWMClass", {{}, "libreoffice-writer", "libreoffice", "/usr/lib/libreoffice/program/soffice.bin", {}},
         "LibreOffice Writer"},
        {"StartupWMClass before the program", {{}, "firefox-esr", "Navigator", "/usr/lib/firefox-esr/firefox-esr", {}},
         "Firefox ESR"},
        {"GTK's class, an id of its own", {{}, "Xfce4-terminal", "xfce4-terminal", "", {}}, "Xfce Terminal"},
        {"GTK's class, the end of a reverse-DNS id", {{}, "Mousepad", "mousepad", "", {}}, "Mousepad"},
        {"the executable against Exec, past env", {{}, "", "", "/usr/bin/geany", {"geany", "a.c"}}, "Geany"},
        {"an absolute Exec", {{}, "", "", "/usr/lib/firefox-esr/firefox-esr", {}}, "Firefox ESR"},
        {"the launcher, not another command", {{}, "", "", "/usr/bin/mousepad", {"mousepad"}}, "Mousepad"},
        {"an interpreter's script", {{}, "", "", "/usr/bin/python3.11", {"/usr/bin/python3", "-O", "/usr/bin/meld"}},
         "Meld"},
        {"an interpreter alone names no script", {{}, "", "", "/usr/bin/python3.11", {"python3", "/opt/tool.py"}},
         std::nullopt},
        {"a subfolder's entry", {{"kde4-kate"}, "", "", "", {}}, "Kate (old)"},
        {"a broken entry", {{"broken"}, "", "", "/usr/bin/broken", {}}, std::nullopt},
        {"an entry the user hid", {{"gone"}, "", "", "/usr/bin/gone", {}}, std::nullopt},
        {"nothing known", {{"org.example.None"}, "Unknown", "unknown", "/usr/bin/unknown", {"unknown"}}, std::nullopt},
    };
    // One directory serves all rows, so no lookup may change the answer to a later one.
    auto apps = directory();
    for (const auto& c : cases) EXPECT_EQ(apps.nameOf(c.clues), c.name) << c.what;
}

// Without a translation for the exact locale the lookup falls back to the bare language, then to
// the plain Name. The encoding plays no part: "fr_CA.UTF-8@euro" ends at Name[fr], and
// "it_IT.UTF-8" at "Xfce Terminal".
TEST_F(Applications, NamesAreInTheSessionsLanguage) {
    const ApplicationDirectory::Clues terminal{{"xfce4-terminal"}, "", "", "", {}};
    EXPECT_EQ(directory("de_DE.UTF-8").nameOf(terminal), "Xfce-Terminal");
    EXPECT_EQ(directory("fr_CA.UTF-8@euro").nameOf(terminal), "Terminal Xfce");
    EXPECT_EQ(directory("it_IT.UTF-8").nameOf(terminal), "Xfce Terminal");
    EXPECT_EQ(directory("C").nameOf(terminal), "Xfce Terminal");

    // One key for each level of the fallback, so the letter returned shows which level matched.
    const auto entry = DesktopEntry::parse("[Desktop Entry]\nName=A\nName[sr]=B\nName[sr@latin]=C\nName[sr_RS]=D\n"
                                           "Name[sr_RS@latin]=E\n");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->localizedValue("Name", "sr_RS.UTF-8@latin"), "E");
    // There is no sr_ME key, with or without the modifier, so sr@latin is next and beats the plain
    // sr.
    EXPECT_EQ(entry->localizedValue("Name", "sr_ME.UTF-8@latin"), "C");
    EXPECT_EQ(entry->localizedValue("Name", "sr_RS"), "D");
    EXPECT_EQ(entry->localizedValue("Name", "sr_ME"), "B");
    EXPECT_EQ(entry->localizedValue("Name", ""), "A");
}

// The same directory object must answer both lookups: a new one would read the folder afresh and
// prove nothing about noticing changes.
TEST_F(Applications, AnEntryInstalledLaterIsFound) {
    auto apps = directory();
    const ApplicationDirectory::Clues clues{{"org.example.Late"}, "", "", "", {}};
    // This miss makes the directory read the folder while the entry is still absent.
    EXPECT_EQ(apps.nameOf(clues), std::nullopt);
    writeFile(home / "applications/org.example.Late.desktop", "[Desktop Entry]\nName=Late\nExec=late\n");
    // The folder's time moves on by the file system's step.
    fs::last_write_time(home / "applications", fs::file_time_type::clock::now() + std::chrono::seconds(5));
    // The folders are looked at again only after kRecheck, so an earlier lookup could still give
    // the old answer; the 100 ms are a margin.
    std::this_thread::sleep_for(ApplicationDirectory::kRecheck + std::chrono::milliseconds(100));
    EXPECT_EQ(apps.nameOf(clues), "Late");
}

}  // namespace
