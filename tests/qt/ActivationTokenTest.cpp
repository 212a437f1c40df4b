#include <cstdlib>

#include <string>

#include <gtest/gtest.h>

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
    EXPECT_FALSE(ActivationToken::give(""));
    EXPECT_EQ(ActivationToken::take(), std::nullopt);
}

// The token comes from another process: text that is no token is not handed on.
TEST(ActivationToken, TextThatIsNoTokenIsNotUsed) {
    for (const std::string& bad : {std::string("two words"), std::string("line\nbreak"), std::string(5000, 'x'), std::string("\x7f")}) {
        EXPECT_FALSE(ActivationToken::give(bad));
        EXPECT_EQ(std::getenv("XDG_ACTIVATION_TOKEN"), nullptr);
    }
    EXPECT_TRUE(ActivationToken::give("wayland-token_7/a=b"));
    EXPECT_EQ(ActivationToken::take(), "wayland-token_7/a=b");
}

}  // namespace
}  // namespace tarnlow::lnx
