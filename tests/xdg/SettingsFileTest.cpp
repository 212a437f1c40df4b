/*
 * Drives SettingsFile against real files: typed values, damage, failing saves, killed writers,
 * leftover temporaries, symbolic links and the default path. Except for the default path, the
 * tests share one pattern: a TempDir for the disk, a SimLog whose message count shows what was
 * reported, and a SettingsFile on a path in that folder. Results are checked through load() or the
 * raw text, and filesIn() shows whether a temporary file stayed behind. Two tests fork a child
 * that saves while the parent reads or kills it. Tests that rely on permissions skip for root,
 * whom mode bits do not stop.
 */
#include "platform/linux/xdg/SettingsFile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <limits>

#include "TempDir.h"
#include "platform/UserDefaults.h"
#include "platform/sim/SimLog.h"

namespace fs = std::filesystem;
using tarnlow::SettingsMap;
using tarnlow::lnx::SettingsFile;

namespace {

// Includes names that start with a dot, which matters because the temporaries of a save are hidden
// files. Sorted, since directory order is unspecified.
std::vector<std::string> filesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(SettingsFile, RoundTripKeepsEveryTypeAndOddText) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    SettingsFile file(dir / "tarnlow/settings.conf", log);
    // The integer values reach both ends of their ranges: the smallest signed and the largest
    // unsigned 64-bit number, neither of which fits the other type. The odd text mixes characters
    // that need an escape with = and #, which mean something else outside a quoted string.
    SettingsMap values = {
        {"EnableHotkey", false},
        {"ShowAppleMenu", true},
        {"FontSizeSmall", std::int64_t{-7}},
        {"Min", std::numeric_limits<std::int64_t>::min()},
        {"TriggerCharacterUInt", std::numeric_limits<std::uint64_t>::max()},
        {"MouseButton", std::uint64_t{2}},
        {"NewTrigger", std::string("\xCB\x84Z")},
        {"Odd", std::string("quote \" back \\ newline \n tab \t bell \x07 = # end")},
        {"Empty", std::string()},
        {"Emoji", std::string("\xF0\x9F\x98\x80")},
    };
    // The tarnlow folder is missing at this point, so save() must create it as well as the file.
    ASSERT_TRUE(file.save(values));
    EXPECT_EQ(file.load(), values);
    EXPECT_TRUE(log.messages().empty());
    // Types survive: an unsigned value does not come back as a signed one, nor a bool as 1.
    auto loaded = file.load();
    // A map comparison already tells the variant's types apart; these two lines name the type that
    // was lost if that ever breaks.
    EXPECT_TRUE(std::holds_alternative<std::uint64_t>(loaded["MouseButton"]));
    EXPECT_TRUE(std::holds_alternative<bool>(loaded["ShowAppleMenu"]));
    // Private to the user.
    struct stat st;
    ASSERT_EQ(::stat((dir / "tarnlow/settings.conf").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries, leaving only the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(SettingsFile, ReadsTheDocumentedFormat) {
    // With or without the byte order mark that some editors put first.
    for (std::string start : {"", "\xEF\xBB\xBF"}) {
        // The byte order mark is invisible in a failure message, so its length is traced instead:
        // 0 without it, 3 with it.
        SCOPED_TRACE(start.size());
        TempDir dir;
        tarnlow::sim::SimLog log;
        writeFile(dir / "settings.conf",
                  start + "EnableHotkey=bool:false\r\n"
                          "# a comment\n\n"
                          "  EnableMouseButton = bool:true  \n"
                          "MouseButton=uint:2\n"
                          "FontSizeSmall=int:11\n"
                          "NewTrigger=string:\"\\u02c4Z\"\n"
                          "Pair=string:\"\\ud83d\\ude00\"\n");
        SettingsFile file(dir / "settings.conf", log);
        SettingsMap expected = {{"EnableHotkey", false},
                                {"EnableMouseButton", true},
                                {"MouseButton", std::uint64_t{2}},
                                {"FontSizeSmall", std::int64_t{11}},
                                {"NewTrigger", std::string("\xCB\x84Z")},
                                {"Pair", std::string("\xF0\x9F\x98\x80")}};
        EXPECT_EQ(file.load(), expected);
        EXPECT_TRUE(log.messages().empty());
    }
}

// Having no file, or even no folder, is a normal first start, so nothing may be logged.
TEST(SettingsFile, MissingFileIsEmptyAndSilent) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    SettingsFile file(dir / "none/settings.conf", log);
    EXPECT_TRUE(file.load().empty());
    EXPECT_TRUE(log.messages().empty());
}

TEST(SettingsFile, DamagedFileIsKeptAsideLoggedAndNeverOverwritten) {
    std::vector<std::string> damaged = {
        "EnableHotkey=bool:maybe\n",
        "EnableHotkey\n",
        "MouseButton=uint:-1\n",
        "MouseButton=uint:99999999999999999999\n",
        "FontSizeSmall=int:11px\n",
        "NewTrigger=string:\"open\n",
        "NewTrigger=string:\"bad \\q escape\"\n",
        "NewTrigger=string:\"\\ud800\"\n",
        "Size=double:1.5\n",
        "=bool:true\n",
        std::string("Binary=string:\"a\"\n\0\0", 20),
    };
    for (const std::string& text : damaged) {
        SCOPED_TRACE(text);
        // The reader gives nothing at all, not the good lines before the damage.
        SettingsMap partial;
        std::string reason;
        // A valid line goes first, so a parser that fills the map as it reads would leave Good
        // behind and fail the next check.
        EXPECT_FALSE(SettingsFile::parse("Good=bool:true\n" + text, partial, reason));
        EXPECT_TRUE(partial.empty());
        EXPECT_FALSE(reason.empty());
        TempDir dir;
        tarnlow::sim::SimLog log;
        std::string path = dir / "settings.conf";
        writeFile(path, text);
        SettingsFile file(path, log);
        EXPECT_TRUE(file.load().empty());
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_NE(log.messages()[0].find("damaged"), std::string::npos);
        ASSERT_FALSE(file.damagedCopyPath().empty());
        EXPECT_EQ(readFile(file.damagedCopyPath()), text);
        // The damaged file is moved, not copied: its old name must be free for the next save.
        EXPECT_FALSE(fs::exists(path));
        EXPECT_NE(file.damagedCopyPath().find("settings.conf.damaged-"), std::string::npos);

        // The program goes on: saving writes a fresh file, the damaged copy stays as it was.
        ASSERT_TRUE(file.save({{"EnableHotkey", true}}));
        EXPECT_EQ(readFile(file.damagedCopyPath()), text);
        EXPECT_EQ(file.load(), (SettingsMap{{"EnableHotkey", true}}));
    }
}

// One object meets damage twice in quick succession. damagedCopyPath() tells only of the latest
// copy, so the first path is kept before the second load. A name that repeated would let the
// second copy replace the first and lose the user's text.
TEST(SettingsFile, SecondDamageInTheSameSecondGetsItsOwnCopy) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    std::string path = dir / "settings.conf";
    SettingsFile file(path, log);
    writeFile(path, "first damage\n");
    file.load();
    std::string first = file.damagedCopyPath();
    writeFile(path, "second damage\n");
    file.load();
    std::string second = file.damagedCopyPath();
    EXPECT_NE(first, second);
    EXPECT_EQ(readFile(first), "first damage\n");
    EXPECT_EQ(readFile(second), "second damage\n");
}

TEST(SettingsFile, UnreadableFileIsKeptAsideAndDefaultsUsed) {
    // Root ignores mode 0, so the load would succeed and there would be nothing to test.
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempDir dir;
    tarnlow::sim::SimLog log;
    std::string path = dir / "settings.conf";
    writeFile(path, "EnableHotkey=bool:false\n");
    ::chmod(path.c_str(), 0);
    SettingsFile file(path, log);
    EXPECT_TRUE(file.load().empty());
    ASSERT_EQ(log.messages().size(), 1u);
    // Renaming needs rights on the folder, not on the file, so even a file that cannot be opened
    // can be moved aside.
    EXPECT_FALSE(file.damagedCopyPath().empty());
}

TEST(SettingsFile, SomethingElseThanAFileIsLeftAloneWithoutHanging) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    std::string path = dir / "settings.conf";
    // Opening a FIFO for reading normally blocks until a writer appears. No writer ever comes
    // here, so a plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    SettingsFile file(path, log);
    EXPECT_TRUE(file.load().empty());
    // Counted before the refused save, so the one message belongs to load().
    EXPECT_EQ(log.messages().size(), 1u);
    EXPECT_FALSE(file.save({{"A", true}}));
    EXPECT_TRUE(fs::is_fifo(path));
}

