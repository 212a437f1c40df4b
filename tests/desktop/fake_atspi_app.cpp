// A small application on the accessibility bus that behaves as a test asks: it registers with
// the registry, serves a menu bar (File, Edit, and a cycle of submenus with --cycle), and
// misbehaves on demand.
//
//   fake_atspi_app [--name NAME] [--window] [--address TEXT | --never-accepting-socket |
//                  --silent-socket] [--stop-after N] [--die-after N] [--cycle] [--odd-titles]
//
// --address TEXT      answers GetApplicationBusAddress with TEXT as it is
// --never-accepting-socket   ... with a Unix socket whose backlog is full: connect() blocks
// --silent-socket     ... with a Unix socket that takes connections but never answers
// --stop-after N      stops itself (SIGSTOP) after answering N requests
// --die-after N       ends itself (as by SIGKILL) after answering N requests
// --window            shows an X window of its own, so that it can come to the front
// --large N           serves N more entries, in twelve menus "Large 1" to "Large 12"
// --large-menus M     ... in M menus instead
// --answer-delay-us U takes U microseconds over each answer, as a large application does
// --odd-titles        adds a menu "Odd" whose entries hold line breaks, tabs, backslashes
//
// Needs AT_SPI_BUS_ADDRESS. Prints "ready" on standard output once registered.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <dbus/dbus.h>
#include <xcb/xcb.h>

namespace {

// The object that the application hands to the registry in Embed; build() hangs everything else
// below it.
constexpr const char* kRoot = "/org/a11y/atspi/accessible/root";

// One accessible object. Parent and children are keys into tree, not pointers, which is what lets
// --cycle make two menus hold each other without any question of ownership.
struct Node {
    std::uint32_t role = 0;
    std::string name;
    // State n is bit n; GetState sends the set as two 32-bit words.
    std::uint64_t states = 0;
    std::vector<std::string> children;
    std::string parent;
    // Without a value the object answers every request on the Action interface with an error.
    std::optional<std::string> keyBinding;
};

// Filled by build() before the first request is answered and only read after that. A std::map
// keeps references to its nodes valid while others are inserted; add() and build() rely on this.
std::map<std::string, Node> tree;
// Our name on the bus, known only after dbus_bus_register(). Every reference to an object carries
// it, so it must be set before the first appendRef().
std::string uniqueName;

// The 1 is widened to 64 bits before the shift, so that states from 32 up can be expressed too.
std::uint64_t bit(int n) { return std::uint64_t{1} << n; }
const std::uint64_t kUsable = bit(8) | bit(24) | bit(25) | bit(30);  // enabled, sensitive, showing, visible

std::string add(const std::string& parent, std::uint32_t role, const std::string& name,
                std::optional<std::string> key = std::nullopt, std::uint64_t states = kUsable) {
    // The number is the size of the tree before the insertion. With the root already in place the
    // frame becomes .../1, the menu bar .../2 and File .../3. The numbers stay unique because
    // nothing is ever erased.
    const std::string path = "/org/a11y/atspi/accessible/" + std::to_string(tree.size());
    Node& n = tree[path];
    n.role = role;
    n.name = name;
    n.states = states;
    n.parent = parent;
    n.keyBinding = std::move(key);
    // Children are listed in the order of the add() calls, and GetChildren sends them in that
    // order.
    tree[parent].children.push_back(path);
    return path;
}

void build(const std::string& appName, bool cycle, bool oddTitles, long large, long largeMenus) {
    // The root has to enter the tree first: add() numbers its paths by the size of the tree.
    Node& app = tree[kRoot];
    app.role = 75;  // application
    app.name = appName;
    const std::string frame = add(kRoot, 23, appName, std::nullopt, kUsable | bit(1));  // frame, active
    const std::string bar = add(frame, 34, "");
    const std::string file = add(bar, 33, "File");
    // The binding has three fields with semicolons between them. The middle one is empty in all
    // the entries here, and Undo and Copy leave the first empty as well.
    add(file, 35, "New", std::string("n;;<Control>n"));
    add(file, 35, "Open", std::string("o;;<Control>o"));
    add(file, 50, "");
    add(file, 35, "Quit", std::string("q;;<Control>q"));
    const std::string edit = add(bar, 33, "Edit");
    add(edit, 35, "Undo", std::string(";;<Control>z"), bit(25) | bit(30));  // shown, not enabled
    add(edit, 35, "Copy", std::string(";;<Control>c"));
    // With --large 0, the default, no such menu is made. With fewer entries than menus the later
    // menus exist but stay empty.
    for (long m = 0; m < largeMenus && large > 0; ++m) {
        const std::string menu = add(bar, 33, "Large " + std::to_string(m + 1));
        // Deals the entries out in turn: with 30 entries and 12 menus, "Large 1" gets entries 0,
        // 12 and 24, and "Large 7" gets 6 and 18.
        for (long k = m; k < large; k += largeMenus) add(menu, 35, "Entry " + std::to_string(k));
    }
    if (oddTitles) {
        const std::string odd = add(bar, 33, "Odd");
        // "Back\\nslash" holds a backslash followed by the letter n, where "Two\nlines" holds a
        // real line break; a reader that escapes one but not the other would confuse the two.
        for (const char* title : {"Two\nlines", "Tab\there", "Back\\slash", "Back\\nslash", "Bell\a"})
            add(odd, 35, title);
    }
    if (cycle) {
        // Two submenus holding each other.
        const std::string a = add(bar, 33, "Loop");
        const std::string b = add(a, 33, "Again");
        // Appended directly and not through add(), so no new node is made and the parent of "Loop"
        // stays the menu bar. Walking down the children now goes Loop, Again, Loop and so on
        // without end.
        tree[b].children.push_back(a);
    }
}

// Writes one (so) structure, bus name and object path, the form in which accessible objects are
// referred to. libdbus wants the address of a char pointer, hence the two locals.
void appendRef(DBusMessageIter* into, const std::string& bus, const std::string& path) {
    DBusMessageIter s;
    const char* b = bus.c_str();
    const char* p = path.c_str();
    dbus_message_iter_open_container(into, DBUS_TYPE_STRUCT, nullptr, &s);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &b);
    dbus_message_iter_append_basic(&s, DBUS_TYPE_OBJECT_PATH, &p);
    dbus_message_iter_close_container(into, &s);
}

