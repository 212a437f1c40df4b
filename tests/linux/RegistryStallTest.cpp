// The registry that lets one request run into the time limit is asked again afterwards: its
// answers come from its unique name, never from the name it is asked under.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include "PrivateBus.h"
#include "platform/linux/atspi/AtspiWire.h"
#include "platform/linux/atspi/DBusAtspiBackend.h"

namespace tarnlow::lnx {
namespace {

// The registry, under its well-known name: leaves its first requests unanswered, then answers
// every GetChildren with no applications.
class SlowRegistry {
public:
    explicit SlowRegistry(const std::string& address, int unanswered) : unanswered_(unanswered) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (!connection_ || !dbus_bus_register(connection_, &error) ||
            dbus_bus_request_name(connection_, wire::kRegistry, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
            dbus_error_free(&error);
            return;
        }
        thread_ = std::thread([this] { serve(); });
    }
    ~SlowRegistry() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (connection_) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
        }
    }
    bool running() const { return thread_.joinable(); }

private:
    void serve() {
        while (!stop_ && dbus_connection_read_write(connection_, 10)) {
            while (DBusMessage* m = dbus_connection_pop_message(connection_)) {
                if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL && unanswered_-- <= 0) {
                    DBusMessage* reply = dbus_message_new_method_return(m);
                    DBusMessageIter iter, refs;
                    dbus_message_iter_init_append(reply, &iter);
                    dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(so)", &refs);
                    dbus_message_iter_close_container(&iter, &refs);
                    dbus_connection_send(connection_, reply, nullptr);
                    dbus_message_unref(reply);
                }
                dbus_message_unref(m);
            }
        }
    }

    DBusConnection* connection_ = nullptr;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    int unanswered_;
};

TEST(RegistryStall, TheRegistryIsAskedAgainOnceATimeLimitIsOver) {
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon could be started for a private bus";
    std::optional<std::string> before;
    if (const char* old = std::getenv("AT_SPI_BUS_ADDRESS")) before = old;
    ::setenv("AT_SPI_BUS_ADDRESS", bus.address().c_str(), 1);
    {
        SlowRegistry registry(bus.address(), 1);
        ASSERT_TRUE(registry.running());
        DBusAtspiBackend backend;
        std::vector<ObjectRef> roots;
        EXPECT_EQ(backend.applications(roots), AXError::CannotComplete);
        // Meanwhile it costs nothing: refused at once.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(backend.applications(roots), AXError::CannotComplete);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(kRequestTimeoutMs / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(kRequestTimeoutMs + 100));
        EXPECT_EQ(backend.applications(roots), AXError::Success);
        EXPECT_TRUE(roots.empty());
    }
    if (before) ::setenv("AT_SPI_BUS_ADDRESS", before->c_str(), 1);
    else ::unsetenv("AT_SPI_BUS_ADDRESS");
}

}  // namespace
}  // namespace tarnlow::lnx
