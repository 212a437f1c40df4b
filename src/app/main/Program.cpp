// The part of the program that links Qt, which `tarnlow` (main.cpp) loads for everything but a
// command it sent to the running instance itself.

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/MainInterface.h"
#include "app/main/CommandLine.h"
#include "app/main/ProgramStart.h"
#include "controller/AppController.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/Translation.h"
#include "platform/linux/LinuxDesktop.h"
#include "platform/linux/qt/QtTranslation.h"
#include "platform/linux/qt/ActivationToken.h"
#include "platform/linux/qt/SingleInstance.h"
#include "platform/linux/xdg/SyslogLog.h"

namespace {

using tarnlow::CommandLine;
using tarnlow::translate;
using tarnlow::withArguments;
using tarnlow::lnx::SingleInstance;

void say(const std::string& text) { std::fprintf(stderr, "tarnlow: %s\n", text.c_str()); }

// What a failed call to the running instance means, for the user.
std::string answerText(SingleInstance::Answer answer, const std::string& name) {
    switch (answer) {
        case SingleInstance::Answer::Done: return "done";
        case SingleInstance::Answer::NoInstance: return translate("main", "Tarnlow is not running");
        case SingleInstance::Answer::NoAnswer:
            return withArguments(
                translate("main", "the program that holds Tarnlow's session-bus name %1 does not answer"),
                {name});
        case SingleInstance::Answer::Refused:
            return withArguments(
                translate("main", "the program that holds Tarnlow's session-bus name %1 is not Tarnlow"),
                {name});
        case SingleInstance::Answer::NoBus:
            return translate("main", "no session bus to reach the running Tarnlow");
    }
    return translate("main", "no answer");
}

// A command for the running instance, unless `tarnlow` sent it already.
int sendToRunningInstance(SingleInstance::Command which, const tarnlow::ProgramStart* start) {
    const auto answer = start && start->sent
                            ? start->answer
                            : SingleInstance().send(which, tarnlow::lnx::InstanceClient::hintsFromEnvironment(which));
    if (answer == SingleInstance::Answer::Done) return CommandLine::kSuccess;
    say(answerText(answer, SingleInstance::kServiceName));
    return CommandLine::kFailure;
}

}  // namespace

int tarnlow_program_main(int argc, char** argv, const tarnlow::ProgramStart* start) {
    // The user's language, from the first message on.
    tarnlow::lnx::QtTranslation translation(tarnlow::lnx::QtTranslation::programFolders());
    tarnlow::setTranslator(&translation);

    std::string error;
    const auto line = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc), &error);
    if (!line) {
        say(error);
        std::fputs(CommandLine::usage().c_str(), stderr);
        return CommandLine::kUsage;
    }
    if (line->command() == CommandLine::Command::Help) {
        std::fputs(CommandLine::usage().c_str(), stdout);
        return CommandLine::kSuccess;
    }
    if (line->command() == CommandLine::Command::Version) {
        std::fputs(CommandLine::version().c_str(), stdout);
        return CommandLine::kSuccess;
    }

    if (auto command = line->instanceCommand()) return sendToRunningInstance(*command, start);

    // The toolkit gets the program's name and nothing else of the command line.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};

    if (line->verbose()) tarnlow::lnx::SyslogLog::setEchoToStandardError(true);
    const bool echoing = line->verbose() || std::getenv("TARNLOW_LOG_STDERR");
    tarnlow::lnx::SyslogLog log;
    // A start-up that cannot go on says why, on standard error and in the log.
    auto fail = [&](const std::string& text) {
        log.error(text);
        if (!echoing) say(text);
        return CommandLine::kFailure;
    };

    if (auto problem = tarnlow::lnx::LinuxDesktop::sessionProblem()) return fail(*problem);
    tarnlow::lnx::LinuxDesktop desktop(qtArgc, qtArgv);
    translation.install();

    // One instance per session: a second launch shows the running one's preferences.
    SingleInstance instance;
    instance.setLog(&log);
    if (!instance.claim()) {
        const auto answer = instance.send(SingleInstance::Command::Reopen);
        if (answer == SingleInstance::Answer::Done) return CommandLine::kSuccess;
        // The holder went away meanwhile: this launch may be the one after all.
        if (answer != SingleInstance::Answer::NoInstance || !instance.claim())
            return fail(withArguments(translate("main", "not started: %1"),
                                      {answerText(answer, instance.serviceName())}));
    }

    // The main interface: the application delegate and the mouse-button trigger.
    tarnlow::MainInterface mainInterface(desktop.platform());
    auto& platform = desktop.platform();
    instance.setCommandHandler([&](SingleInstance::Command command, const SingleInstance::CallHints& hints) {
        auto& delegate = mainInterface.appDelegate();
        switch (command) {
            case SingleInstance::Command::Reopen:
                delegate.applicationShouldHandleReopen(false);
                break;
            case SingleInstance::Command::Preferences:
                delegate.showPreferencePanel();
                break;
            case SingleInstance::Command::Popup:
                if (auto token = hints.text(tarnlow::lnx::ActivationToken::kHint);
                    !token.empty() && !tarnlow::lnx::ActivationToken::give(token))
                    log.warning("A pop-up was asked for with an activation token that is none; it is not used.");
                if (auto* controller = delegate.appController()) controller->popUpMenuAtMouseLocation();
                // The pop-up has closed: a token it did not use is no later window's.
                tarnlow::lnx::ActivationToken::take();
                break;
            case SingleInstance::Command::Quit:
                platform.application.terminate();
                break;
        }
    });
    return desktop.run();
}
