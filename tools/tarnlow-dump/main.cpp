// tarnlow-dump: builds the mirror of the frontmost application's menus with the product's own
// code (the mirror over the AT-SPI layer and the X11 workspace), opens every submenu as the
// pop-up would, and prints the tree; or presses one item through the mirror.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MenuDump.h"
#include "app/SettingsKeys.h"
#include "mirror/AppAccessibility.h"
#include "platform/Log.h"
#include "platform/Menu.h"
#include "platform/MenuItem.h"
#include "platform/UserDefaults.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/atspi/DBusAtspiBackend.h"
#include "platform/linux/atspi/LinuxWorkspace.h"
#include "platform/linux/xdg/SettingsFile.h"

namespace {

using namespace tarnlow;

enum Exit { kOk = 0, kUsage = 1, kNoBus = 2, kNoApplication = 3, kNoItem = 4 };

class StderrLog : public Log {
public:
    explicit StderrLog(bool verbose) : verbose_(verbose) {}
    void log(const std::string& message) override {
        if (verbose_) std::cerr << "tarnlow-dump: " << message << "\n";
    }

private:
    bool verbose_;
};

struct Options {
    long pid = 0;
    std::string name;
    int depth = -1;  // all
    bool json = false;
    bool stats = false;
    bool verbose = false;
    std::optional<bool> showKeyEquivalents;
    std::optional<bool> foldAlternates;
    std::optional<std::string> press;
};

void usage(std::ostream& out) {
    out << "usage: tarnlow-dump [--pid N | --name NAME] [--depth N] [--json] [--stats]\n"
           "                    [--show-key-equivalents] [--no-fold-alternates] [--verbose]\n"
           "                    [--press \"Menu>Item>...\"]\n"
           "Prints the mirror of the frontmost application's menus, built as the pop-up builds it,\n"
           "or presses one item through it.\n";
}

bool parseNumber(const std::string& text, long& value) {
    if (text.empty() || text.size() > 12) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    value = std::stol(text);
    return true;
}

std::optional<Options> parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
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
        } else if (a == "--help" || a == "-h") {
            usage(std::cout);
            std::exit(kOk);
        } else {
            std::cerr << "tarnlow-dump: unknown option " << a << "\n";
            return std::nullopt;
        }
    }
    if (o.pid && !o.name.empty()) {
        std::cerr << "tarnlow-dump: give --pid or --name, not both\n";
        return std::nullopt;
    }
    return o;
}

// Opens every submenu below `menu` as the presenter does before showing it, down to `depth`
// levels (the menu itself is level 1).
void openAll(AppAccessibility& mirror, Menu& menu, int depth) {
    if (depth == 1) return;
    for (const auto& item : menu.items()) {
        if (!item->submenu()) continue;
        Menu& submenu = *item->submenu();
        if (submenu.delegate()) submenu.delegate()->menuNeedsUpdate(submenu);
        openAll(mirror, submenu, depth < 0 ? depth : depth - 1);
    }
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('>', start);
        std::string part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const auto first = part.find_first_not_of(' ');
        const auto last = part.find_last_not_of(' ');
        parts.push_back(first == std::string::npos ? std::string() : part.substr(first, last - first + 1));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

int press(AppAccessibility& mirror, const std::string& path) {
    const auto parts = splitPath(path);
    std::shared_ptr<Menu> menu = mirror.menu();
    std::shared_ptr<MenuItem> item;
    std::string walked;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (!item->submenu()) {
                std::cerr << "tarnlow-dump: \"" << walked << "\" has no submenu\n";
                return kNoItem;
            }
            menu = item->submenu();
            if (menu->delegate()) menu->delegate()->menuNeedsUpdate(*menu);
        }
        item = menu->itemWithTitle(parts[i]);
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
    if (!item->performAction()) {
        std::cerr << "tarnlow-dump: \"" << walked << "\" has nothing to press\n";
        return kNoItem;
    }
    std::cout << "pressed " << walked << "\n";
    return kOk;
}

}  // namespace

int main(int argc, char** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        usage(std::cerr);
        return kUsage;
    }
    const auto started = std::chrono::steady_clock::now();
    StderrLog log(options->verbose);

    lnx::AtspiAccessibility accessibility;
    lnx::DBusAtspiBackend::shared()->setLog([verbose = options->verbose](const std::string& message) {
        if (verbose) std::cerr << "tarnlow-dump: " << message << "\n";
    });
    if (!lnx::DBusAtspiBackend::shared()->connect()) {
        std::cerr << "tarnlow-dump: no accessibility bus (is AT-SPI running in this session?)\n";
        return kNoBus;
    }
    if (options->pid || !options->name.empty())
        accessibility.setFocusOverride(lnx::AtspiAccessibility::FocusOverride{options->pid, options->name});
    lnx::LinuxWorkspace workspace(accessibility);

    // The user's display settings, as the pop-up applies them.
    lnx::SettingsFile settingsFile(lnx::SettingsFile::defaultPath(), log);
    UserDefaults defaults(settingsFile);
    defaults.registerDefaults(preferenceDefaults());

    auto mirror = AppAccessibility::initWithFocusedApp(accessibility, workspace, log);
    if (!mirror) {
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
    mirror->setKeyEquivalents(options->showKeyEquivalents.value_or(defaults.boolForKey(HKShowKeyEquivalentsKey)));
    mirror->setFoldAlternateItems(options->foldAlternates.value_or(defaults.boolForKey(HKFoldAlternateKey)));

    mirror->update();
    std::shared_ptr<Menu> root = mirror->menu();
    if (root->numberOfItems() == 0) {
        // Tell a hung or vanished application from one without a menu bar.
        const auto app = accessibility.focusedApplication();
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
    // The read-ahead runs in the background; let it settle as it would before a person opens a menu.
    mirror->waitForCacheReaders();
    if (root->delegate()) root->delegate()->menuNeedsUpdate(*root);

    if (options->press) return press(*mirror, *options->press);

    openAll(*mirror, *root, options->depth);
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started);

    const auto app = workspace.activeApplication();
    if (options->json) {
        MenuDump::writeJson(std::cout, app ? app->name : std::string(), app ? app->processIdentifier : 0, *root);
    } else {
        std::cout << (app ? app->name : std::string("?")) << " (pid " << (app ? app->processIdentifier : 0) << ")\n";
        MenuDump::writeText(std::cout, *root, 1);
    }
    if (options->stats) {
        char line[128];
        std::snprintf(line, sizeof line, "requests: %llu time_ms: %.1f items: %zu\n",
                      static_cast<unsigned long long>(accessibility.requestCount()), elapsed.count(),
                      MenuDump::countItems(*root));
        std::cerr << line;
    }
    return kOk;
}
