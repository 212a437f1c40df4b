/*
 * Tests starting at login through an XDG autostart folder, from the quoting of a single Exec
 * argument up to the preference switch. The first two tests exercise DesktopEntry's text functions
 * alone. The others work on a real temporary folder, mostly through
 * PreferencesWindowController::setStartAtLogin, and then compare the files left there. Throughout,
 * an entry belongs to this program if its Exec starts the given path, whatever the file is called.
 */
#include "platform/linux/xdg/AutostartLoginItems.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "TempDir.h"
#include "platform/linux/xdg/AutostartList.h"
#include "platform/linux/xdg/DesktopEntry.h"
#include "platform/sim/SimLog.h"
#include "preferences/PreferencesWindowController.h"

namespace fs = std::filesystem;
using tarnlow::PreferencesWindowController;
using tarnlow::lnx::AutostartLoginItems;
using tarnlow::lnx::DesktopEntry;

namespace {

// Directory iteration has no defined order, so the names are sorted for comparison. A missing
// folder counts as empty.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The programs the folder's entries start, as a session would read them.
std::vector<std::string> programs(AutostartLoginItems& items) {
    // Entries that resolve to no program are left out. The list is used unchecked, so call this
    // only where the folder can be opened.
    std::vector<std::string> out;
    auto list = items.open();
    auto snapshot = list->snapshot();
    for (const auto& item : *snapshot)
        if (auto program = list->resolve(item)) out.push_back(*program);
    return out;
}

// The order of the members matters: folder is built from dir, and items from folder and log. The
// autostart folder itself is not created here, so a test that puts files in it first has to make
// it.
struct Autostart : ::testing::Test {
    TempDir dir;
    tarnlow::sim::SimLog log;
    std::string folder = dir / "autostart";
    AutostartLoginItems items{folder, log};
};

}  // namespace

// A path passes two layers: quoting as an Exec argument, then escaping as a value in the file.
// Undoing both in reverse order must give exactly one argument equal to the path.
TEST(DesktopEntryExec, QuotingRoundTripsOddPaths) {
    const std::vector<std::string> paths = {
        "/usr/bin/tarnlow",
        "/opt/My Apps/tarnlow",
        "/home/u/it's \"quoted\"/tarnlow",
        "/home/u/100%/tarnlow",
        "/home/u/$HOME `x` \\back\\/tarnlow",
        "/home/u/tab\there/semi;colon&amp|pipe/*?#()<>~",
        "/home/u/new\nline/tarnlow",
        " /leading space",
    };
    for (const auto& path : paths) {
        SCOPED_TRACE(path);
        std::string line = DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(path));
        // A raw line break would end the Exec line early and leave the rest as a broken line.
        EXPECT_EQ(line.find('\n'), std::string::npos);
        auto unescaped = DesktopEntry::unescapeValue(line);
        ASSERT_TRUE(unescaped);
        auto args = DesktopEntry::splitExec(*unescaped);
        ASSERT_TRUE(args);
        EXPECT_EQ(*args, std::vector<std::string>{path});
    }
    EXPECT_EQ(DesktopEntry::quoteExecArgument("/usr/bin/tarnlow"), "/usr/bin/tarnlow");
    // The space calls for quotes, and % is doubled because a single one starts a field code such
    // as %u.
    EXPECT_EQ(DesktopEntry::quoteExecArgument("/a b/c%d"), "\"/a b/c%%d\"");
    EXPECT_EQ(DesktopEntry::quoteExecArgument("/a\"$`\\"), "\"/a\\\"\\$\\`\\\\\"");
}

// An empty command splits into an empty list, while a malformed one gives nullopt; the two must
// stay distinct. %u and %F vanish as there is no file to pass, and %% becomes one percent sign, so
// "prog 50%%" yields "50%". An unknown code, an unclosed quote, a bad escape or a bare $ refuses
// the whole line.
TEST(DesktopEntryExec, SplitsLikeALauncher) {
    struct Case {
        std::string exec;
        std::optional<std::vector<std::string>> args;
    };
    const std::vector<Case> cases = {
        {"firefox %u", std::vector<std::string>{"firefox"}},
        {"\"/opt/a b/run\" --flag %F", std::vector<std::string>{"/opt/a b/run", "--flag"}},
        {"prog 50%%", std::vector<std::string>{"prog", "50%"}},
        {"\"unterminated", std::nullopt},
        {"\"bad \\q escape\"", std::nullopt},
        {"a$b", std::nullopt},
        {"prog %z", std::nullopt},
        {"", std::vector<std::string>{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(DesktopEntry::splitExec(c.exec), c.args);
    }
}

// The path holds a space, a percent sign and quotes, so the second call finds the first one's
// entry only if the quoting survives the trip through the file.
TEST_F(Autostart, EnablingTwiceLeavesOneEntryThatStartsThisProgram) {
    const std::string self = "/opt/My Apps/100% \"real\"/tarnlow";
    PreferencesWindowController::setStartAtLogin(items, self, true);
    PreferencesWindowController::setStartAtLogin(items, self, true);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"tarnlow.desktop"});
    EXPECT_EQ(programs(items), std::vector<std::string>{self});
    auto entry = DesktopEntry::parse(readFile(folder + "/tarnlow.desktop"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->value("Type"), "Application");
    PreferencesWindowController::setStartAtLogin(items, self, false);
    EXPECT_TRUE(entries(folder).empty());
}

TEST_F(Autostart, DisablingWithoutAnEntryChangesNothing) {
    fs::create_directories(folder);
    writeFile(folder + "/other.desktop", "[Desktop Entry]\nType=Application\nExec=/usr/bin/other\n");
    PreferencesWindowController::setStartAtLogin(items, "/usr/bin/tarnlow", false);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"other.desktop"});
    // No folder at all: still nothing, and none is made.
    AutostartLoginItems none(dir / "missing", log);
    PreferencesWindowController::setStartAtLogin(none, "/usr/bin/tarnlow", false);
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

