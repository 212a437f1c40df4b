/*
 * Finds the display name of a running application by matching what is known of it against the
 * installed desktop entries. nameOf() brings the entry list up to date through refreshLocked(),
 * which scans the data folders in order of precedence, and then tries the clues in turn:
 * application ids, window classes, and last the program that was started. readAhead() does the
 * first scan on a thread so that nameOf() may find it done. mutex_ guards the entries and folder
 * times; refreshLocked(), scan() and byProgram() rely on the caller holding it.
 */
#include "platform/linux/xdg/ApplicationDirectory.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "platform/linux/xdg/DesktopEntry.h"

namespace tarnlow::lnx {

namespace fs = std::filesystem;

namespace {

// ASCII letters only, so the bytes of UTF-8 text stay as they are and the result does not depend
// on the locale.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<std::string> splitFolders(const char* list) {
    std::vector<std::string> out;
    std::string all = list ? list : "";
    std::size_t start = 0;
    while (start <= all.size()) {
        const auto end = all.find(':', start);
        std::string folder = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Relative folders are not the session's.
        if (!folder.empty() && folder.front() == '/') out.push_back(std::move(folder));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// Programs that run the script they are given: the script tells the application.
bool isInterpreter(const std::string& program) {
    static const char* const interpreters[] = {"python", "perl", "ruby", "gjs", "node", "sh", "bash", "dash", "java", "mono", "lua"};
    const std::string name = baseName(program);
    for (const char* i : interpreters) {
        const std::string prefix = i;
        if (name.rfind(prefix, 0) != 0) continue;
        // Only a version may follow the name: "python3.11" leaves "3.11" and counts, "shotwell"
        // leaves "otwell" after "sh" and does not.
        const std::string rest = name.substr(prefix.size());
        if (rest.find_first_not_of("0123456789.") == std::string::npos) return true;
    }
    return false;
}

std::optional<std::string> readSmallFile(const fs::path& path) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || size > ApplicationDirectory::kMaxEntrySize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::chrono::system_clock::time_point::rep modifiedAt(const std::string& folder) {
    std::error_code ec;
    const auto time = fs::last_write_time(folder, ec);
    // 0 stands for a folder whose time cannot be read, so one that appears later shows a different
    // time and sets off a new scan.
    return ec ? 0 : time.time_since_epoch().count();
}

}  // namespace

ApplicationDirectory::ApplicationDirectory(std::vector<std::string> dataFolders, std::string locale)
    : dataFolders_(std::move(dataFolders)), locale_(std::move(locale)) {}

ApplicationDirectory::ApplicationDirectory() : ApplicationDirectory(sessionDataFolders(), messagesLocale()) {}

ApplicationDirectory::~ApplicationDirectory() {
    // The thread uses the members, so they must not go before it ends.
    if (reader_.joinable()) reader_.join();
}

void ApplicationDirectory::readAhead() {
    std::lock_guard lock(mutex_);
    if (scanned_ || reader_.joinable()) return;
    reader_ = std::thread([this] {
        // Waits until readAhead() has stored the thread in reader_ and let go of the lock; a
        // nameOf() that comes during the scan waits in turn.
        std::lock_guard reading(mutex_);
        refreshLocked();
    });
}

std::vector<std::string> ApplicationDirectory::sessionDataFolders() {
    std::vector<std::string> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME counts as unset. The user's folder goes first because
    // scan() keeps the first entry of an id.
    if (dataHome && dataHome[0] == '/') {
        folders.emplace_back(dataHome);
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        folders.push_back(std::string(home) + "/.local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    auto system = splitFolders(dirs && dirs[0] ? dirs : "/usr/local/share:/usr/share");
    folders.insert(folders.end(), system.begin(), system.end());
    return folders;
}

std::string ApplicationDirectory::messagesLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(variable); value && value[0]) return value;
    return {};
}

// Adds the entries of one folder and, down to kMaxFolderDepth, of its subfolders. Subfolder names
// become part of the id: kde/foo.desktop gives kde-foo.
void ApplicationDirectory::scan(const std::string& folder, const std::string& prefix, int depth,
                                std::vector<Entry>& into, std::vector<std::string>& seen) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::directory_entry> children;
    for (; it != fs::directory_iterator() && children.size() < kMaxEntries; it.increment(ec)) {
        if (ec) break;
        children.push_back(*it);
    }
    // One order whatever the file system's.
    std::sort(children.begin(), children.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& child : children) {
        if (seen.size() >= kMaxEntries) return;
        const std::string name = child.path().filename().string();
        if (child.is_directory(ec)) {
            if (depth < kMaxFolderDepth) {
                // The time is taken before the folder is read, so a change during the scan shows
                // as a difference at the next check.
                folders_.push_back({child.path().string(), modifiedAt(child.path().string())});
                scan(child.path().string(), prefix + name + "-", depth + 1, into, seen);
            }
            continue;
        }
        constexpr std::string_view suffix = ".desktop";
        if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        const std::string id = prefix + name.substr(0, name.size() - suffix.size());
        // An id met in a folder of higher precedence is that one's, even where it is hidden.
        if (std::find(seen.begin(), seen.end(), id) != seen.end()) continue;
        // Noted before the file is read: an entry that is hidden, broken, too large or nameless
        // still blocks the same id in later folders.
        seen.push_back(id);
        const auto text = readSmallFile(child.path());
        const auto desktop = text ? DesktopEntry::parse(*text) : std::nullopt;
        if (!desktop || desktop->boolValue("Hidden", false)) continue;
        const auto type = desktop->value("Type");
        if (type && *type != "Application") continue;
        Entry entry;
        entry.id = id;
        entry.name = desktop->localizedValue("Name", locale_).value_or("");
        if (entry.name.empty()) continue;
        entry.wmClass = desktop->value("StartupWMClass").value_or("");
        entry.tryExec = desktop->value("TryExec").value_or("");
        if (auto exec = desktop->value("Exec")) {
            if (auto argv = DesktopEntry::splitExec(*exec)) {
                // Skips to the real program: for the words env, LANG=C, foo the index goes from 0
                // to 2, program is foo, and plain is true because nothing follows it.
                std::size_t first = 0;
                // env NAME=VALUE... PROGRAM
                if (first < argv->size() && baseName((*argv)[first]) == "env") ++first;
                while (first < argv->size() && (*argv)[first].find('=') != std::string::npos) ++first;
                if (first < argv->size()) {
                    entry.program = (*argv)[first];
                    entry.plain = first + 1 == argv->size();
                }
            }
        }
        entry.shown = !desktop->boolValue("NoDisplay", false);
        into.push_back(std::move(entry));
    }
}

void ApplicationDirectory::refreshLocked() {
    const auto now = std::chrono::steady_clock::now();
    // At most one look at the file system per kRecheck, since nameOf() comes here each time.
    // checked_ moves on even when nothing changed.
    if (scanned_ && now - checked_ < kRecheck) return;
    checked_ = now;
    // A folder that appeared, or that gained or lost an entry or a subfolder, changed its time.
    if (scanned_ && std::all_of(folders_.begin(), folders_.end(),
                                [](const Folder& f) { return f.modified == modifiedAt(f.path); }))
        return;
    scanned_ = true;
    folders_.clear();
    entries_.clear();
    std::vector<std::string> seen;
    for (const auto& data : dataFolders_) {
        const std::string folder = data + "/applications";
        folders_.push_back({folder, modifiedAt(folder)});
        scan(folder, "", 0, entries_, seen);
    }
}

const ApplicationDirectory::Entry* ApplicationDirectory::byProgram(const Clues& clues) const {
    // What was started: the script of an interpreter, else the program itself.
    std::vector<std::string> started;
    const std::string& first = clues.commandLine.empty() ? clues.executable : clues.commandLine.front();
    if (isInterpreter(clues.executable) || isInterpreter(first)) {
        for (std::size_t i = 1; i < clues.commandLine.size(); ++i) {
            if (clues.commandLine[i].empty() || clues.commandLine[i][0] == '-') continue;
            started.push_back(clues.commandLine[i]);
            break;
        }
    } else {
        if (!clues.executable.empty()) started.push_back(clues.executable);
        if (!first.empty()) started.push_back(first);
    }
    if (started.empty()) return nullptr;
    // An entry with an absolute path must name the same file, directly or once its links are
    // followed, for an entry may point to /usr/bin/foo while the process runs /opt/foo/foo. A bare
    // name is compared by file name alone.
    auto matches = [&](const std::string& program) {
        if (program.empty()) return false;
        for (const auto& s : started) {
            if (program.front() == '/' ? program == s : baseName(program) == baseName(s)) return true;
            if (program.front() == '/' && s.front() == '/') {
                std::error_code ec;
                const auto real = fs::canonical(program, ec);
                if (!ec && real.string() == s) return true;
            }
        }
        return false;
    };
    const Entry* best = nullptr;
    int bestRank = 0;
    for (const auto& entry : entries_) {
        if (!matches(entry.program) && !matches(entry.tryExec)) continue;
        // The program's own launcher rather than one of its other commands (Preferences...).
        const int rank = (entry.plain ? 2 : 0) + (entry.shown ? 1 : 0) + 1;
        if (rank > bestRank) {
            best = &entry;
            bestRank = rank;
        }
    }
    return best;
}

std::optional<std::string> ApplicationDirectory::nameOf(const Clues& clues) {
    std::lock_guard lock(mutex_);
    refreshLocked();
    // The pointers lead into entries_, which the next scan clears, so they stay inside the lock
    // and only a copy of the name is returned.
    auto find = [&](auto&& test) -> const Entry* {
        for (const auto& entry : entries_)
            if (test(entry)) return &entry;
        return nullptr;
    };
    const Entry* found = nullptr;
    for (const auto& id : clues.applicationIds) {
        if (id.empty()) continue;
        // Exact spelling is tried over all entries before case is ignored, and an earlier id is
        // finished with before the next one.
        if ((found = find([&](const Entry& e) { return e.id == id; }))) return found->name;
        if ((found = find([&](const Entry& e) { return lower(e.id) == lower(id); }))) return found->name;
    }
    std::vector<std::string> classes;
    for (const auto* c : {&clues.className, &clues.instanceName})
        if (!c->empty()) classes.push_back(*c);
    for (const auto& c : classes)
        if ((found = find([&](const Entry& e) { return e.wmClass == c; }))) return found->name;
    for (const auto& c : classes)
        if ((found = find([&](const Entry& e) { return !e.wmClass.empty() && lower(e.wmClass) == lower(c); })))
            return found->name;
    // GTK's class is its program's name with a capital; a reverse-DNS id ends in it.
    for (const auto& c : classes) {
        // Class "Gedit" becomes "gedit", which matches the id "gedit" as well as the last part of
        // "org.gnome.gedit".
        const std::string wanted = lower(c);
        if ((found = find([&](const Entry& e) {
                 const std::string id = lower(e.id);
                 const auto dot = id.rfind('.');
                 return id == wanted || (dot != std::string::npos && id.substr(dot + 1) == wanted);
             })))
            return found->name;
    }
    // Last, since several entries can share one program.
    if ((found = byProgram(clues))) return found->name;
    return std::nullopt;
}

}  // namespace tarnlow::lnx
