/*
 * Turns the argument strings into one command and a verbose flag, and supplies the help and
 * version texts. The parse ends at the first argument it cannot accept and hands back a line when
 * it accepted them all. instanceCommand() then tells the caller whether that command is to be sent
 * to a running instance or dealt with in this process.
 */
#include "app/main/CommandLine.h"

#include "platform/Translation.h"

#ifndef TARNLOW_VERSION
// Used when the build passes no version: --version then prints "tarnlow 0".
#define TARNLOW_VERSION "0"
#endif

namespace tarnlow {

std::optional<CommandLine> CommandLine::parse(const std::vector<std::string>& arguments,
                                              std::string* error) {
    // error may be null, as main() passes it: the reason is dropped and the empty result alone
    // tells of the failure.
    auto fail = [error](std::string why) -> std::optional<CommandLine> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    CommandLine line;
    bool help = false, version = false;
    std::optional<Command> command;
    for (const std::string& argument : arguments) {
        // Empty again for each argument, so options, which leave it empty, may repeat and may
        // stand before or after the command.
        std::optional<Command> named;
        if (argument == "-h" || argument == "--help") help = true;
        else if (argument == "--version") version = true;
        else if (argument == "-v" || argument == "--verbose") line.verbose_ = true;
        else if (argument == "popup") named = Command::Popup;
        else if (argument == "preferences") named = Command::Preferences;
        else if (argument == "quit") named = Command::Quit;
        else if (!argument.empty() && argument[0] == '-')
            return fail(withArguments(translate("CommandLine", "unknown option %1"), {argument}));
        else return fail(withArguments(translate("CommandLine", "unknown command %1"), {argument}));
        // The same command twice is refused too: "popup popup" fails as "popup quit" does.
        if (named && command) return fail(translate("CommandLine", "one command at a time"));
        if (named) command = named;
    }
    // Help and the version answer whatever else was asked.
    line.command_ = help ? Command::Help : version ? Command::Version : command.value_or(Command::Run);
    // "popup --version --help" gives Help, and "--verbose" alone gives Run.
    return line;
}

// Callers take an empty result as leave to go on with the start-up, so a new command for the
// running instance needs its own case here or it would start the program instead.
std::optional<lnx::InstanceClient::Command> CommandLine::instanceCommand() const {
    switch (command_) {
        case Command::Popup: return lnx::InstanceClient::Command::Popup;
        case Command::Preferences: return lnx::InstanceClient::Command::Preferences;
        case Command::Quit: return lnx::InstanceClient::Command::Quit;
        case Command::Run:
        case Command::Help:
        case Command::Version: break;
    }
    return std::nullopt;
}

// One string for the translators, line breaks and columns included. Its exit statuses must agree
// with kSuccess, kFailure and kUsage.
std::string CommandLine::usage() {
    return translate("CommandLine",
                     "Usage: tarnlow [--verbose] [popup | preferences | quit]\n"
                     "       tarnlow --help | --version\n"
                     "Pops up the menus of the window in front at the pointer, on a shortcut (Alt+Z)\n"
                     "or an extra mouse button.\n"
                     "\n"
                     "Without a command Tarnlow runs until it is quit, with its tray icon, holding\n"
                     "the terminal it was started from; when it runs already, its preferences open.\n"
                     "Commands to the running Tarnlow:\n"
                     "  popup          pop its menu up at the pointer, as the shortcut does\n"
                     "  preferences    open its preferences\n"
                     "  quit           quit it\n"
                     "\n"
                     "Options:\n"
                     "  -v, --verbose  write the log to standard error too\n"
                     "                 (it goes to the system log: journalctl -t tarnlow)\n"
                     "  -h, --help     show this help\n"
                     "      --version  show the version\n"
                     "\n"
                     "Exit status: 0 done; 1 failed (no display, no running Tarnlow for a command,\n"
                     "the session-bus name held by a program that does not answer); 2 wrong usage.\n");
}

// Ends in a newline because the callers print it with fputs, which adds none.
std::string CommandLine::version() { return std::string("tarnlow ") + TARNLOW_VERSION + "\n"; }

}  // namespace tarnlow
