#pragma once

#include <string>

#include "platform/Application.h"

namespace tarnlow::lnx {

// Writes the message to standard error and ends the process with the status.
class PosixProcessControl : public ProcessControl {
public:
    [[noreturn]] void exitWithMessage(const std::string& standardErrorText, int status) override;
};

}  // namespace tarnlow::lnx
