// tarnlow-dump: builds the mirror of the frontmost application's menus with the product's own
// code (the mirror over the AT-SPI layer and the X11 workspace), opens every submenu as the
// pop-up would, and prints the tree; or presses one item through the mirror.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "MenuDump.h"
#include "search/MenuSearch.h"
#include "search/MenuSearchProvider.h"
#include "platform/linux/xdg/SearchHistoryFile.h"
#include "settings/SettingsKeys.h"
#include "mirror/AppAccessibility.h"
#include "mirror/FullRead.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/MenuReadScope.h"
#include "platform/MenuItem.h"
#include "platform/UserDefaults.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/DBusAtspiBackend.h"
#include "platform/linux/atspi/LinuxWorkspace.h"
#include "platform/linux/wayland/ActiveFrameQuery.h"
#include "platform/linux/wayland/CompositorProbe.h"
#include "platform/linux/xdg/SettingsFile.h"

#ifndef TARNLOW_VERSION
// Used when the build passes no version of its own; --version then prints "tarnlow-dump 0".
#define TARNLOW_VERSION "0"
#endif

namespace {

using namespace tarnlow;

// These values are the process's exit status and are spelled out in usage(), so a change here
// needs the same change in that text. kUsage also comes from search(), when the settings have type
// to search off.
enum Exit { kOk = 0, kNoBus = 1, kUsage = 2, kNoApplication = 3, kNoItem = 4 };

// Messages go to stderr, so standard output carries the dump alone even with --verbose. Without
// that option they are dropped.
class StderrLog : public Log {
public:
    explicit StderrLog(bool verbose) : verbose_(verbose) {}
    void log(const std::string& message) override {
        if (verbose_) std::cerr << "tarnlow-dump: " << message << "\n";
    }

private:
    bool verbose_;
};

// What parse() read from the command line. A pid of 0 and an empty name both mean "not given",
// which works because parse() refuses those two as values.
struct Options {
    long pid = 0;
    std::string name;
    int depth = -1;  // all
    bool json = false;
    bool stats = false;
    bool verbose = false;
    // Left empty, these two let the user's own settings decide; main() merges them with value_or.
    // The command line can turn key equivalents on and folding off, not the reverse.
    std::optional<bool> showKeyEquivalents;
    std::optional<bool> foldAlternates;
    std::optional<std::string> press;
    std::optional<std::string> search;
    // Has an effect only together with --search.
    long searches = 1;
};

void usage(std::ostream& out) {
    out << "usage: tarnlow-dump [--pid N | --name NAME] [--depth N] [--json] [--stats]\n"
           "                    [--show-key-equivalents] [--no-fold-alternates] [--verbose]\n"
           "                    [--press \"Menu>Item>...\"] [--search \"TEXT\" [--searches N]]\n"
           "       tarnlow-dump --help | --version\n"
           "Prints the mirror of the frontmost application's menus, built as the pop-up builds it,\n"
           "or presses one item through it.\n"
           "\n"
           "Exit status: 0 done; 1 no accessibility bus; 2 wrong usage (or --search while type\n"
           "to search is off); 3 no such application, or it shows no menu bar, does not answer\n"
           "or went away; 4 the item to press does not exist, opens a submenu, is disabled or\n"
           "cannot be pressed.\n";
}

// Accepts plain decimal digits, so "-5", "+5" and "5 " all fail. On failure the value is left
// untouched.
bool parseNumber(const std::string& text, long& value) {
    // Twelve digits at most stay well inside a 64-bit long, so stol below has neither an empty nor
    // an out-of-range input to throw on.
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::stol(text);
    return true;
}

// Returns nothing on wrong usage, and main() then prints the usage text. The arguments are handled
// from left to right, so --help or --version ends the program at once unless an earlier argument
// was already refused.
std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument as the option's value and moves the loop past it, which is why i
        // is captured by reference. The value is taken whatever it looks like: in "--search
        // --json" the text searched for is "--json".
        auto value = [&](const char* what) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                std::cerr << "tarnlow-dump: " << a << " needs " << what << "\n";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (a == "--pid") {
            auto v = value("a process id");
            long n = 0;
            if (!v || !parseNumber(*v, n) || n <= 0) {
                std::cerr << "tarnlow-dump: --pid needs a process id\n";
                return std::nullopt;
            }
            o.pid = n;
        } else if (a == "--name") {
            auto v = value("an application name");
            if (!v || v->empty()) return std::nullopt;
            o.name = *v;
        } else if (a == "--depth") {
            auto v = value("a number");
            long n = 0;
            if (!v || !parseNumber(*v, n) || n < 1) {
                std::cerr << "tarnlow-dump: --depth needs a number of levels, 1 or more\n";
                return std::nullopt;
            }
            // Clamped before the cast, as parseNumber() lets through numbers too large for an int:
            // 5000000000 becomes 1000.
            o.depth = static_cast<int>(std::min(n, 1000L));
        } else if (a == "--json") {
            o.json = true;
        } else if (a == "--stats") {
            o.stats = true;
        } else if (a == "--verbose") {
            o.verbose = true;
        } else if (a == "--show-key-equivalents") {
            o.showKeyEquivalents = true;
        } else if (a == "--no-fold-alternates") {
            o.foldAlternates = false;
        } else if (a == "--press") {
            auto v = value("a menu path such as \"File>New Window\"");
            if (!v || v->empty()) return std::nullopt;
            o.press = *v;
        } else if (a == "--search") {
            auto v = value("the text to search for");
            // Unlike --name and --press, an empty text is accepted here, and main() still runs a
            // search for it because the optional is set.
            if (!v) return std::nullopt;
            o.search = *v;
        } else if (a == "--searches") {
            // Searches one after another, as that many pop-ups over the same window would.
            auto v = value("a number");
            long n = 0;
            if (!v || !parseNumber(*v, n) || n < 1 || n > 100) {
                std::cerr << "tarnlow-dump: --searches needs a number from 1 to 100\n";
                return std::nullopt;
            }
            o.searches = n;
        } else if (a == "--help" || a == "-h") {
            usage(std::cout);
            std::exit(kOk);
        } else if (a == "--version") {
            std::cout << "tarnlow-dump " << TARNLOW_VERSION << "\n";
            std::exit(kOk);
        } else {
            std::cerr << "tarnlow-dump: unknown option " << a << "\n";
            return std::nullopt;
        }
    }
    // Checked after the loop, so the order in which the two options were given does not matter.
    if (o.pid && !o.name.empty()) {
        std::cerr << "tarnlow-dump: give --pid or --name, not both\n";
        return std::nullopt;
    }
    return o;
}

