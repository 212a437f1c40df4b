/*
 * Checks that choices written through SearchHistoryFile survive a restart and that a damaged file
 * does not stop the history from working. SearchHistory is handed a pointer to the file object, so
 * the file object is declared first and outlives it. A second pair of objects on the same path
 * plays the next start: what it returns can only have come from the disk.
 */
#include "platform/linux/xdg/SearchHistoryFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "TempDir.h"
#include "platform/sim/SimLog.h"
#include "search/SearchHistory.h"

namespace fs = std::filesystem;
using tarnlow::SearchHistory;
using tarnlow::lnx::SearchHistoryFile;

namespace {

using Paths = std::vector<std::vector<std::string>>;

// Directory order is unspecified, so the names are sorted before they are compared.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SearchHistoryFile, KeepsChoicesInTheSettingsFolderAndReplacesThemWhole) {
    TempDir dir;
    tarnlow::sim::SimLog log;
    const std::string path = dir / "tarnlow/search-history.conf";
    {
        // The tarnlow folder does not exist yet, so saving has to create it.
        SearchHistoryFile file(path, log);
        SearchHistory history(&file, log);
        history.record("Geany", "filetype py", {"Document", "Set Filetype", "Python source file"});
        history.record("Geany", "new", {"File", "New"});
    }
    // Only the history itself: no temporary file is left beside it.
    EXPECT_EQ(namesIn(dir.path / "tarnlow"), (std::vector<std::string>{"search-history.conf"}));
    SearchHistoryFile file(path, log);
    SearchHistory history(&file, log);
    EXPECT_EQ(history.chosen("Geany", "filetype py"), (Paths{{"Document", "Set Filetype", "Python source file"}}));
}

TEST(SearchHistoryFile, ADamagedFileIsKeptAsideAndANewOneStarted) {
    // The first text fails as a settings file. The other three are well-formed settings without a
    // usable history, and they must end the same way.
    const std::vector<std::string> damaged = {
        "this is no history\n",                                    // not even a settings file
        "History=string:\"app\\tGeany\\nchose\\tnew\"\n",          // a choice without a title
        "History=bool:true\n",                                     // no text
        "Other=string:\"x\"\n",                                    // no history in it
    };
    for (const auto& text : damaged) {
        TempDir dir;
        tarnlow::sim::SimLog log;
        const std::string path = dir / "search-history.conf";
        writeFile(path, text);
        SearchHistoryFile file(path, log);
        SearchHistory history(&file, log);
        EXPECT_TRUE(history.chosen("Geany", "new").empty());
        ASSERT_FALSE(file.damagedCopyPath().empty()) << text;
        EXPECT_EQ(readFile(file.damagedCopyPath()), text);
        history.record("Geany", "new", {"File", "New"});
        // A new reader on the original path shows that the fresh history was written there.
        SearchHistoryFile reread(path, log);
        EXPECT_EQ(SearchHistory(&reread, log).chosen("Geany", "new"), (Paths{{"File", "New"}})) << text;
    }
}

}  // namespace
