#pragma once

#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dbus/dbus.h>

namespace tarnlow::lnx {

// A dbus-daemon of the test's own; empty address where none could be started.
class PrivateBus {
public:
    PrivateBus() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(out[0]);
            if (out[1] != 3) ::dup2(out[1], 3);
            // Its complaints about fd limits and the like are not the test's.
            if (int null = ::open("/dev/null", O_WRONLY); null >= 0) ::dup2(null, 2);
            ::execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3",
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) {
            ::close(out[0]);
            return;
        }
        char buffer[512];
        std::string line;
        ssize_t n;
        while (line.find('\n') == std::string::npos && (n = ::read(out[0], buffer, sizeof buffer)) > 0)
            line.append(buffer, static_cast<std::size_t>(n));
        ::close(out[0]);
        if (auto end = line.find('\n'); end != std::string::npos) address_ = line.substr(0, end);
    }
    ~PrivateBus() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// An application on a bus of the test's own: answers every method call on a thread of its own,
// under its unique name and, where given one, a well-known name too.
// A derived class calls stop() first in its destructor, before what answer() uses goes.
class BusPeer {
public:
    BusPeer() = default;
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;
    virtual ~BusPeer() {
        stop();
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }

    bool start(const std::string& address, const char* wellKnownName = nullptr) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (!connection_ || !dbus_bus_register(connection_, &error) ||
            (wellKnownName && dbus_bus_request_name(connection_, wellKnownName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
                                  DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)) {
            dbus_error_free(&error);
            return false;
        }
        name_ = dbus_bus_get_unique_name(connection_);
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    const std::string& name() const { return name_; }

protected:
    // Answers (or not) one method call; the call is released afterwards.
    virtual void answer(DBusMessage* call) = 0;
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    DBusConnection* connection() const { return connection_; }

private:
    void serve() {
        while (!stop_ && dbus_connection_read_write(connection_, 10)) {
            while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
                if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL) answer(m);
                dbus_message_unref(m);
            }
        }
    }

    DBusConnection* connection_ = nullptr;
    std::string name_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace tarnlow::lnx