// Moving the program leaves the old entry alone. The plain file name is taken, so the new entry
// becomes tarnlow-2.desktop, which sorts first because '-' comes before '.'. Disabling then
// removes the entry for the new path only.
TEST_F(Autostart, AnEntryForAnotherLocationIsNotOurs) {
    PreferencesWindowController::setStartAtLogin(items, "/old/place/tarnlow", true);
    PreferencesWindowController::setStartAtLogin(items, "/new/place/tarnlow", true);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"tarnlow-2.desktop", "tarnlow.desktop"}));
    PreferencesWindowController::setStartAtLogin(items, "/new/place/tarnlow", false);
    EXPECT_EQ(programs(items), std::vector<std::string>{"/old/place/tarnlow"});
}

// The file has the name this program would use but starts another one, so it must keep its text
// byte for byte while the new entry moves to the next free name.
TEST_F(Autostart, AnotherProgramsFileIsNeverOverwritten) {
    fs::create_directories(folder);
    const std::string theirs = "[Desktop Entry]\nType=Application\nExec=/usr/bin/their-tarnlow\n";
    writeFile(folder + "/tarnlow.desktop", theirs);
    PreferencesWindowController::setStartAtLogin(items, "/usr/bin/tarnlow", true);
    EXPECT_EQ(readFile(folder + "/tarnlow.desktop"), theirs);
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"tarnlow-2.desktop", "tarnlow.desktop"}));
    EXPECT_EQ(DesktopEntry::parse(readFile(folder + "/tarnlow-2.desktop"))->value("Exec"),
              "/usr/bin/tarnlow");
}

TEST_F(Autostart, UnparseableAndHiddenFilesAreSkippedAndUntouched) {
    fs::create_directories(folder);
    // Several of these name this program, yet none counts as starting it: hidden and switched-off
    // entries are disabled, the others do not parse. The binary text is given its length, 7,
    // because a plain C string would end at its first zero byte.
    const std::vector<std::pair<std::string, std::string>> odd = {
        {"garbage.desktop", "this is not a desktop file\nExec=/usr/bin/tarnlow\n"},
        {"nogroup.desktop", "Exec=/usr/bin/tarnlow\n"},
        {"badquote.desktop", "[Desktop Entry]\nExec=\"/usr/bin/tarnlow\n"},
        {"hidden.desktop", "[Desktop Entry]\nExec=/usr/bin/tarnlow\nHidden=true\n"},
        {"switched-off.desktop", "[Desktop Entry]\nExec=/usr/bin/tarnlow\nX-GNOME-Autostart-enabled=false\n"},
        {"noexec.desktop", "[Desktop Entry]\nType=Application\n"},
        {"binary.desktop", std::string("\x7f" "ELF\0\0\x01", 7)},
    };
    for (const auto& [name, text] : odd) writeFile(folder + "/" + name, text);
    // A folder whose name ends like an entry's must not be taken for a file.
    fs::create_directory(folder + "/folder.desktop");
    // Root reads every file, so only others can have an unreadable one.
    const bool unreadable = ::geteuid() != 0;
    if (unreadable) {
        writeFile(folder + "/unreadable.desktop", "[Desktop Entry]\nExec=/usr/bin/tarnlow\n");
        ::chmod((folder + "/unreadable.desktop").c_str(), 0);
    }
    ::mkfifo((folder + "/fifo.desktop").c_str(), 0600);

    // On, off and on again: the middle call must delete our own entry and nothing else, and the
    // last leaves one to check for below.
    PreferencesWindowController::setStartAtLogin(items, "/usr/bin/tarnlow", true);
    PreferencesWindowController::setStartAtLogin(items, "/usr/bin/tarnlow", false);
    PreferencesWindowController::setStartAtLogin(items, "/usr/bin/tarnlow", true);

    for (const auto& [name, text] : odd) EXPECT_EQ(readFile(folder + "/" + name), text) << name;
    EXPECT_TRUE(fs::is_directory(folder + "/folder.desktop"));
    // Only its existence is checked, as its text cannot be read back.
    if (unreadable) {
        EXPECT_TRUE(fs::exists(folder + "/unreadable.desktop"));
    }
    // Opening a fifo to read normally blocks until a writer comes, so reading it like a file would
    // hang the test before this point.
    EXPECT_TRUE(fs::is_fifo(folder + "/fifo.desktop"));
    // Our own entry is the one new file, and it is the only one that starts this program.
    EXPECT_TRUE(fs::exists(folder + "/tarnlow.desktop"));
    EXPECT_FALSE(log.messages().empty());
}

// A plain file sits where the folder should be. open() reports that with null, and setStartAtLogin
// has to cope with the null list and leave the file as it is.
TEST_F(Autostart, AFolderThatIsAFileCannotBeOpened) {
    writeFile(folder, "not a folder");
    EXPECT_EQ(items.open(), nullptr);
    PreferencesWindowController::setStartAtLogin(items, "/usr/bin/tarnlow", true);
    EXPECT_EQ(readFile(folder), "not a folder");
}

TEST_F(Autostart, NewEntryHasNoOrderToTakeButIsComplete) {
    // An autostart folder has no order: "before all others" can only mean the entry exists.
    auto list = items.open();
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->insertFirst("/usr/bin/tarnlow"));
    auto snapshot = list->snapshot();
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->size(), 1u);
    EXPECT_EQ(list->resolve(snapshot->front()), "/usr/bin/tarnlow");
    // No temporary file is left behind.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"tarnlow.desktop"});
}
