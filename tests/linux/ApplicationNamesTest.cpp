/*
 * Checks how an application's display name is picked from several sources in order of preference,
 * and that the session bus is asked only when the window and the program lead to no desktop entry.
 * Temporary desktop entries feed the directory, and this test's own process stands for the
 * application. A socket that counts connections, and later a private bus daemon, take the place of
 * the session bus.
 */
#include "platform/linux/atspi/ApplicationNames.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "../xdg/TempDir.h"
#include "PrivateBus.h"

namespace tarnlow::lnx {
namespace {

// A name the application chose, then the desktop entry, then the window's class, then the
// accessible name as it stands.
TEST(ApplicationNames, TheChosenNameThenTheDesktopEntryThenTheWindowsClassThenTheAccessibleName) {
    TempDir data;
    std::filesystem::create_directories(data / "applications");
    const std::string self = ApplicationNames::executableOf(::getpid());
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(ApplicationNames::commandLineOf(::getpid()).at(0).empty(), false);
    // Exec holds this test's own executable, so the entry can be found through the running
    // process, even without a window. The locale de_DE.UTF-8 selects Name[de], hence "Der Test".
    writeFile(data / "applications/this-test.desktop",
              "[Desktop Entry]\nName=The Test\nName[de]=Der Test\nExec=" + self + " --run %U\n");

    ApplicationNames names(std::make_shared<ApplicationDirectory>(std::vector<std::string>{data.path.string()}, "de_DE.UTF-8"),
                           nullptr);
    const ActiveWindowInfo window{7, ::getpid(), "soffice", "Soffice"};
    EXPECT_EQ(names.nameOf(::getpid(), &window, "soffice"), "Der Test");
    EXPECT_EQ(names.nameOf(::getpid(), nullptr, "soffice"), "Der Test");
    // Debian's entry says "Firefox ESR"; the program calls itself "Firefox", as its rules expect.
    EXPECT_EQ(names.nameOf(::getpid(), &window, "Firefox"), "Firefox");
    // A name that begins outside ASCII must count as a chosen name too.
    EXPECT_EQ(names.nameOf(::getpid(), &window, "Éditeur"), "Éditeur");

    // With neither directory nor bus, the window's class is used, then the accessible name. With
    // process 0, no window and an empty name, the result is empty.
    ApplicationNames without(nullptr, nullptr);
    EXPECT_EQ(without.nameOf(::getpid(), &window, "soffice"), "Soffice");
    EXPECT_EQ(without.nameOf(::getpid(), nullptr, "soffice"), "soffice");
    EXPECT_EQ(without.nameOf(0, nullptr, ""), "");
}

// A socket standing for the session bus: counts the connections and lets none in.
class CountingSocket {
public:
    // If the socket cannot be set up, the thread is never started and the count stays at 0. The
    // destructor copes with both outcomes.
    explicit CountingSocket(const std::string& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies at most one byte less than the array holds. The structure was zeroed, so the path
        // stays terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 8) != 0)
            return;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                // Waits at most 10 ms, so the loop soon notices that `stop_` was set.
                if (::poll(&p, 1, 10) <= 0) continue;
                if (const int c = ::accept(fd_, nullptr, nullptr); c >= 0) {
                    // Counted before the close, so a client that has seen its connection dropped
                    // is already in the count when the test reads it.
                    ++connections_;
                    ::close(c);
                }
            }
        });
    }
    // The thread must have ended before the descriptor it polls is closed.
    ~CountingSocket() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    std::string address() const { return "unix:path=" + path_; }
    int connections() const { return connections_; }

private:
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

// Asking the bus which names the process owns costs a round per name there: it is asked only
// where the window and the program name no entry, and what it tells still names one then.
TEST(ApplicationNames, TheSessionBusIsAskedOnlyWhereTheWindowAndTheProgramNameNoEntry) {
    TempDir data;
    std::filesystem::create_directories(data / "applications");
    // Neither Exec path is this test's program, so one entry can be reached only by window class
    // and the other only by its bus name.
    writeFile(data / "applications/by-class.desktop",
              "[Desktop Entry]\nName=By Class\nStartupWMClass=ByClass\nExec=/nowhere/by-class\n");
    writeFile(data / "applications/org.example.NamedByTheBus.desktop",
              "[Desktop Entry]\nName=From The Bus\nExec=/nowhere/named-by-the-bus\n");
    auto directory = std::make_shared<ApplicationDirectory>(std::vector<std::string>{data.path.string()}, "C");
    directory->readAhead();

    CountingSocket socket(data / "bus");
    ApplicationNames names(directory, std::make_shared<SessionBus>(socket.address()));
    const ActiveWindowInfo byClass{7, ::getpid(), "byclass", "ByClass"};
    EXPECT_EQ(names.nameOf(::getpid(), &byClass, "byclass"), "By Class");
    EXPECT_EQ(socket.connections(), 0);
    const ActiveWindowInfo unknown{8, ::getpid(), "nothing", "Nothing"};
    // The socket drops the connection, so no bus name is learned and the window's class remains.
    // The count shows that the bus was tried.
    EXPECT_EQ(names.nameOf(::getpid(), &unknown, "nothing"), "Nothing");
    EXPECT_GE(socket.connections(), 1);

    PrivateBus bus;
    // The checks above need no daemon and have already run when this skips the rest.
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon";
    DBusError error;
    dbus_error_init(&error);
    // This process owns the name, so the bus can tie it to the process id being asked about. The
    // name equals the entry's file name without ".desktop".
    DBusConnection* owner = dbus_connection_open_private(bus.address().c_str(), &error);
    ASSERT_TRUE(owner && dbus_bus_register(owner, &error));
    ASSERT_EQ(dbus_bus_request_name(owner, "org.example.NamedByTheBus", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error),
              DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
    ApplicationNames onTheBus(directory, std::make_shared<SessionBus>(bus.address()));
    EXPECT_EQ(onTheBus.nameOf(::getpid(), &unknown, "nothing"), "From The Bus");
    EXPECT_EQ(onTheBus.nameOf(::getpid(), &byClass, "byclass"), "By Class");
    // libdbus requires a private connection to be closed before its last reference is dropped.
    dbus_connection_close(owner);
    dbus_connection_unref(owner);
    dbus_error_free(&error);
}

}  // namespace
}  // namespace tarnlow::lnx