// The signature must describe exactly what append writes into the variant, such as "s" for one
// string. The caller owns the reply and has to unref it.
template <class Append>
DBusMessage* variantReply(DBusMessage* call, const char* signature, Append append) {
    DBusMessage* r = dbus_message_new_method_return(call);
    DBusMessageIter it, v;
    dbus_message_iter_init_append(r, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, signature, &v);
    append(&v);
    dbus_message_iter_close_container(&it, &v);
    return r;
}

DBusMessage* stringReply(DBusMessage* call, const std::string& text) {
    DBusMessage* r = dbus_message_new_method_return(call);
    // libdbus copies the text into the message, so the string need not outlive this call.
    const char* s = text.c_str();
    dbus_message_append_args(r, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
    return r;
}

struct Options {
    std::string name = "fakeapp";
    std::string address;  // empty: no direct address
    bool window = false;
    bool cycle = false;
    bool oddTitles = false;
    // The count compared with these two is at least 1 by then, so -1, and 0 as well, means that it
    // does not happen.
    long stopAfter = -1;
    long dieAfter = -1;
    long large = 0;
    long largeMenus = 12;
    long answerDelayUs = 0;
};

// Finds the object by path first, then goes by interface and member. Every way out returns a new
// message, an error if nothing fits, so a caller is not left waiting for its timeout. The caller
// unrefs the result.
DBusMessage* answer(DBusMessage* call, const Options& o) {
    // A method call may leave out its interface, and libdbus then returns null. The empty string
    // taken instead matches no branch, so such a call ends in the error at the bottom.
    const std::string interface = dbus_message_get_interface(call) ? dbus_message_get_interface(call) : "";
    const std::string member = dbus_message_get_member(call) ? dbus_message_get_member(call) : "";
    const std::string path = dbus_message_get_path(call) ? dbus_message_get_path(call) : "";
    auto it = tree.find(path);
    if (it == tree.end())
        return dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownObject", "no such object");
    const Node& n = it->second;
    if (interface == "org.a11y.atspi.Accessible") {
        if (member == "GetChildren") {
            DBusMessage* r = dbus_message_new_method_return(call);
            DBusMessageIter i, a;
            dbus_message_iter_init_append(r, &i);
            // An object without children sends an empty array, not an error.
            dbus_message_iter_open_container(&i, DBUS_TYPE_ARRAY, "(so)", &a);
            for (const auto& c : n.children) appendRef(&a, uniqueName, c);
            dbus_message_iter_close_container(&i, &a);
            return r;
        }
        if (member == "GetRole") {
            DBusMessage* r = dbus_message_new_method_return(call);
            dbus_uint32_t role = n.role;
            dbus_message_append_args(r, DBUS_TYPE_UINT32, &role, DBUS_TYPE_INVALID);
            return r;
        }
        if (member == "GetState") {
            DBusMessage* r = dbus_message_new_method_return(call);
            DBusMessageIter i, a;
            dbus_message_iter_init_append(r, &i);
            dbus_message_iter_open_container(&i, DBUS_TYPE_ARRAY, "u", &a);
            // Low word first. For kUsable the words are 0x43000100 and 0; the active frame has
            // 0x43000102 in the first.
            for (int w = 0; w < 2; ++w) {
                dbus_uint32_t word = static_cast<dbus_uint32_t>(n.states >> (32 * w));
                dbus_message_iter_append_basic(&a, DBUS_TYPE_UINT32, &word);
            }
            dbus_message_iter_close_container(&i, &a);
            return r;
        }
    }
    if (interface == "org.freedesktop.DBus.Properties" && member == "Get") {
        const char* iface = nullptr;
        const char* prop = nullptr;
        // If the arguments do not have the expected types, prop stays null and the request ends as
        // an unknown property. The property is chosen by its name alone, whatever interface was
        // asked for.
        dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
        const std::string p = prop ? prop : "";
        if (p == "Name" || p == "ToolkitName" || p == "Description") {
            const std::string text = p == "Name" ? n.name : p == "ToolkitName" ? "fake" : "";
            // Capturing by reference is fine here: variantReply() runs the lambda before it
            // returns, while text still exists.
            return variantReply(call, "s", [&](DBusMessageIter* v) {
                const char* s = text.c_str();
                dbus_message_iter_append_basic(v, DBUS_TYPE_STRING, &s);
            });
        }
        if (p == "ChildCount")
            return variantReply(call, "i", [&](DBusMessageIter* v) {
                // Taken from the same vector as GetChildren, so the two answers agree, also for
                // the menus of --cycle.
                dbus_int32_t count = static_cast<dbus_int32_t>(n.children.size());
                dbus_message_iter_append_basic(v, DBUS_TYPE_INT32, &count);
            });
        return dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownProperty", "no such property");
    }
    if (interface == "org.a11y.atspi.Application" && member == "GetApplicationBusAddress") {
        // An empty address counts as none and gives an error, never an empty string.
        if (o.address.empty())
            return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no direct address");
        return stringReply(call, o.address);
    }
    if (interface == "org.a11y.atspi.Action") {
        // Concerns all members of the interface, so menus and the "Entry" items of --large cannot
        // be pressed; of the entries only those with a binding can.
        if (!n.keyBinding) return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "no actions");
        if (member == "GetKeyBinding") return stringReply(call, *n.keyBinding);
        if (member == "GetActions") {
            DBusMessage* r = dbus_message_new_method_return(call);
            DBusMessageIter i, a, s;
            dbus_message_iter_init_append(r, &i);
            dbus_message_iter_open_container(&i, DBUS_TYPE_ARRAY, "(sss)", &a);
            // The array always holds a single action, "click", with an empty description and the
            // binding.
            dbus_message_iter_open_container(&a, DBUS_TYPE_STRUCT, nullptr, &s);
            const char* texts[] = {"click", "", n.keyBinding->c_str()};
            for (const char* t : texts) dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &t);
            dbus_message_iter_close_container(&a, &s);
            dbus_message_iter_close_container(&i, &a);
            return r;
        }
        if (member == "DoAction") {
            // Pressing changes nothing in the tree; its only trace is this line, such as "pressed
            // Quit". It is flushed because output to a pipe would otherwise stay in the buffer.
            std::printf("pressed %s\n", n.name.c_str());
            std::fflush(stdout);
            DBusMessage* r = dbus_message_new_method_return(call);
            dbus_bool_t ok = TRUE;
            dbus_message_append_args(r, DBUS_TYPE_BOOLEAN, &ok, DBUS_TYPE_INVALID);
            return r;
        }
    }
    if (interface == "org.a11y.atspi.Component" && member == "GetExtents") {
        DBusMessage* r = dbus_message_new_method_return(call);
        DBusMessageIter i, s;
        dbus_message_iter_init_append(r, &i);
        dbus_message_iter_open_container(&i, DBUS_TYPE_STRUCT, nullptr, &s);
        // Every object reports the same rectangle, at 0, 0 with a size of 100 by 20.
        for (dbus_int32_t v : {0, 0, 100, 20}) dbus_message_iter_append_basic(&s, DBUS_TYPE_INT32, &v);
        dbus_message_iter_close_container(&i, &s);
        return r;
    }
    return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, "not served here");
}