TEST(SettingsFile, FailedSaveReportsAndLeavesNoTemporaryFile) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    // A folder where the file should be: the rename cannot replace it.
    std::string path = dir / "settings.conf";
    // rename() cannot put a file over a folder, so the save fails at its last step, when its
    // temporary file has already been written.
    fs::create_directories(path + "/inside");
    SettingsFile file(path, log);
    EXPECT_FALSE(file.save({{"A", true}}));
    EXPECT_EQ(filesIn(dir.path), std::vector<std::string>{"settings.conf"});
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST(SettingsFile, SaveFailureKeepsTheOldFileAndLeavesNoTemporaryFile) {
    // The test makes saving fail through the folder's permissions, which do not bind root.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    tarnlow::sim::SimLog log;
    std::string path = dir / "settings.conf";
    SettingsFile file(path, log);
    ASSERT_TRUE(file.save({{"EnableHotkey", false}}));
    std::string before = readFile(path);
    ::chmod(dir.path.c_str(), 0500);
    // Mode 0500 lets the folder be read and entered but lets no name be created in it. The
    // settings file itself is still writable, so a save that wrote in place would succeed here and
    // change it.
    EXPECT_FALSE(file.save({{"EnableHotkey", true}}));
    ::chmod(dir.path.c_str(), 0700);
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(filesIn(dir.path), std::vector<std::string>{"settings.conf"});
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST(SettingsFile, AtomicReplaceLeavesOldOrNewNeverAMix) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    std::string path = dir / "settings.conf";
    SettingsFile file(path, log);
    SettingsMap small = {{"A", true}};
    SettingsMap big;
    // The values alone come to 80,000 bytes, so a file written in place would stay incomplete long
    // enough for the reader to notice.
    for (int i = 0; i < 2000; ++i) big["Key" + std::to_string(i)] = std::string(40, 'x');
    ASSERT_TRUE(file.save(small));
    // A reader that opens the file while saves run only ever sees one whole version.
    std::string smallText = readFile(path);
    ASSERT_TRUE(file.save(big));
    std::string bigText = readFile(path);
    pid_t child = ::fork();
    // The child alternates the two versions, starting with big and ending with small. It leaves
    // through _exit, because a normal return would run TempDir's destructor and delete the folder
    // under the parent.
    if (child == 0) {
        for (int i = 0; i < 200; ++i) file.save(i % 2 ? small : big);
        ::_exit(0);
    }
    int mixed = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string seen = readFile(path);
        // Counted instead of asserted, so that the loop runs on to waitpid and leaves no child
        // behind.
        if (seen != smallText && seen != bigText) ++mixed;
    }
    // The child must be gone before the folder is listed, or a temporary file of a save still
    // running could show up.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_EQ(filesIn(dir.path), std::vector<std::string>{"settings.conf"});
}

