/*
 * Talks to sway over its IPC socket, a Unix stream of framed messages. A request sends one frame
 * and reads until its reply comes, keeping events that arrive in between for later reads. The
 * socket does not block: fill moves arrived bytes into buffer_, takeMessage cuts whole messages
 * out of it, and readMessage waits with poll between the two. A failed transfer or a malformed
 * frame closes the socket, and fd_ at -1 marks it closed.
 */
#include "platform/linux/wayland/shortcuts/SwayIpc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnlow::lnx {

namespace {
constexpr char kMagic[] = {'i', '3', '-', 'i', 'p', 'c'};
// Six bytes of magic, then the length and the type with four bytes each: 14 in all, so a payload
// of 5 bytes makes a frame of 19.
constexpr std::size_t kHeader = sizeof kMagic + 8;
}  // namespace

SwayIpc::SwayIpc(const std::string& socketPath) {
    sockaddr_un address{};
    // A path that fills sun_path completely is refused as well, so that the zeroed address keeps
    // its terminating zero.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) return;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return;
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) close();
}

SwayIpc::~SwayIpc() { close(); }

void SwayIpc::close() {
    if (fd_ >= 0) ::close(fd_);
    // Reset so that closing again, as the destructor may, cannot hit a descriptor number that has
    // been reused.
    fd_ = -1;
}

// One deadline covers the whole frame, however many partial writes it takes. An oversized payload
// is refused before anything is written and leaves the connection open, while a failed write
// closes it, as the peer may hold half a frame.
bool SwayIpc::send(std::uint32_t type, const std::string& payload) {
    if (fd_ < 0 || payload.size() > kMaxPayload) return false;
    std::string frame(kMagic, sizeof kMagic);
    const auto length = static_cast<std::uint32_t>(payload.size());
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(&type), 4);
    frame += payload;
    std::size_t sent = 0;
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL makes a vanished peer an error here instead of a SIGPIPE, which by default
        // ends the process.
        const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLOUT, 0};
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left.count() > 0 &&
            ::poll(&p, 1, static_cast<int>(left.count())) > 0)
            continue;
        close();
        return false;
    }
    return true;
}

// Reads until nothing more is waiting, so true means still connected and not that bytes came. On
// false, bytes received before the end stay in buffer_.
bool SwayIpc::fill() {
    if (fd_ < 0) return false;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            buffer_.append(chunk, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        close();
        return false;
    }
}

bool SwayIpc::hasBufferedMessage() const {
    if (buffer_.size() < kHeader) return false;
    std::uint32_t length = 0;
    std::memcpy(&length, buffer_.data() + sizeof kMagic, 4);
    // An excessive length counts as a message so that takeMessage gets to reject it instead of
    // waiting for the payload.
    return buffer_.size() >= kHeader + length || length > kMaxPayload;
}

std::optional<SwayIpc::Message> SwayIpc::takeMessage() {
    if (!hasBufferedMessage()) return std::nullopt;
    std::uint32_t length = 0;
    Message message;
    std::memcpy(&length, buffer_.data() + sizeof kMagic, 4);
    std::memcpy(&message.type, buffer_.data() + sizeof kMagic + 4, 4);
    // With the wrong magic the frame boundaries are lost, so the connection and the buffered bytes
    // are given up together.
    if (buffer_.compare(0, sizeof kMagic, kMagic, sizeof kMagic) != 0 || length > kMaxPayload) {
        close();
        buffer_.clear();
        return std::nullopt;
    }
    message.payload = buffer_.substr(kHeader, length);
    buffer_.erase(0, kHeader + length);
    return message;
}

std::optional<SwayIpc::Message> SwayIpc::readMessage(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // The buffer comes before the socket, so messages already received are still handed out
        // after a close.
        if (auto message = takeMessage()) return message;
        if (fd_ < 0) return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0 || !fill()) {
            // A poll that ran out goes back to the deadline check; after a failed read, a last
            // whole message may still be in the buffer.
            if (ready == 0) continue;
            return takeMessage();
        }
    }
}

std::optional<std::string> SwayIpc::request(std::uint32_t type, const std::string& payload) {
    if (!send(type, payload)) return std::nullopt;
    // Replies come in order; on a connection that also carries events, those wait in the buffer.
    std::string events;
    for (;;) {
        auto message = readMessage();
        if (!message) {
            // Closed because a late reply could be taken for the answer to the next request of
            // that type.
            close();
            return std::nullopt;
        }
        if (message->type == type) {
            // Put back the events read meanwhile, before anything read after the reply.
            buffer_.insert(0, events);
            return std::move(message->payload);
        }
        // A reply of another type means that requests and replies are out of step.
        if (!(message->type & kEvent)) {
            close();
            return std::nullopt;
        }
        // Framed again as it arrived, so that takeMessage can parse it from the buffer.
        events.append(kMagic, sizeof kMagic);
        const auto length = static_cast<std::uint32_t>(message->payload.size());
        events.append(reinterpret_cast<const char*>(&length), 4);
        events.append(reinterpret_cast<const char*>(&message->type), 4);
        events += message->payload;
    }
}

std::optional<std::string> SwayIpc::sessionSocket() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path || !*path) return std::nullopt;
    // The variable can outlive the socket's listener, so the path counts only once a version
    // request is answered on it.
    SwayIpc probe(path);
    const auto version = probe.request(kGetVersion, {});
    if (!version || version->find("\"major\"") == std::string::npos) return std::nullopt;
    return std::string(path);
}

}  // namespace tarnlow::lnx
