/*
 * Works out the Wayland socket's path from the environment, connects once and reads the peer's
 * process. A failure on the way returns early with the path set, reachable still false and the
 * reason in problem. With WAYLAND_DISPLAY unset or empty, problem stays empty too.
 */
#include "platform/linux/wayland/CompositorProbe.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/Translation.h"

namespace tarnlow::lnx {

CompositorProbe CompositorProbe::probe() {
    CompositorProbe result;
    const char* display = std::getenv("WAYLAND_DISPLAY");
    if (!display || !*display) return result;
    // A relative name lives in the runtime directory, as the client library finds it.
    if (display[0] == '/') {
        result.socketPath = display;
    } else {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime) {
            // The bare name is kept, since an empty path would mean that WAYLAND_DISPLAY is not
            // set.
            result.socketPath = display;
            result.problem = withArguments(
                translate("CompositorProbe", "XDG_RUNTIME_DIR is not set, so the socket of WAYLAND_DISPLAY \"%1\" "
                                             "cannot be found"),
                {display});
            return result;
        }
        // /run/user/1000 and wayland-0 give /run/user/1000/wayland-0.
        result.socketPath = std::string(runtime) + "/" + display;
    }
    sockaddr_un address{};
    // Equal length is refused too, as the copy below adds the terminating zero: of 108 bytes on
    // Linux, 107 are left for the path.
    if (result.socketPath.size() >= sizeof address.sun_path) {
        result.problem =
            withArguments(translate("CompositorProbe", "the Wayland socket's path is too long: %1"), {result.socketPath});
        return result;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        result.problem = withArguments(translate("CompositorProbe", "no socket: %1"), {std::strerror(errno)});
        return result;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, result.socketPath.c_str(), result.socketPath.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // The error text is taken before close, which may change errno.
        result.problem = withArguments(translate("CompositorProbe", "cannot reach the Wayland compositor at %1: %2"),
                                       {result.socketPath, std::strerror(errno)});
        ::close(fd);
        return result;
    }
    result.reachable = true;
    ucred peer{};
    socklen_t length = sizeof peer;
    // A failure here leaves the process at 0, and the compositor still counts as reachable.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid > 0)
        result.processIdentifier = static_cast<long>(peer.pid);
    ::close(fd);
    return result;
}

}  // namespace tarnlow::lnx
