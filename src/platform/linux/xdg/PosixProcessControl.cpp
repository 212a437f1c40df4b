/*
 * Writes a message to standard error byte for byte and flushes it before ending the process
 * through std::exit.
 */
#include "platform/linux/xdg/PosixProcessControl.h"

#include <cstdio>
#include <cstdlib>

namespace tarnlow::lnx {

void PosixProcessControl::exitWithMessage(const std::string& standardErrorText, int status) {
    std::fwrite(standardErrorText.data(), 1, standardErrorText.size(), stderr);
    std::fflush(stderr);
    std::exit(status);
}

}  // namespace tarnlow::lnx
