// Connecting to the accessibility bus through the session bus's launcher: the address and the
// desktop's switch in one round, the switch asked afresh afterwards.
#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include "EnvironmentVariable.h"
#include "PrivateBus.h"
#include "platform/linux/atspi/DBusAtspiBackend.h"

namespace tarnlow::lnx {
namespace {

// The launcher, under its well-known name on the session bus: tells the accessibility bus's
// address and the switch.
class FakeLauncher : public BusPeer {
public:
    explicit FakeLauncher(std::string busAddress) : busAddress_(std::move(busAddress)) {}
    // Stops here and not in the base destructor: by then this class's fields and its override of
    // answer() would be gone.
    ~FakeLauncher() override { stop(); }

    // Atomic, as the test sets and reads these while answer() may be running on another thread.
    std::atomic<bool> enabled{true};
    std::atomic<int> addressAsked{0}, switchAsked{0};

protected:
    // Counts a call before sending its reply, so a caller that has the reply also finds the count
    // raised. Other messages pass without a reply.
    void answer(DBusMessage* m) override {
        if (dbus_message_is_method_call(m, "org.a11y.Bus", "GetAddress")) {
            ++addressAsked;
            DBusMessage* reply = dbus_message_new_method_return(m);
            // For a string, libdbus wants the address of a char pointer, not the characters
            // themselves; it copies the text into the message.
            const char* address = busAddress_.c_str();
            dbus_message_append_args(reply, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID);
            // Sending takes its own reference to the message, so the unref below gives up only
            // ours.
            dbus_connection_send(connection(), reply, nullptr);
            dbus_message_unref(reply);
        } else if (dbus_message_is_method_call(m, DBUS_INTERFACE_PROPERTIES, "Get")) {
            ++switchAsked;
            DBusMessage* reply = dbus_message_new_method_return(m);
            DBusMessageIter iter, variant;
            // A D-Bus boolean is four bytes wide and is read through a pointer, so a C++ bool
            // can't be passed in its place.
            dbus_bool_t on = enabled ? TRUE : FALSE;
            dbus_message_iter_init_append(reply, &iter);
            // A property's value travels inside a variant, here of signature "b". The container
            // must be closed before the reply is sent.
            dbus_message_iter_open_container(&iter, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
            dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &on);
            dbus_message_iter_close_container(&iter, &variant);
            dbus_connection_send(connection(), reply, nullptr);
            dbus_message_unref(reply);
        }
    }

private:
    std::string busAddress_;
};

TEST(AtspiBus, TheLauncherTellsTheAddressAndTheSwitchInOneRoundAndTheSwitchIsAskedAfreshLater) {
    PrivateBus session, accessibility;
    if (session.address().empty() || accessibility.address().empty())
        GTEST_SKIP() << "no dbus-daemon could be started for a private bus";
    FakeLauncher launcher(accessibility.address());
    ASSERT_TRUE(launcher.start(session.address(), "org.a11y.Bus"));
    // With the session bus replaced by the private one and no address given in the environment,
    // the launcher has to be asked.
    EnvironmentVariable sessionBus("DBUS_SESSION_BUS_ADDRESS", session.address());
    EnvironmentVariable given("AT_SPI_BUS_ADDRESS", std::nullopt);
    EnvironmentVariable display("DISPLAY", std::nullopt);

    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "switched on" : "switched off");
        launcher.enabled = on;
        launcher.addressAsked = 0;
        launcher.switchAsked = 0;
        // A new backend for each pass, made after the counters are reset, so that no answer from
        // the pass before can serve.
        DBusAtspiBackend backend;
        ASSERT_TRUE(backend.connect());
        EXPECT_EQ(launcher.addressAsked, 1);
        EXPECT_EQ(backend.accessibilityEnabled(), on);
        EXPECT_EQ(launcher.switchAsked, 1) << "asked while connecting, not again";
        // One GetAddress and one Get: the first accessibilityEnabled() above added no request of
        // its own.
        EXPECT_EQ(backend.requestCount(), 2u);
        // Later the switch may have changed: it is asked again.
        launcher.enabled = !on;
        // In the first pass the switch goes from true to false: the answer must be false, and
        // switchAsked rises from 1 to 2.
        EXPECT_EQ(backend.accessibilityEnabled(), !on);
        EXPECT_EQ(launcher.switchAsked, 2);
    }
}

}  // namespace
}  // namespace tarnlow::lnx
