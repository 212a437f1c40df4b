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
class SlowRegistry : public BusPeer {
public:
    explicit SlowRegistry(int unanswered) : unanswered_(unanswered) {}
    ~SlowRegistry() override { stop(); }

protected:
    void answer(DBusMessage* m) override {
        if (unanswered_-- > 0) return;
        DBusMessage* reply = dbus_message_new_method_return(m);
        DBusMessageIter iter, refs;
        dbus_message_iter_init_append(reply, &iter);
        dbus_message_iter_open_container(&iter, DBUS_TYPE_ARRAY, "(so)", &refs);
        dbus_message_iter_close_container(&iter, &refs);
        dbus_connection_send(connection(), reply, nullptr);
        dbus_message_unref(reply);
    }

private:
    int unanswered_;
};

TEST(RegistryStall, TheRegistryIsAskedAgainOnceATimeLimitIsOver) {
    PrivateBus bus;
    if (bus.address().empty()) GTEST_SKIP() << "no dbus-daemon could be started for a private bus";
    std::optional<std::string> before;
    if (const char* old = std::getenv("AT_SPI_BUS_ADDRESS")) before = old;
    ::setenv("AT_SPI_BUS_ADDRESS", bus.address().c_str(), 1);
    {
        SlowRegistry registry(1);
        ASSERT_TRUE(registry.start(bus.address(), wire::kRegistry));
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