// SIGKILL cannot be caught, so a killed writer has no chance to clean up. The children only save,
// their leftovers pile up over the rounds, and the restarted object at the end has to remove them
// and report how many there were.
TEST(SettingsFile, KilledSavesLeaveAWholeFileAndTheirTemporariesGoAtTheNextStart) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    const std::string path = dir / "settings.conf";
    SettingsMap first, second;
    for (int i = 0; i < 100; ++i) {
        first["Key" + std::to_string(i)] = std::string(1000, 'a');
        second["Key" + std::to_string(i)] = std::string(1000, 'b');
    }
    // format() must give exactly the text that save() writes, since the file is compared with
    // these two strings after each kill.
    const std::string firstText = SettingsFile::format(first), secondText = SettingsFile::format(second);
    ASSERT_TRUE(SettingsFile(path, log).save(first));
    std::size_t left = 0;
    int kills = 0;
    // Kill a saving process at varied moments until some kills have caught a save half done.
    for (; kills < 300 && left < 5; ++kills) {
        // The pipe tells the parent when the child has finished its first save, so that the delay
        // before the kill starts from a writer already at work and not from a process still
        // starting up.
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SettingsFile writer(path, log);
            for (int i = 0;; ++i) {
                writer.save(i % 2 ? first : second);
                // The (void)! only quiets the warning about an unused result of write().
                if (i == 0) (void)!::write(started[1], "s", 1);
            }
        }
        char byte;
        ::close(started[1]);
        // The parent has closed its own write end, so a child that died early gives end of file,
        // 0, instead of a wait without end. The pause that follows varies from 0 to 2999
        // microseconds: round 1 waits 397, round 7 waits 2779, round 8 wraps round to 176.
        ASSERT_EQ(::read(started[0], &byte, 1), 1);
        ::close(started[0]);
        ::usleep(static_cast<useconds_t>((kills * 397) % 3000));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string seen = readFile(path);
        ASSERT_TRUE(seen == firstText || seen == secondText) << "after kill " << kills;
        // Whatever stands beside settings.conf is a leftover temporary; the 1 taken off is
        // settings.conf itself.
        left = filesIn(dir.path).size() - 1;
    }
    // With no leftover the checks below would pass without having tested the removal.
    ASSERT_GT(left, 0u) << "no kill in " << kills << " caught a save";

    SettingsFile restarted(path, log);
    const SettingsMap loaded = restarted.load();
    EXPECT_TRUE(loaded == first || loaded == second);
    EXPECT_EQ(filesIn(dir.path), std::vector<std::string>{"settings.conf"});
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_NE(log.messages()[0].find("Removed " + std::to_string(left)), std::string::npos);
}

