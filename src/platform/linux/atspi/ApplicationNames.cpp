/*
 * Works out the name to show for a process by trying one source after another and stopping at the
 * first that answers, then remembers the result. The desktop entries may be searched twice: first
 * with clues from the window and /proc, then with ids asked of the session bus. The mutex guards
 * only the remembered answers, so the slow lookups run outside it.
 */
#include "platform/linux/atspi/ApplicationNames.h"

#include <fstream>
#include <sstream>

#include <dbus/dbus.h>
#include <unistd.h>

namespace tarnlow::lnx {

namespace {

constexpr std::size_t kMaxCommandLine = 64 * 1024;
constexpr std::size_t kMaxKnown = 256;

// A name some application may have taken as its id, not one of the bus's or the desktop's
// services.
bool mayBeApplicationId(const std::string& name) {
    // Unique names such as ":1.42" start with a colon, and a well-known name has a dot. The last
    // prefix below has no closing dot, so it also covers "org.kde.StatusNotifierItem-7-1", while
    // "org.kde.kate" passes.
    if (name.empty() || name[0] == ':' || name.find('.') == std::string::npos) return false;
    for (const char* service : {"org.freedesktop.", "org.a11y.", "org.gtk.", "org.kde.StatusNotifier"})
        if (name.rfind(service, 0) == 0) return false;
    return true;
}

// A name the application chose to show (GTK's application name, Qt's display name, "Firefox",
// "GNU Image Manipulation Program"), not the program's command ("soffice", "xfce4-terminal"),
// which toolkits give when the application set none.
bool chosenName(const std::string& name) {
    // One capital is enough, and so is one byte from 0x80 up, which in UTF-8 belongs to a
    // non-ASCII character: a name in a script without capitals counts as chosen. An empty name
    // does not.
    for (unsigned char c : name)
        if ((c >= 'A' && c <= 'Z') || c >= 0x80) return true;
    return false;
}

}  // namespace

ApplicationNames::ApplicationNames(std::shared_ptr<ApplicationDirectory> directory, std::shared_ptr<SessionBus> bus)
    : directory_(std::move(directory)), bus_(std::move(bus)) {}

std::shared_ptr<ApplicationNames> ApplicationNames::ofSession() {
    return std::make_shared<ApplicationNames>(std::make_shared<ApplicationDirectory>(), std::make_shared<SessionBus>());
}

void ApplicationNames::readAhead() {
    if (directory_) directory_->readAhead();
}

std::string ApplicationNames::executableOf(long pid) {
    if (pid <= 0) return {};
    char target[4096];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink adds no terminating null, so the path is built from the returned length.
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    std::string path(target, static_cast<std::size_t>(n));
    // A program replaced while it runs.
    constexpr std::string_view deleted = " (deleted)";
    // Linux appends the suffix to the link's target: "/usr/bin/foo (deleted)" becomes
    // "/usr/bin/foo", which a desktop entry can match.
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

std::vector<std::string> ApplicationNames::commandLineOf(long pid) {
    if (pid <= 0) return {};
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text(kMaxCommandLine, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    std::vector<std::string> args;
    std::size_t start = 0;
    // A null byte ends each argument, so an empty argument in the middle is kept and the final
    // null adds none. Text cut at kMaxCommandLine may lack that null; what is left is then the
    // last argument.
    while (start < text.size()) {
        auto end = text.find('\0', start);
        if (end == std::string::npos) end = text.size();
        args.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::vector<std::string> ApplicationNames::busNamesOf(SessionBus& bus, long pid, SessionBus::Deadline deadline) {
    std::vector<std::string> out;
    if (pid <= 0) return out;
    std::vector<DBusMessagePtr> list;
    list.push_back(SessionBus::methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "ListNames"));
    auto replies = bus.callAll(std::move(list), deadline);
    DBusMessage* reply = replies.empty() ? nullptr : replies[0].get();
    // The iterator may only descend into a container, so a missing reply or one of another type
    // stops here.
    if (!reply || !dbus_message_has_signature(reply, "as")) return out;
    std::vector<std::string> names;
    DBusMessageIter top, item;
    dbus_message_iter_init(reply, &top);
    dbus_message_iter_recurse(&top, &item);
    // The limit counts the names that passed the filter, not all those listed.
    for (; dbus_message_iter_get_arg_type(&item) == DBUS_TYPE_STRING && names.size() < kMaxBusNames;
         dbus_message_iter_next(&item)) {
        const char* name = nullptr;
        dbus_message_iter_get_basic(&item, &name);
        if (name && mayBeApplicationId(name)) names.emplace_back(name);
    }
    std::vector<DBusMessagePtr> calls;
    for (const auto& name : names) {
        DBusMessagePtr call =
            SessionBus::methodCall(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionUnixProcessID");
        const char* n = name.c_str();
        if (call && !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID)) call.reset();
        // A call that could not be built still takes its place as null, because owners[i] is
        // matched to names[i] by position.
        calls.push_back(std::move(call));
    }
    // The deadline is a point in time shared by both rounds: what the list used up is gone for the
    // owners.
    auto owners = bus.callAll(std::move(calls), deadline);
    for (std::size_t i = 0; i < names.size() && i < owners.size(); ++i) {
        dbus_uint32_t owner = 0;
        if (owners[i] && dbus_message_has_signature(owners[i].get(), "u") &&
            dbus_message_get_args(owners[i].get(), nullptr, DBUS_TYPE_UINT32, &owner, DBUS_TYPE_INVALID) &&
            static_cast<long>(owner) == pid)
            out.push_back(names[i]);
    }
    return out;
}

std::string ApplicationNames::nameOf(long pid, const ActiveWindowInfo* window, const std::string& accessibleName) {
    const std::string className = window ? window->className : std::string();
    const std::string instanceName = window ? window->instanceName : std::string();
    const auto key = std::make_tuple(pid, className, instanceName, accessibleName);
    {
        // The lock is dropped before the lookups, so two threads may work out the same key; the
        // later one overwrites the entry.
        std::lock_guard lock(mutex_);
        if (auto it = known_.find(key); it != known_.end()) return it->second;
    }
    std::optional<std::string> name;
    if (chosenName(accessibleName)) name = accessibleName;
    if (!name && directory_) {
        ApplicationDirectory::Clues clues;
        // Where a GApplication publishes its actions: its id with '/' for '.'.
        if (window && window->gtk.applicationPath.size() > 1) {
            std::string id = window->gtk.applicationPath.substr(1);
            for (char& c : id)
                if (c == '/') c = '.';
            clues.applicationIds.push_back(id);
        }
        clues.className = className;
        clues.instanceName = instanceName;
        clues.executable = executableOf(pid);
        clues.commandLine = commandLineOf(pid);
        name = directory_->nameOf(clues);
        // The owners of the bus's names only where the window and the program tell nothing.
        if (!name && bus_) {
            // The bus ids replace the one taken from the window's path, which has already failed;
            // the other clues stay.
            clues.applicationIds = busNamesOf(*bus_, pid, std::chrono::steady_clock::now() + kBusLimit);
            if (!clues.applicationIds.empty()) name = directory_->nameOf(clues);
        }
    }
    // The result can still be empty when both names are, and is remembered like any other.
    if (!name || name->empty()) name = !className.empty() ? className : accessibleName;
    std::lock_guard lock(mutex_);
    // A full map is emptied whole; later calls simply work the names out again.
    if (known_.size() >= kMaxKnown) known_.clear();
    known_[key] = *name;
    return *name;
}

}  // namespace tarnlow::lnx
