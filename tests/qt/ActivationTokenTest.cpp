#include <cstdlib>

#include <gtest/gtest.h>

#include <QDBusConnection>

#include "platform/linux/qt/ActivationToken.h"

namespace tarnlow::lnx {
namespace {

TEST(ActivationToken, IsReadAsTheDesktopGaveIt) {
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");
    EXPECT_EQ(ActivationToken::fromEnvironment(), std::nullopt);
    ::setenv("DESKTOP_STARTUP_ID", "startup-1", 1);
    EXPECT_EQ(ActivationToken::fromEnvironment(), "startup-1");
    // xdg-activation's own token comes first; an empty one is none.
    ::setenv("XDG_ACTIVATION_TOKEN", "", 1);
    EXPECT_EQ(ActivationToken::fromEnvironment(), "startup-1");
    ::setenv("XDG_ACTIVATION_TOKEN", "xdg-2", 1);
    EXPECT_EQ(ActivationToken::fromEnvironment(), "xdg-2");
    ::unsetenv("XDG_ACTIVATION_TOKEN");
    ::unsetenv("DESKTOP_STARTUP_ID");
}

// Given to the pop-up about to show, where Qt's Wayland platform reads it; used once.
TEST(ActivationToken, IsHandedToOnePopUpOnly) {
    ActivationToken::give("token-3");
    ASSERT_NE(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    EXPECT_STREQ(std::getenv("XDG_ACTIVATION_TOKEN"), "token-3");
    EXPECT_EQ(ActivationToken::take(), "token-3");
    EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    EXPECT_EQ(ActivationToken::take(), std::nullopt);
    ActivationToken::give("");
    EXPECT_EQ(ActivationToken::take(), std::nullopt);
}

// `tarnlow popup` hands the token to the running instance on the session bus.
TEST(ActivationToken, ReachesTheRunningInstanceOverTheBus) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "the tests start a private bus";
    const std::string self = bus.baseService().toStdString();
    EXPECT_FALSE(ActivationToken::send(self, "early"));
    ASSERT_TRUE(ActivationToken::offer());
    EXPECT_TRUE(ActivationToken::send(self, "wayland-token_7"));
    EXPECT_STREQ(std::getenv("XDG_ACTIVATION_TOKEN"), "wayland-token_7");
    EXPECT_EQ(ActivationToken::take(), "wayland-token_7");
    // What is no token is not taken.
    EXPECT_TRUE(ActivationToken::send(self, "two words"));
    EXPECT_TRUE(ActivationToken::send(self, std::string(5000, 'x')));
    EXPECT_EQ(ActivationToken::take(), std::nullopt);
    EXPECT_FALSE(ActivationToken::send("org.tarnlow.Test.Nobody", "token"));
}

}  // namespace
}  // namespace tarnlow::lnx