// A leftover is removed only if the name matches, it is a regular file and no one holds a lock on
// it. The name is a dot, the settings file's name, the mark .tarnlow- and exactly six letters or
// digits.
TEST(SettingsFile, OnlyAbandonedTemporariesOfOursAreRemoved) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    writeFile(dir / "settings.conf", "A=bool:true\n");
    writeFile(dir / "elsewhere", "not ours\n");
    const std::string abandoned = ".settings.conf.tarnlow-Ab3xY9";
    const std::vector<std::string> kept = {
        "settings.conf.Ab3xY9",               // no mark of ours: a user's copy
        ".settings.conf.tarnlow-Ab3xY",       // too short
        ".settings.conf.tarnlow-Ab3xY9.bak",  // longer
        ".settings.conf.tarnlow-Ab-xY9",      // not mkostemp's letters
        ".other.conf.tarnlow-Ab3xY9",         // another file's
    };
    writeFile(dir / abandoned, "Key0=string:\"aaa");
    for (const std::string& name : kept) writeFile(dir / name, "x\n");
    // Named like ours but a link, a folder, and one whose writer still holds it.
    fs::create_symlink(dir / "elsewhere", dir.path / ".settings.conf.tarnlow-Link01");
    fs::create_directory(dir.path / ".settings.conf.tarnlow-Dir001");
    writeFile(dir / ".settings.conf.tarnlow-Busy01", "");
    // A flock lock belongs to the open file and not to the process, so this descriptor also blocks
    // a second open made by the same test. It stays open until load() has returned.
    const int busy = ::open((dir / ".settings.conf.tarnlow-Busy01").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(busy, LOCK_EX), 0);

    SettingsFile file(dir / "settings.conf", log);
    EXPECT_EQ(file.load(), (SettingsMap{{"A", true}}));
    ::close(busy);
    std::vector<std::string> expected = kept;
    expected.insert(expected.end(), {"elsewhere", "settings.conf", ".settings.conf.tarnlow-Link01",
                                     ".settings.conf.tarnlow-Dir001", ".settings.conf.tarnlow-Busy01"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(filesIn(dir.path), expected);
    EXPECT_EQ(readFile(dir / "elsewhere"), "not ours\n");
    EXPECT_EQ(log.messages().size(), 1u);
}

// UserDefaults does not know the key of the newer version, yet must write it back with its own
// change; otherwise running an older program once would delete it. The second SettingsFile reads
// what is really on disk.
TEST(SettingsFile, UnknownKeysSurviveASaveThroughTheDefaults) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    std::string path = dir / "settings.conf";
    writeFile(path, "FromANewerVersion=string:\"keep me\"\nEnableHotkey=bool:true\n");
    SettingsFile file(path, log);
    tarnlow::UserDefaults defaults(file);
    defaults.registerDefaults({{"EnableHotkey", true}});
    defaults.setBool("EnableHotkey", false);
    SettingsFile reread(path, log);
    SettingsMap expected = {{"FromANewerVersion", std::string("keep me")}, {"EnableHotkey", false}};
    EXPECT_EQ(reread.load(), expected);
}

