// The search's matcher on a menu bar of 10 000 entries (20 menus, each of 10 submenus of 50
// commands, titled from a vocabulary of menu words): the time to rank every entry for one
// typed text. Run with --benchmark_repetitions=N to get the median per query.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "search/SearchMatcher.h"

namespace {

using namespace tarnlow;

// Both the generated titles and the number of matches per query depend on these words and their
// order, so a change here makes earlier timings incomparable.
const std::vector<std::string> kWords = {
    "New",    "Open",     "Save",    "Close",   "Print",  "Export",  "Import",  "Undo",    "Redo",
    "Cut",    "Copy",     "Paste",   "Delete",  "Select", "Find",    "Replace", "Go",      "Line",
    "Window", "Tab",      "View",    "Zoom",    "Toolbar", "Panel",  "Sidebar", "Document", "Format",
    "Indent", "Comment",  "Build",   "Run",     "Debug",  "Project", "Session", "Bookmark", "Marker",
    "Python", "Filetype", "Encoding", "Preferences", "Help", "About", "Plugin", "Macro", "Text",
};

// The same seed gives the same words on every run, as unsigned arithmetic wraps in a defined way.
// The shift drops the low bits, which repeat quickly in such a generator. Seed 1 becomes
// 1103527590, shifted 4310654, modulo 45 words 14: "Find", the title of menu 0.
std::string words(unsigned seed, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        if (i) out += ' ';
        out += kWords[(seed >> 8) % kWords.size()];
    }
    return out;
}

// Built at the first call and then shared by all queries.
const SearchMatcher& tenThousand() {
    static const SearchMatcher matcher = [] {
        SearchMatcher m;
        std::uint64_t order = 0;
        for (int menu = 0; menu < 20; ++menu) {
            std::vector<SearchEntry> entries;
            for (int sub = 0; sub < 10; ++sub)
                for (int item = 0; item < 50; ++item) {
                    SearchEntry e;
                    e.path = {words(menu * 7 + 1, 1), words(menu * 131 + sub * 17 + 3, 2)};
                    e.title = words(menu * 10007 + sub * 503 + item * 31 + 5, 3);
                    // Items 0, 9, 18, 27, 36 and 45 of each submenu are disabled, 1 200 entries in
                    // all.
                    e.enabled = item % 9 != 0;
                    // Runs on across menus: menu 1 starts at 500.
                    e.order = order++;
                    entries.push_back(std::move(e));
                }
            m.setGroup(static_cast<std::size_t>(menu), std::move(entries));
        }
        return m;
    }();
    return matcher;
}

// The texts range from a single letter to two words; no vocabulary word contains a q, which "xqz"
// asks for.
const std::vector<std::string> kQueries = {"n", "new", "filetype py", "nw", "save as", "xqz", "preferences help"};

void BM_RankTenThousand(benchmark::State& state) {
    // Fetched before the loop, so building the entries is not timed.
    const SearchMatcher& m = tenThousand();
    const std::string& query = kQueries[static_cast<std::size_t>(state.range(0))];
    std::size_t results = 0;
    for (auto _ : state) {
        auto ranked = m.rank(query);
        results = ranked.size();
        // Keeps the compiler from dropping a ranking whose contents nobody reads.
        benchmark::DoNotOptimize(ranked.data());
    }
    state.SetLabel("\"" + query + "\"");
    state.counters["entries"] = static_cast<double>(m.size());
    state.counters["results"] = static_cast<double>(results);
}
// DenseRange includes its upper end, hence the - 1.
BENCHMARK(BM_RankTenThousand)->DenseRange(0, static_cast<int>(kQueries.size()) - 1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