// Cuts a path at each '>' and trims spaces, not tabs, around the parts: "File > New Window" gives
// "File" and "New Window". The result has at least one part, even for an empty path, and press()
// relies on that to have an item after its loop.
std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('>', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto first = part.find_first_not_of(' ');
        const auto last = part.find_last_not_of(' ');
        // A part of nothing but spaces has no first character to cut from, and substr would throw
        // on npos, so it becomes an empty string.
        parts.push_back(first == std::string::npos ? std::string() : part.substr(first, last - first + 1));
        // Tested after the push, so the text behind the last '>' is kept too: "File>" gives "File"
        // and an empty part.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

// Walks the mirror down one title per level and performs the action of the last item. The top menu
// must already be filled, which main() does before the call; the deeper ones are filled here as
// they are reached.
int press(AppAccessibility& mirror, const std::string& path) {
    const auto parts = splitPath(path);
    std::shared_ptr<Menu> menu = mirror.menu();
    std::shared_ptr<MenuItem> item;
    std::string walked;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            // The item is the one found in the round before; a missing one has already returned,
            // so it is not null here.
            if (!item->submenu()) {
                std::cerr << "tarnlow-dump: \"" << walked << "\" has no submenu\n";
                return kNoItem;
            }
            menu = item->submenu();
            // The delegate fills the submenu when it is about to open. Looking up the next title
            // before this call could miss items that have not been read yet.
            if (menu->delegate()) menu->delegate()->menuNeedsUpdate(*menu);
        }
        item = menu->itemWithTitle(parts[i]);
        // Extended before the check below, so the message names the path up to and including the
        // part that was not found.
        walked += (i ? " > " : "") + parts[i];
        if (!item || item->isSeparatorItem()) {
            std::cerr << "tarnlow-dump: no menu item \"" << walked << "\"\n";
            return kNoItem;
        }
    }
    if (item->submenu()) {
        std::cerr << "tarnlow-dump: \"" << walked << "\" opens a submenu and cannot be chosen\n";
        return kNoItem;
    }
    if (!item->isEnabled()) {
        std::cerr << "tarnlow-dump: \"" << walked << "\" is disabled\n";
        return kNoItem;
    }
    // A false result means no press was made, so the success line below is not printed for it.
    if (!item->performAction()) {
        std::cerr << "tarnlow-dump: \"" << walked << "\" has nothing to press\n";
        return kNoItem;
    }
    std::cout << "pressed " << walked << "\n";
    return kOk;
}

