// The mirror's costs on a simulated application of 12 menus of 40 items whose every
// accessibility request takes a real 20 microseconds: a rebuild of the root menu, the reading
// ahead of all menus, and the opening of a submenu read live and served from the cache.
// "requests" is the number of accessibility requests per operation.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "mirror/AppAccessibility.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimWorkspace.h"

namespace {

using namespace tarnlow;

constexpr int kMenus = 12;
constexpr int kItems = 40;
constexpr auto kDelay = std::chrono::microseconds(20);

std::string bigApplication() {
    std::string text = "menubar\n";
    for (int m = 0; m < kMenus; ++m) {
        text += "  \"Menu " + std::to_string(m) + "\"\n    menu\n";
        for (int i = 0; i < kItems; ++i) {
            text += "      \"Item " + std::to_string(m) + "." + std::to_string(i) + "\"";
            text += " cmd=" + std::string(1, static_cast<char>('A' + i % 26)) + " mods=" + std::to_string(i % 4);
            if (i % 7 == 0) text += " checked";
            text += "\n";
            if (i % 10 == 9) text += "        menu\n          \"Sub A\"\n          \"Sub B\"\n";
        }
    }
    return text;
}

struct World {
    sim::SimAccessibility ax;
    sim::SimWorkspace workspace{ax};
    sim::SimLog log;
    long pid = 0;
    std::unique_ptr<AppAccessibility> mirror;

    explicit World(const std::string& name) {
        pid = ax.launch(name, bigApplication());
        ax.setDelay(pid, kDelay);
        mirror = AppAccessibility::initWithFocusedApp(ax, workspace, log);
        mirror->setKeyEquivalents(true);
    }
    long mainRequests() const { return ax.counts(std::this_thread::get_id()).total(); }
};

void setRequests(benchmark::State& state, long requests) {
    state.counters["requests"] = benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
}

// Main thread: the top level only; the readers find their entries and end.
void BM_Rebuild(benchmark::State& state) {
    World w("TextEdit");
    w.mirror->update();
    w.mirror->waitForCacheReaders();
    w.ax.resetCounts();
    for (auto _ : state) {
        w.mirror->update();
        state.PauseTiming();
        w.mirror->waitForCacheReaders();
        state.ResumeTiming();
    }
    setRequests(state, w.mainRequests());
    state.counters["reader_requests"] =
        benchmark::Counter(static_cast<double>(w.ax.counts().total() - w.mainRequests()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first rebuild of a new mirror until every menu is in the cache (mostly background work).
void BM_ReadAheadAllMenus(benchmark::State& state) {
    World w("TextEdit");
    long requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        w.mirror = AppAccessibility::initWithFocusedApp(w.ax, w.workspace, w.log);
        w.ax.resetCounts();
        state.ResumeTiming();
        w.mirror->update();
        w.mirror->waitForCacheReaders();
        state.PauseTiming();
        requests += w.ax.counts().total();
        state.ResumeTiming();
    }
    setRequests(state, requests);
}
BENCHMARK(BM_ReadAheadAllMenus)->Unit(benchmark::kMillisecond)->UseRealTime();

void openMenu(benchmark::State& state, const std::string& application) {
    World w(application);
    w.mirror->update();
    w.mirror->waitForCacheReaders();
    Menu& menu = *w.mirror->menu()->itemAt(5)->submenu();
    w.ax.resetCounts();
    for (auto _ : state) w.mirror->menuNeedsUpdate(menu);
    if (menu.numberOfItems() != kItems) state.SkipWithError("menu not filled");
    setRequests(state, w.mainRequests());
}

// "Mail" is never read ahead: every opening reads the menu.
void BM_OpenSubmenuLive(benchmark::State& state) { openMenu(state, "Mail"); }
BENCHMARK(BM_OpenSubmenuLive)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenSubmenuFromCache(benchmark::State& state) { openMenu(state, "TextEdit"); }
BENCHMARK(BM_OpenSubmenuFromCache)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