// A Unix socket nobody ever accepts on; with `full`, its backlog is taken up so that a connect()
// blocks.
std::string deafSocket(bool full) {
    // The descriptor is not closed on success, so the socket goes on listening for as long as the
    // process lives.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string name = "tarnlow-fake-" + std::to_string(::getpid());
    // An abstract socket: nothing to clean up.
    std::memcpy(addr.sun_path + 1, name.data(), name.size());
    // In the abstract namespace the length is part of the name, so it must stop right after the
    // last character: with sizeof(addr) the trailing zeros would belong to the name and the
    // address returned below would not find the socket. For a four-digit process id that is 2 + 1
    // + 17 = 20 bytes on Linux.
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), length) != 0 || ::listen(fd, 0) != 0) {
        std::perror("fake_atspi_app: socket");
        std::exit(1);
    }
    if (full) {
        // On Linux a backlog of 0 still leaves room for one waiting connection. This one takes it
        // and stays open, so the next connect() blocks. Without the filler the first client gets
        // through and then hears nothing.
        const int filler = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ::connect(filler, reinterpret_cast<sockaddr*>(&addr), length);
    }
    return "unix:abstract=" + name;
}

void showWindow(const std::string& name) {
    xcb_connection_t* x = xcb_connect(nullptr, nullptr);
    // Without a display the application carries on with no window; it still registers and answers.
    if (xcb_connection_has_error(x)) return;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
    const xcb_window_t w = xcb_generate_id(x);
    xcb_create_window(x, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 300, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    auto atom = [&](const char* n) {
        // The 0 asks the server to create the atom if it does not exist yet. Each call waits for a
        // round trip, and a failed one yields a null reply, which free() accepts.
        auto* reply = xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, static_cast<uint16_t>(std::strlen(n)), n), nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return a;
    };
    const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());
    // Ties the window to this process, for whoever wants to get from the active window to its
    // application.
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    // WM_CLASS is two strings, instance and class, each with its terminating zero. For "fakeapp"
    // that makes 16 bytes, and cls.size() counts the zeros in.
    const std::string cls = name + '\0' + name + '\0';
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(cls.size()), cls.data());
    xcb_change_property(x, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(name.size()), name.data());
    // Mapped only after the properties are set, so a window manager that reads them on mapping
    // finds them complete.
    xcb_map_window(x, w);
    // xcb buffers its requests and nothing later in the program uses this connection, so without
    // the flush the window might not appear.
    xcb_flush(x);
    // The connection stays open for the process's life: the window with it.
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i on, so the loop skips the value. An option that ends the command line gets an
        // empty string, which atol() turns into 0.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--name") o.name = next();
        else if (a == "--address") o.address = next();
        else if (a == "--never-accepting-socket") o.address = deafSocket(true);
        else if (a == "--silent-socket") o.address = deafSocket(false);
        else if (a == "--stop-after") o.stopAfter = std::atol(next().c_str());
        else if (a == "--die-after") o.dieAfter = std::atol(next().c_str());
        else if (a == "--window") o.window = true;
        else if (a == "--cycle") o.cycle = true;
        else if (a == "--odd-titles") o.oddTitles = true;
        else if (a == "--large") o.large = std::atol(next().c_str());
        else if (a == "--large-menus") o.largeMenus = std::max(1L, std::atol(next().c_str()));
        else if (a == "--answer-delay-us") o.answerDelayUs = std::atol(next().c_str());
        else {
            std::fprintf(stderr, "fake_atspi_app: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    const char* address = std::getenv("AT_SPI_BUS_ADDRESS");
    if (!address) {
        std::fprintf(stderr, "fake_atspi_app: AT_SPI_BUS_ADDRESS is not set\n");
        return 2;
    }
    DBusError error;
    dbus_error_init(&error);
    // A private connection is not registered with the bus by itself; dbus_bus_register() does that
    // and gives it the unique name read below.
    DBusConnection* c = dbus_connection_open_private(address, &error);
    if (!c || !dbus_bus_register(c, &error)) {
        std::fprintf(stderr, "fake_atspi_app: %s\n", error.message ? error.message : "no bus");
        return 1;
    }
    uniqueName = dbus_bus_get_unique_name(c);
    // The tree and the window are ready before the registry is told of the application, so whoever
    // learns of it through the registry finds everything in place.
    build(o.name, o.cycle, o.oddTitles, o.large, o.largeMenus);
    if (o.window) showWindow(o.name);

    // Registered as the toolkits' bridges register: the registry embeds our root.
    DBusMessage* embed = dbus_message_new_method_call("org.a11y.atspi.Registry", kRoot, "org.a11y.atspi.Socket", "Embed");
    DBusMessageIter it;
    dbus_message_iter_init_append(embed, &it);
    appendRef(&it, uniqueName, kRoot);
    // Waits at most five seconds. Requests that arrive meanwhile stay queued on the connection and
    // are answered by the loop below.
    DBusMessage* embedded = dbus_connection_send_with_reply_and_block(c, embed, 5000, &error);
    dbus_message_unref(embed);
    if (!embedded) {
        std::fprintf(stderr, "fake_atspi_app: not registered: %s\n", error.message);
        return 1;
    }
    dbus_message_unref(embedded);
    // Printed only once the registry has replied, so a test that waits for this line finds the
    // application registered. The unique name follows on the same line.
    std::printf("ready %s\n", uniqueName.c_str());
    std::fflush(stdout);

    long answered = 0;
    // Blocks without a timeout until there is traffic, and returns false once the connection is
    // gone, which ends the program with status 0.
    while (dbus_connection_read_write(c, -1)) {
        // Empties the whole queue before blocking again; a message left in it would wait until
        // more traffic came.
        while (DBusMessage* m = dbus_connection_pop_message(c)) {
            // Signals and other messages are dropped without an answer and do not count for
            // --stop-after or --die-after.
            if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
                if (o.answerDelayUs > 0) ::usleep(static_cast<useconds_t>(o.answerDelayUs));
                if (DBusMessage* r = answer(m, o)) {
                    dbus_connection_send(c, r, nullptr);
                    dbus_message_unref(r);
                }
                // Error replies count as answers too.
                ++answered;
                // Must come before the two signals: the reply may still be in the buffer and would
                // be lost with the process. With --die-after 3 the third caller gets its answer
                // and the fourth gets none.
                dbus_connection_flush(c);
                if (answered == o.dieAfter) ::raise(SIGKILL);
                // After a SIGCONT the loop goes on as before; the count has then passed N, so it
                // does not stop a second time.
                if (answered == o.stopAfter) ::raise(SIGSTOP);
            }
            dbus_message_unref(m);
        }
    }
    return 0;
}