TEST(SettingsFile, WritesThroughASymbolicLink) {
    // A managed dotfile: the link stays and its target gets the settings, whether the target
    // exists yet or not, however the link is written.
    struct Case {
        const char* name;
        bool targetExists;
        const char* link;  // what settings.conf points to
        const char* hop;   // a second link on the way, or null
    };
    const Case cases[] = {
        {"existing target", true, "@/dotfiles/settings.conf", nullptr},
        {"dangling absolute", false, "@/dotfiles/settings.conf", nullptr},
        {"dangling relative", false, "dotfiles/settings.conf", nullptr},
        {"dangling through two links", false, "hop.conf", "dotfiles/settings.conf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        tarnlow::sim::SimLog log;
        // A leading @ stands for the temporary folder, whose name is known only at run time, and
        // makes the link absolute. Other targets stay relative and are resolved from the folder
        // that holds the link.
        auto expand = [&](std::string p) { return p[0] == '@' ? dir.path.string() + p.substr(1) : p; };
        fs::create_directory(dir.path / "dotfiles");
        const std::string real = dir / "dotfiles/settings.conf";
        if (c.targetExists) writeFile(real, "A=bool:true\n");
        fs::create_symlink(expand(c.link), dir.path / "settings.conf");
        // With a hop, the first link's target is itself the name of a link: settings.conf leads to
        // hop.conf, which leads to dotfiles/settings.conf.
        if (c.hop) fs::create_symlink(expand(c.hop), dir.path / c.link);
        SettingsFile file(dir / "settings.conf", log);
        EXPECT_EQ(file.load().empty(), !c.targetExists);
        ASSERT_TRUE(file.save({{"A", false}}));
        // Renaming a new file over settings.conf would replace the link itself, so save() has to
        // find the end of the chain first.
        EXPECT_TRUE(fs::is_symlink(dir.path / "settings.conf"));
        EXPECT_NE(readFile(real).find("A=bool:false"), std::string::npos);
        EXPECT_EQ(file.load(), (SettingsMap{{"A", false}}));
        EXPECT_TRUE(log.messages().empty());
    }
}

// The two links point at each other, so following them never reaches a file. The save must give up
// with one message and leave both links in place.
TEST(SettingsFile, LinkLoopIsReportedNotFollowedForever) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    fs::create_symlink("b.conf", dir.path / "settings.conf");
    fs::create_symlink("settings.conf", dir.path / "b.conf");
    SettingsFile file(dir / "settings.conf", log);
    EXPECT_FALSE(file.save({{"A", true}}));
    EXPECT_TRUE(fs::is_symlink(dir.path / "settings.conf"));
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"b.conf", "settings.conf"}));
    ASSERT_EQ(log.messages().size(), 1u);
}

TEST(SettingsFile, DefaultPathFollowsXdgConfigHome) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied at once, because setenv may change or release the memory that old points to.
    // Afterwards old serves only to tell an unset variable from an empty one.
    std::string saved = old ? old : "";
    ::setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(SettingsFile::defaultPath(), "/somewhere/config/tarnlow/settings.conf");
    ::setenv("XDG_CONFIG_HOME", "", 1);
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/home/u", 1);
    // An empty XDG_CONFIG_HOME counts as unset, so the path falls back to .config in the home
    // folder.
    EXPECT_EQ(SettingsFile::defaultPath(), std::string(std::getenv("HOME")) + "/.config/tarnlow/settings.conf");
    if (old) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
}
