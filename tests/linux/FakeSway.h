/*
 * Plays the compositor's end of the IPC socket. The constructor makes the socket and starts a
 * thread that accepts clients, cuts their bytes into messages and answers them, which is how
 * bindings come and go. The test's thread looks at those bindings and sends events straight to
 * subscribed clients. One mutex covers clients, bindings and recorded commands; the thread lets go
 * of it while it polls, and broadcast(), answer() and run() expect their caller to hold it.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace tarnlow::lnx {

// A sway of the test's own on a socket in a temporary folder: speaks the IPC framing, keeps the
// bindings made with `bindsym ... nop NAME`, sends binding events for presses of them and a
// workspace "reload" event (dropping every binding) on reload().
class FakeSway {
public:
    // The config get_config gives.
    std::string config;
    // Combinations (as bindsym names them) whose binding sway refuses.
    std::vector<std::string> refused;

    FakeSway() {
        // mkdtemp writes the real name over the X's, so this has to be an array, not a pointer to
        // a literal.
        char folder[] = "/tmp/tarnlow-sway-XXXXXX";
        if (!::mkdtemp(folder)) return;
        folder_ = folder;
        path_ = folder_ + "/ipc.sock";
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 8) != 0)
            return;
        // Starts after listen(), so a client can connect as soon as the constructor returns. A
        // failed step above returns without a thread, which the destructor allows for.
        thread_ = std::thread([this] { serve(); });
    }
    ~FakeSway() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        // The thread has ended, so the clients are read without the lock. Client sockets are
        // closed only here, including those marked gone.
        for (auto& client : clients_) ::close(client.fd);
        if (listener_ >= 0) ::close(listener_);
        ::unlink(path_.c_str());
        ::rmdir(folder_.c_str());
    }
    FakeSway(const FakeSway&) = delete;
    FakeSway& operator=(const FakeSway&) = delete;

    const std::string& path() const { return path_; }

    // The nop name bound to a trigger ("Alt+z", "--whole-window button2"), empty if none.
    std::string boundTo(const std::string& trigger) {
        std::lock_guard lock(mutex_);
        auto it = bindings_.find(trigger);
        return it == bindings_.end() ? std::string() : it->second;
    }
    std::map<std::string, std::string> bindings() {
        std::lock_guard lock(mutex_);
        return bindings_;
    }
    std::vector<std::string> commands() {
        std::lock_guard lock(mutex_);
        return commands_;
    }
    // A press of a bound trigger: false if nothing is bound to it.
    bool press(const std::string& trigger) {
        std::lock_guard lock(mutex_);
        auto it = bindings_.find(trigger);
        if (it == bindings_.end()) return false;
        broadcast(kEvent | 5, R"({"change":"run","binding":{"command":"nop )" + it->second +
                                  R"(","input_type":"keyboard"}})");
        return true;
    }
    void reload() {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock that covers the event: a client that binds anew on hearing
        // it has to wait, so its new bindings are not wiped.
        bindings_.clear();
        broadcast(kEvent | 0, R"({"change":"reload","old":null,"current":null})");
    }
    // Something that is no message of the framing, to every subscriber.
    void sendNonsense() {
        std::lock_guard lock(mutex_);
        for (auto& client : clients_)
            if (client.subscribed) (void)!::write(client.fd, "garbage!garbage!", 16);
    }

private:
    static constexpr std::uint32_t kEvent = 0x80000000u;
    struct Client {
        int fd;
        std::string buffer;
        bool subscribed = false;
        bool gone = false;
    };

    static std::string escaped(const std::string& text) {
        std::string out;
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out;
    }
    static void write(int fd, std::uint32_t type, const std::string& payload) {
        // The header is 14 bytes: 6 of magic, 4 of payload length and 4 of type, both numbers in
        // the machine's byte order. {"success":true} is 16 bytes, so its frame is 30. MSG_NOSIGNAL
        // keeps a client that has hung up from ending the test with SIGPIPE.
        std::string frame = "i3-ipc";
        const auto length = static_cast<std::uint32_t>(payload.size());
        frame.append(reinterpret_cast<const char*>(&length), 4);
        frame.append(reinterpret_cast<const char*>(&type), 4);
        frame += payload;
        (void)!::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    }
    // mutex_ is not recursive, so this must not lock it again: press() and reload() already hold
    // it.
    void broadcast(std::uint32_t type, const std::string& payload) {
        for (auto& client : clients_)
            if (client.subscribed && !client.gone) write(client.fd, type, payload);
    }

    std::string answer(Client& client, std::uint32_t type, const std::string& payload) {
        switch (type) {
            case 7: return R"({"major":1,"minor":7,"patch":0,"human_readable":"1.7"})";
            // The lock is held until the reply is written, so no event from press() or reload()
            // gets ahead of it. The payload is not read: subscribing to anything brings both kinds
            // of event.
            case 2: client.subscribed = true; return R"({"success":true})";
            case 9: return R"({"config":")" + escaped(config) + R"("})";
            case 0: return run(payload);
            default: return R"({"success":false})";
        }
    }
    std::string run(const std::string& command) {
        commands_.push_back(command);
        std::istringstream words(command);
        std::string verb, word, trigger;
        words >> verb;
        // Options become part of the trigger, except --no-warn. "bindsym --no-warn --whole-window
        // button2 nop pick" gives the trigger "--whole-window button2" and the name "pick", so an
        // unbindsym must repeat --whole-window to find it.
        while (words >> word && word.rfind("--", 0) == 0)
            if (word != "--no-warn") trigger += word + " ";
        trigger += word;
        const std::string ok = R"([{"success":true}])";
        if (verb == "bindsym") {
            for (const auto& r : refused)
                if (r == trigger) return R"([{"success":false,"error":"Invalid bindsym command"}])";
            std::string nop, name;
            words >> nop >> name;
            bindings_[trigger] = name;
            return ok;
        }
        if (verb == "unbindsym") {
            if (bindings_.erase(trigger)) return ok;
            return R"([{"success":false,"error":"Could not find binding"}])";
        }
        return R"([{"success":false,"error":"Unknown command"}])";
    }

    void serve() {
        while (!stop_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            {
                std::lock_guard lock(mutex_);
                // A gone client's slot stays, polled on no socket.
                for (auto& client : clients_) fds.push_back({client.gone ? -1 : client.fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 10) <= 0) continue;
            std::lock_guard lock(mutex_);
            if (fds[0].revents & POLLIN) clients_.push_back({::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC), {}, false, false});
            // fds[i] belongs to clients_[i - 1]. That holds because slots are not erased and only
            // this thread appends; a client accepted just above has no entry yet and waits for the
            // next round.
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
                auto& client = clients_[i - 1];
                char chunk[4096];
                const ssize_t n = ::recv(client.fd, chunk, sizeof chunk, 0);
                if (n <= 0) {
                    client.gone = true;
                    continue;
                }
                client.buffer.append(chunk, static_cast<std::size_t>(n));
                // A read may end inside a message or bring several. With a length of 20 the loop
                // needs 34 bytes; at 30 it leaves them for the next read.
                while (client.buffer.size() >= 14) {
                    std::uint32_t length, type;
                    std::memcpy(&length, client.buffer.data() + 6, 4);
                    std::memcpy(&type, client.buffer.data() + 10, 4);
                    if (client.buffer.size() < 14 + length) break;
                    const auto payload = client.buffer.substr(14, length);
                    client.buffer.erase(0, 14 + length);
                    write(client.fd, type, answer(client, type, payload));
                }
            }
        }
    }

    std::string folder_, path_;
    int listener_ = -1;
    std::vector<Client> clients_;
    std::map<std::string, std::string> bindings_;
    std::vector<std::string> commands_;
    std::mutex mutex_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace tarnlow::lnx
