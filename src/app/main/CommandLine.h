#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/instance/InstanceClient.h"

namespace tarnlow {

// Tarnlow's own command line. The toolkit sees none of it.
class CommandLine {
public:
    enum class Command { Run, Popup, Preferences, Quit, Help, Version };

    // Exit statuses, as the help and the manual page give them.
    static constexpr int kSuccess = 0;
    static constexpr int kFailure = 1;
    static constexpr int kUsage = 2;

    // Nothing when the arguments make no sense; error() says why.
    static std::optional<CommandLine> parse(const std::vector<std::string>& arguments,
                                            std::string* error);

    Command command() const { return command_; }
    bool verbose() const { return verbose_; }
    // The command for the running instance; nothing for the others.
    std::optional<lnx::InstanceClient::Command> instanceCommand() const;

    static std::string usage();
    static std::string version();

private:
    Command command_ = Command::Run;
    bool verbose_ = false;
};

}  // namespace tarnlow
