/*
 * Runs CompositorProbe::probe() against a real Unix socket that this process listens on in a
 * temporary folder. Each row of a table sets the two environment variables for one pass, then the
 * probe's result is compared with the row. The socket must be listening before the first pass and
 * stay open until the last.
 */
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "EnvironmentVariable.h"
#include "platform/linux/wayland/CompositorProbe.h"

namespace tarnlow::lnx {
namespace {

using Variable = EnvironmentVariable;

TEST(CompositorProbe, FindsTheSocketAsTheClientLibraryDoesAndTellsItsProcess) {
    char folder[] = "/tmp/tarnlow-probe-XXXXXX";
    // mkdtemp writes the final name over the X's, so the folder must be a writable array and is
    // usable only after this call.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string socketPath = std::string(folder) + "/wayland-7";
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Nobody accepts: a connection succeeds once it waits in the queue, which is enough for the
    // probe.
    ASSERT_EQ(::listen(listening, 4), 0);

    struct Case {
        const char* what;
        std::optional<std::string> display, runtime;
        bool reachable;
        std::string path, problem;
    };
    const Case cases[] = {
        {"not a Wayland session", std::nullopt, folder, false, "", ""},
        {"a name in the runtime folder", "wayland-7", folder, true, socketPath, ""},
        {"an absolute path", socketPath, std::nullopt, true, socketPath, ""},
        {"a name without a runtime folder", "wayland-7", std::nullopt, false, "wayland-7", "XDG_RUNTIME_DIR is not set"},
        {"nobody listens", "wayland-8", folder, false, std::string(folder) + "/wayland-8", "cannot reach the Wayland compositor"},
        {"a path too long for a socket", std::string(200, 'x'), folder, false, "", "too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Variable display("WAYLAND_DISPLAY", c.display), runtime("XDG_RUNTIME_DIR", c.runtime);
        const auto probe = CompositorProbe::probe();
        EXPECT_EQ(probe.reachable, c.reachable);
        // The row with 200 characters leaves its path empty, so the text isn't compared, though
        // the check below still wants some path reported.
        if (!c.path.empty()) {
            EXPECT_EQ(probe.socketPath, c.path);
        }
        // A failed probe names its path too; only without WAYLAND_DISPLAY is it empty.
        EXPECT_EQ(probe.socketPath.empty(), !c.display.has_value());
        // An empty text is found in any string, so for rows without a problem it is the next check
        // that counts.
        EXPECT_NE(probe.problem.find(c.problem), std::string::npos) << probe.problem;
        EXPECT_EQ(probe.problem.empty(), c.problem.empty());
        // The one listening here is this very process.
        EXPECT_EQ(probe.processIdentifier, c.reachable ? static_cast<long>(::getpid()) : 0L);
    }
    ::close(listening);
    // Closing a socket leaves its file behind, so it goes with the folder.
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarnlow::lnx
