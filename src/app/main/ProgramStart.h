#pragma once

#include "platform/linux/instance/InstanceClient.h"

namespace tarnlow {

// What `tarnlow` did before it loaded the program's module (see main.cpp): a command to the
// running instance that it sent already, and how that went. The module then says why it
// failed, in the user's language, and does not send it again.
struct ProgramStart {
    bool sent = false;
    lnx::InstanceClient::Answer answer = lnx::InstanceClient::Answer::Done;
};

}  // namespace tarnlow

// The module's entry (Program.cpp), looked up by this name; what it returns is the program's
// exit status.
extern "C" int tarnlow_program_main(int argc, char** argv, const tarnlow::ProgramStart* start);
