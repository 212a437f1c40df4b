#include "platform/linux/atspi/ApplicationNames.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../xdg/TempDir.h"

namespace tarnlow::lnx {
namespace {

// A name the application chose, then the desktop entry, then the window's class, then the
// accessible name as it stands.
TEST(ApplicationNames, TheChosenNameThenTheDesktopEntryThenTheWindowsClassThenTheAccessibleName) {
    TempDir data;
    std::filesystem::create_directories(data / "applications");
    const std::string self = ApplicationNames::executableOf(::getpid());
    ASSERT_FALSE(self.empty());
    EXPECT_EQ(ApplicationNames::commandLineOf(::getpid()).at(0).empty(), false);
    writeFile(data / "applications/this-test.desktop",
              "[Desktop Entry]\nName=The Test\nName[de]=Der Test\nExec=" + self + " --run %U\n");

    ApplicationNames names(std::make_shared<ApplicationDirectory>(std::vector<std::string>{data.path.string()}, "de_DE.UTF-8"),
                           nullptr);
    const ActiveWindowInfo window{7, ::getpid(), "soffice", "Soffice"};
    EXPECT_EQ(names.nameOf(::getpid(), &window, "soffice"), "Der Test");
    EXPECT_EQ(names.nameOf(::getpid(), nullptr, "soffice"), "Der Test");
    // Debian's entry says "Firefox ESR"; the program calls itself "Firefox", as its rules expect.
    EXPECT_EQ(names.nameOf(::getpid(), &window, "Firefox"), "Firefox");
    EXPECT_EQ(names.nameOf(::getpid(), &window, "Éditeur"), "Éditeur");

    ApplicationNames without(nullptr, nullptr);
    EXPECT_EQ(without.nameOf(::getpid(), &window, "soffice"), "Soffice");
    EXPECT_EQ(without.nameOf(::getpid(), nullptr, "soffice"), "soffice");
    EXPECT_EQ(without.nameOf(0, nullptr, ""), "");
}

}  // namespace
}  // namespace tarnlow::lnx