// The ranked results of the search for the text, as the pop-up ranks them (all of them: the
// pop-up shows the first MenuSearch::kMaxResults), with the user's history of choices.
int search(AppAccessibility& mirror, MenuSearchProvider& provider, Workspace& workspace, const std::string& typed,
           long searches, bool json, bool stats, const std::function<std::uint64_t()>& requests, double readAheadMs) {
    using Clock = std::chrono::steady_clock;
    // Declared outside the loop because the results reach their entries through pointers: the last
    // round's session has to stay alive until they are printed.
    std::unique_ptr<PopUpSearch> session;
    MenuSearch* search = nullptr;
    std::vector<SearchMatcher::Result> results;
    // Each round starts a new session over the mirror's menu and, with --stats, prints its own
    // line. The results are overwritten, so the last round's are the ones printed at the end.
    for (long round = 0; round < searches; ++round) {
        // The previous session ends before the clock starts, so its teardown is not counted in
        // this round's times and two sessions do not overlap.
        session.reset();
        const auto started = Clock::now();
        const std::uint64_t requestsBefore = requests();
        // Ticks from the start of the round to the first later arrival, or -1 while there has been
        // none. It is atomic so that the callback may run on another thread than this one.
        std::atomic<long long> firstArrival{-1};
        session = provider.beginSearch(mirror.menu(), " > ", [&] {
            long long none = -1;
            // The exchange succeeds only while the value is still -1, so later arrivals leave the
            // first time in place. A failed exchange writes the current value into its first
            // argument, hence the local variable.
            firstArrival.compare_exchange_strong(none, (Clock::now() - started).count());
        });
        search = dynamic_cast<MenuSearch*>(session.get());
        // The cast also gives null for a null session, so one test covers both cases.
        if (!search) {
            std::cerr << "tarnlow-dump: type to search is off in the settings\n";
            return kUsage;
        }
        // Counted before the wait and before the arrivals are taken in, so it is the number of
        // commands a person could search straight away.
        const std::size_t atOnce = search->entryCount();
        provider.collector().waitUntilRead();
        const auto read = Clock::now() - started;
        // What was read during the wait must be taken into the session before ranking, or the
        // results and the second entry count would cover just the commands known at once.
        search->takeArrivals();
        results = search->ranked(typed);
        if (stats) {
            // Turns raw steady_clock ticks into milliseconds; with a nanosecond clock, 2500000
            // ticks print as 2.5.
            const auto ms = [](long long ticks) { return std::chrono::duration<double, std::milli>(Clock::duration(ticks)).count(); };
            char line[280];
            // The size passed to snprintf bounds the line. A longer text would be cut, losing its
            // final newline, so the buffer has to grow with the format.
            std::snprintf(line, sizeof line,
                          "search: %zu commands at once (menus read before: rebuilt and read ahead in %.1f ms, %llu "
                          "requests), more after %.1f ms, all %zu read after %.1f ms (%llu requests)\n",
                          atOnce, readAheadMs, static_cast<unsigned long long>(requestsBefore), ms(firstArrival.load()),
                          search->entryCount(), ms(read.count()),
                          static_cast<unsigned long long>(requests() - requestsBefore));
            std::cerr << line;
        }
    }
    // Asked after the search, when the application may be gone; the output then has an empty name
    // and process id 0.
    const auto app = workspace.activeApplication();
    const std::string name = app ? app->name : std::string();
    const long pid = app ? app->processIdentifier : 0;
    if (json) {
        std::cout << "{\"app\":" << MenuDump::jsonString(name) << ",\"pid\":" << pid
                  << ",\"query\":" << MenuDump::jsonString(typed) << ",\"results\":[";
        // Commas are written before each element but the first, so empty lists come out as valid
        // JSON. Strings pass through jsonString(), as titles may hold quotes or control
        // characters.
        for (std::size_t i = 0; i < results.size(); ++i) {
            const SearchEntry& e = *results[i].entry;
            std::cout << (i ? "," : "") << "{\"path\":[";
            for (std::size_t k = 0; k < e.path.size(); ++k) std::cout << (k ? "," : "") << MenuDump::jsonString(e.path[k]);
            std::cout << "],\"title\":" << MenuDump::jsonString(e.title) << ",\"enabled\":" << (e.enabled ? "true" : "false")
                      << ",\"state\":" << (e.state ? 1 : 0) << ",\"key\":" << MenuDump::jsonString(e.keyEquivalent)
                      << ",\"mask\":" << e.modifierMask << "}";
        }
        std::cout << "]}\n";
        return kOk;
    }
    std::cout << name << " (pid " << pid << "): " << results.size() << " results for \"" << typed << "\"\n";
    for (const auto& result : results) {
        const SearchEntry& e = *result.entry;
        // Builds lines such as "[x] View > Toolbar    Ctrl+T    (disabled)", where the mark, the
        // shortcut and the last note appear only when they apply.
        std::string line = e.state ? "[x] " : "";
        for (const auto& part : e.path) line += MenuDump::printable(part) + " > ";
        line += MenuDump::printable(e.title);
        const std::string shortcut = MenuDump::shortcutText(e.keyEquivalent, e.modifierMask);
        if (!shortcut.empty()) line += "    " + shortcut;
        if (!e.enabled) line += "    (disabled)";
        std::cout << line << "\n";
    }
    return kOk;
}

