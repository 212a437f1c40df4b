#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tarnlow::lnx {

// One connection to sway's IPC socket (the i3-ipc framing: "i3-ipc", the payload's length and
// its type as 32-bit numbers of this machine's order, then the payload).
class SwayIpc {
public:
    enum Type : std::uint32_t {
        kRunCommand = 0,
        kSubscribe = 2,
        kGetVersion = 7,
        kGetConfig = 9,
        // Events carry this bit on their type.
        kEvent = 0x80000000u,
        kWorkspaceEvent = kEvent | 0,
        kBindingEvent = kEvent | 5,
        kShutdownEvent = kEvent | 6,
    };
    struct Message {
        std::uint32_t type = 0;
        std::string payload;
    };
    static constexpr std::chrono::milliseconds kTimeout{1000};
    // A payload above this is nonsense from the peer.
    static constexpr std::uint32_t kMaxPayload = 16u << 20;

    // Not connected when the socket does not answer.
    explicit SwayIpc(const std::string& socketPath);
    ~SwayIpc();
    SwayIpc(const SwayIpc&) = delete;
    SwayIpc& operator=(const SwayIpc&) = delete;

    bool isConnected() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Sends one message and waits for the reply of its type; events that come meanwhile are
    // left for readMessage. Nothing on a closed connection, a time-out or a malformed answer
    // (the connection is closed then).
    std::optional<std::string> request(std::uint32_t type, const std::string& payload);
    bool send(std::uint32_t type, const std::string& payload);
    // Reads one whole message, waiting at most `timeout`.
    std::optional<Message> readMessage(std::chrono::milliseconds timeout = kTimeout);
    // Whether a whole message waits in what was read already.
    bool hasBufferedMessage() const;
    // Reads what the socket has now without waiting; false once the connection is gone.
    bool fill();

    // SWAYSOCK, when it names a socket that answers as sway's.
    static std::optional<std::string> sessionSocket();

private:
    std::optional<Message> takeMessage();
    void close();

    int fd_ = -1;
    std::string buffer_;
};

}  // namespace tarnlow::lnx
