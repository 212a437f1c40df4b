/*
 * Holds PeerAddress to a table of D-Bus addresses, some to take and some to turn down, and to the
 * form it gives an address for the log. What passes in the table is one unix: address naming one
 * socket, by path or abstract name, with at most a guid beside it; a transport that starts a
 * program or opens TCP does not.
 */
#include "platform/linux/atspi/PeerAddress.h"

#include <gtest/gtest.h>

namespace tarnlow::lnx {
namespace {

TEST(PeerAddress, OnlyOneUnixSocketIsTaken) {
    const struct {
        const char* address;
        bool taken;
    } cases[] = {
        {"unix:path=/tmp/dbus-abc", true},
        {"unix:abstract=/tmp/dbus-abc,guid=0123456789abcdef0123456789abcdef", true},
        {"unix:path=/run/user/1000/at-spi/bus_0%2c1", true},
        {"unixexec:path=/bin/sh,argv1=-c,argv2=touch%20/tmp/x", false},
        {"tcp:host=127.0.0.1,port=4000", false},
        {"nonce-tcp:host=127.0.0.1,port=4000,noncefile=/tmp/n", false},
        {"autolaunch:", false},
        {"launchd:env=X", false},
        {"unix:path=/tmp/a;unixexec:path=/bin/sh", false},   // several addresses
        {"unix:path=/tmp/a,abstract=b", false},               // two sockets
        {"unix:tmpdir=/tmp", false},                          // a server's address
        {"unix:path=/tmp/a,argv0=sh", false},
        {"unix:path=", false},
        {"unix:path=/tmp/a,", false},
        {"unix:path=/tmp/%zz", false},
        {"unix:path=/tmp/a b", false},
        {"UNIX:path=/tmp/a", false},
        {"", false},
        {"%%garbage", false},
    };
    for (const auto& c : cases) EXPECT_EQ(PeerAddress::acceptable(c.address), c.taken) << c.address;
}

TEST(PeerAddress, TheLogShowsAShortPrintableForm) {
    // The newline turns into a question mark, so the text stays on one line; 100 characters come
    // out as 60 and three dots.
    EXPECT_EQ(PeerAddress::forLog("tcp:host=a\nb"), "tcp:host=a?b");
    EXPECT_EQ(PeerAddress::forLog(std::string(100, 'x')), std::string(60, 'x') + "...");
}

}  // namespace
}  // namespace tarnlow::lnx