// In a Wayland session no display names the window in front: the frame whose state says it is
// active is, as it was when asked once at start (the compositor's own left out).
std::optional<lnx::ActiveWindowInfo> frontFrameOnTheBus(long compositor) {
    auto backend = lnx::DBusAtspiBackend::shared();
    const auto frames = lnx::askActiveFrames(*backend, static_cast<long>(::getpid()));
    std::vector<std::string> buses;
    for (const auto& frame : frames) buses.push_back(frame.bus);
    // The processes are asked for together, and the answer at index i belongs to the frame at
    // index i; the loop below depends on that order.
    const auto processes = backend->processIdentifiers(buses);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // A compositor process id of 0 or less means it is not known, and then no frame is left
        // out.
        if (compositor > 0 && processes[i] == compositor) continue;
        lnx::ActiveWindowInfo info;
        // Not an X11 window id but the frame's place in the list counted from 1, so the first
        // frame gets 1 and no frame gets 0.
        info.window = static_cast<std::uint32_t>(i + 1);
        info.processIdentifier = processes[i];
        info.frame = frames[i];
        return info;
    }
    return std::nullopt;
}

}  // namespace

// Sets up the accessibility layer, builds the mirror over it, and then presses, searches or prints
// the whole tree. The objects take one another by reference and are destroyed in reverse order, so
// each has to be declared after those it uses.
int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        // Goes to stderr, unlike --help, so that a script reading the output does not take it for
        // a dump.
        usage(std::cerr);
        return kUsage;
    }
    // The time_ms of --stats counts from here, so it includes connecting to the bus and not just
    // reading the menus.
    const auto started = std::chrono::steady_clock::now();
    StderrLog log(options->verbose);
    // The desktop entries are read meanwhile, for the application's name.
    const auto names = lnx::ApplicationNames::ofSession();
    names->readAhead();

    // The flag is copied into the callback, because the shared backend does not belong to main()
    // and may keep the callback longer than the options live.
    lnx::DBusAtspiBackend::shared()->setLog([verbose = options->verbose](const std::string& message) {
        if (verbose) std::cerr << "tarnlow-dump: " << message << "\n";
    });
    // On X11 the window in front is known before the accessibility bus is: its menu model is
    // read while the bus is connected to and asked for the window's application.
    const auto compositor = lnx::CompositorProbe::probe();
    // Made in one of two places. With no compositor reachable it is made here, before the bus is
    // connected; otherwise it has to wait for the connection, since the active frame is asked for
    // over the bus. Both places test the same flag, so the layer is set by the time it is
    // dereferenced.
    std::unique_ptr<lnx::AtspiAccessibility> layer;
    if (!compositor.reachable) layer = std::make_unique<lnx::AtspiAccessibility>();
    // A full read is one read of the menus, from the search for the menu bar to its last menu.
    const bool fullRead = !options->press && !options->search;
    std::optional<MenuReadScope> read;
    // Opened before prepareMenuModel(), where reading can already begin, and not closed by hand,
    // so it lasts until main() returns.
    if (fullRead) read.emplace();
    if (layer) {
        // The names and the chosen application are set before prepareMenuModel(), so that it
        // prepares the model for the application asked for and not for the one in front.
        layer->setApplicationNames(names);
        if (options->pid || !options->name.empty())
            layer->setFocusOverride(lnx::AtspiAccessibility::FocusOverride{options->pid, options->name});
        layer->prepareMenuModel();
    }
    if (!lnx::DBusAtspiBackend::shared()->connect()) {
        std::cerr << "tarnlow-dump: no accessibility bus (is AT-SPI running in this session?)\n";
        return kNoBus;
    }
    if (compositor.reachable) {
        // Skipped when an application was asked for by process or name, as the focus override then
        // decides. The answer is captured by value, so the layer is told the same front window
        // however often it asks.
        const auto front = options->pid || !options->name.empty() ? std::nullopt : frontFrameOnTheBus(compositor.processIdentifier);
        layer = std::make_unique<lnx::AtspiAccessibility>(lnx::DBusAtspiBackend::shared(), [front] { return front; });
        layer->setApplicationNames(names);
        if (options->pid || !options->name.empty())
            layer->setFocusOverride(lnx::AtspiAccessibility::FocusOverride{options->pid, options->name});
    }
    lnx::AtspiAccessibility& accessibility = *layer;
    lnx::LinuxWorkspace workspace(accessibility);

    // The user's display settings, as the pop-up applies them.
    lnx::SettingsFile settingsFile(lnx::SettingsFile::defaultPath(), log);
    UserDefaults defaults(settingsFile);
    defaults.registerDefaults(preferenceDefaults());

    // The mirror is made whatever is in front; an application asked for by process or name
    // must be there.
    const bool picked = options->pid || !options->name.empty();
    auto mirror = AppAccessibility::initWithFocusedApp(accessibility, workspace, log);
    // A mirror alone is not proof that the chosen application exists, so with --pid or --name the
    // focused application is checked as well.
    if (!mirror || (picked && !accessibility.focusedApplication())) {
        if (options->pid)
            std::cerr << "tarnlow-dump: no accessible application with process id " << options->pid << "\n";
        else if (!options->name.empty())
            std::cerr << "tarnlow-dump: no accessible application named \"" << options->name << "\"\n";
        else
            std::cerr << "tarnlow-dump: no frontmost application on the accessibility bus\n";
        return kNoApplication;
    }
    mirror->setShowAppleMenu(defaults.boolForKey(HKShowAppleMenuKey));
    mirror->setShowApplicationMenu(defaults.boolForKey(HKShowApplicationMenuKey));
    // An option on the command line wins over the user's setting, which is read in its place when
    // the option was not given.
    mirror->setKeyEquivalents(options->showKeyEquivalents.value_or(defaults.boolForKey(HKShowKeyEquivalentsKey)));
    mirror->setFoldAlternateItems(options->foldAlternates.value_or(defaults.boolForKey(HKFoldAlternateKey)));
    // The full read opens every menu at once: a read ahead would only read them all a second time.
    mirror->setReadAhead(!fullRead);

    // Made before the menus are read ahead, as the program makes it.
    std::optional<lnx::SearchHistoryFile> historyFile;
    // Declared after the mirror and the history file, so it is destroyed before them: it is given
    // the mirror by reference and the history by pointer.
    std::optional<MenuSearchProvider> provider;
    if (options->search) {
        historyFile.emplace(lnx::SearchHistoryFile::defaultPath(), log);
        provider.emplace(*mirror, defaults, &*historyFile, log);
    }

    // Start of the "rebuilt and read ahead" time in the search statistics, which covers the update
    // and the wait for the cache readers.
    const auto rebuilt = std::chrono::steady_clock::now();
    mirror->update();
    std::shared_ptr<Menu> root = mirror->menu();
    // An empty top menu would leave nothing to press, search or print, so the program stops here
    // and asks for the application's role just to choose the message.
    if (root->numberOfItems() == 0) {
        // Tell a hung or vanished application from one without a menu bar.
        const auto app = accessibility.focusedApplication();
        // No focused application counts as InvalidElement. CannotComplete can therefore come only
        // from a real application, and the message below may use its process id without another
        // test.
        const AXError error =
            app ? accessibility.copyAttributeValue(app->element, ax::kRole).error : AXError::InvalidElement;
        if (error == AXError::CannotComplete)
            std::cerr << "tarnlow-dump: the application does not answer (process " << app->processIdentifier << ")\n";
        else if (error == AXError::InvalidElement)
            std::cerr << "tarnlow-dump: the application went away\n";
        else
            std::cerr << "tarnlow-dump: the application shows no menu bar on the accessibility bus\n";
        return kNoApplication;
    }
    // Otherwise the read-ahead runs in the background; let it settle as it would before a person
    // opens a menu.
    mirror->waitForCacheReaders();
    const std::chrono::duration<double, std::milli> readAhead = std::chrono::steady_clock::now() - rebuilt;
    // Fills the top menu as opening it would. press() updates menus from the second level down and
    // relies on this call for the first.
    if (root->delegate()) root->delegate()->menuNeedsUpdate(*root);

    // Tested before the search, so when both options are given the item is pressed and no search
    // runs.
    if (options->press) return press(*mirror, *options->press);
    if (options->search)
        return search(*mirror, *provider, workspace, *options->search, options->searches, options->json, options->stats,
                      [&] { return accessibility.requestCount(); }, readAhead.count());

    // Fills the submenus down to the chosen depth, -1 being all of them. The printing and counting
    // below walk the tree as this call leaves it.
    FullRead::openAll(*root, options->depth, log);
    // Taken before the output is written, so a slow terminal or pipe does not add to the time.
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);

    const auto app = workspace.activeApplication();
    if (options->json) {
        MenuDump::writeJson(std::cout, app ? app->name : std::string(), app ? app->processIdentifier : 0, *root);
    } else {
        // Here too the application may be gone: the text form then shows "?" with pid 0, and the
        // JSON form an empty name with pid 0.
        std::cout << (app ? app->name : std::string("?")) << " (pid " << (app ? app->processIdentifier : 0) << ")\n";
        // Starts at indent 1, so the top-level items stand two spaces in, under the application's
        // line.
        MenuDump::writeText(std::cout, *root, 1);
    }
    if (options->stats) {
        char line[128];
        std::snprintf(line, sizeof line, "requests: %llu time_ms: %.1f items: %zu\n",
                      static_cast<unsigned long long>(accessibility.requestCount()), elapsed.count(),
                      MenuDump::countItems(*root));
        // On stderr, so --json --stats still leaves nothing but the JSON on standard output.
        std::cerr << line;
    }
    return kOk;
}
