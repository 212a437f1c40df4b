// From a keystroke in the open pop-up to its results on screen, over a menu bar of 1 000
// commands already read (10 menus of 10 submenus of 10 commands, a simulated application):
// the search ranks the commands and the root menu shows and paints the results (Qt's
// offscreen platform). Each iteration is one keystroke, typing a letter or taking it back.
// Also the time until the first commands of an application not read before arrive, against
// the time of reading all of its menus, with every request taking 20 microseconds.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

#include "mirror/AppAccessibility.h"
#include "platform/Menu.h"
#include "platform/UserDefaults.h"
#include "platform/linux/qt/QtPopUpSearch.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimSettingsStorage.h"
#include "platform/sim/SimWorkspace.h"
#include "search/MenuSearchProvider.h"
#include "settings/SettingsKeys.h"

namespace {

using namespace tarnlow;

const char* const kWords[] = {"New", "Open", "Save", "Close", "Print", "Export", "Find", "Replace",
                              "Window", "Tab", "View", "Zoom", "Panel", "Format", "Indent", "Build"};

std::string menuBar() {
    std::string text = "menubar\n";
    for (int m = 0; m < 10; ++m) {
        text += "  \"" + std::string(kWords[m]) + " Menu\"\n    menu\n";
        for (int s = 0; s < 10; ++s) {
            text += "      \"" + std::string(kWords[(m + s) % 16]) + " Group " + std::to_string(s) + "\"\n        menu\n";
            for (int i = 0; i < 10; ++i)
                text += "          \"" + std::string(kWords[(m * 7 + s * 3 + i) % 16]) + " " +
                        kWords[(i * 5 + s) % 16] + " " + std::to_string(m * 100 + s * 10 + i) + "\" cmd=" +
                        std::string(1, static_cast<char>('A' + i)) + "\n";
        }
    }
    return text;
}

struct World {
    sim::SimAccessibility ax;
    sim::SimWorkspace workspace{ax};
    sim::SimLog log;
    sim::SimSettingsStorage settings;
    UserDefaults defaults{settings};
    long pid = 0;
    std::unique_ptr<AppAccessibility> mirror;
    std::unique_ptr<MenuSearchProvider> provider;

    // Nothing of an application named Safari is read ahead.
    explicit World(const char* name = "Editor", std::chrono::microseconds delay = {}) {
        defaults.registerDefaults(preferenceDefaults());
        pid = ax.launch(name, menuBar());
        ax.setDelay(pid, delay);
        mirror = AppAccessibility::initWithFocusedApp(ax, workspace, log);
        mirror->setKeyEquivalents(true);
        mirror->update();
        mirror->waitForCacheReaders();
        provider = std::make_unique<MenuSearchProvider>(*mirror, defaults, nullptr, log);
    }
};

void press(lnx::QtPopUpSearch& search, int key, const QString& text) {
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
    search.keyPressed(&event);
}

void BM_KeystrokeToResultsOnScreen(benchmark::State& state) {
    World w;
    QMenu root;
    lnx::QtPopUpSearch search(*w.provider, &root, w.mirror->menu(), [] {}, [](std::shared_ptr<MenuItem>) {}, false);
    root.addAction(QStringLiteral("File"));
    root.popup(QPoint(0, 0));
    press(search, Qt::Key_N, QStringLiteral("n"));
    w.provider->collector().waitUntilRead();
    QCoreApplication::processEvents();
    bool typed = false;
    for (auto _ : state) {
        if (typed) press(search, Qt::Key_Backspace, QString());
        else press(search, Qt::Key_E, QStringLiteral("e"));
        typed = !typed;
        root.repaint();
    }
    state.counters["entries"] = 1000;
    root.hide();
}
BENCHMARK(BM_KeystrokeToResultsOnScreen)->Unit(benchmark::kMillisecond);

void BM_FirstResultsOfAnUnreadApplication(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        World w("Safari", std::chrono::microseconds(20));
        AppAccessibility* mirror = w.mirror.get();
        MenuSearchProvider provider(*mirror, w.defaults, nullptr, w.log);
        std::atomic<bool> first{false};
        std::chrono::steady_clock::time_point firstAt;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto session = provider.beginSearch(mirror->menu(), " > ", [&] {
            if (!first.exchange(true)) firstAt = std::chrono::steady_clock::now();
        });
        provider.collector().waitUntilRead();
        const auto end = std::chrono::steady_clock::now();
        state.counters["first_ms"] = std::chrono::duration<double, std::milli>(firstAt - start).count();
        state.counters["full_ms"] = std::chrono::duration<double, std::milli>(end - start).count();
    }
}
BENCHMARK(BM_FirstResultsOfAnUnreadApplication)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
