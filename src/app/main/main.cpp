// `tarnlow` itself: sends a command to the running instance (the desktops run `tarnlow popup`
// on a key) with libdbus alone, and loads the rest of the program, which links Qt, for
// everything else. Starting a program that links Qt costs tens of milliseconds before main();
// the pop-up should not wait for that.

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/main/CommandLine.h"
#include "app/main/ProgramStart.h"
#include "platform/linux/instance/InstanceClient.h"

#if !defined(TARNLOW_PROGRAM_MODULE) && !defined(TARNLOW_PROGRAM_LINKED)
#define TARNLOW_PROGRAM_MODULE "tarnlow-program.so"
#endif

namespace {

using tarnlow::CommandLine;
using tarnlow::ProgramStart;
using tarnlow::lnx::InstanceClient;

#ifdef TARNLOW_PROGRAM_LINKED

int runProgram(int argc, char** argv, const ProgramStart* start) { return tarnlow_program_main(argc, argv, start); }

#else

// The module, where it is installed relative to this program.
std::string modulePath() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return TARNLOW_PROGRAM_MODULE;
    return (executable.parent_path() / TARNLOW_PROGRAM_MODULE).lexically_normal().string();
}

int runProgram(int argc, char** argv, const ProgramStart* start) {
    const std::string path = modulePath();
    void* module = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    auto* entry = module ? reinterpret_cast<decltype(&tarnlow_program_main)>(::dlsym(module, "tarnlow_program_main"))
                         : nullptr;
    if (!entry) {
        // (The translations are the module's: this is said in English.)
        const char* why = ::dlerror();
        std::fprintf(stderr, "tarnlow: the program's part %s cannot be loaded: %s\n", path.c_str(),
                     why ? why : "no entry");
        return CommandLine::kFailure;
    }
    // (Never unloaded: its threads and handlers may outlive the return.)
    return entry(argc, argv, start);
}

#endif

}  // namespace

int main(int argc, char** argv) {
    const auto line = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc), nullptr);
    if (line && line->command() == CommandLine::Command::Version) {
        std::fputs(CommandLine::version().c_str(), stdout);
        return CommandLine::kSuccess;
    }
    if (line)
        if (auto command = line->instanceCommand()) {
            ProgramStart start;
            start.sent = true;
            start.answer = InstanceClient().send(*command, InstanceClient::hintsFromEnvironment(*command));
            if (start.answer == InstanceClient::Answer::Done) return CommandLine::kSuccess;
            // Why it failed, in the user's language.
            return runProgram(argc, argv, &start);
        }
    return runProgram(argc, argv, nullptr);
}
