#pragma once

#include <vector>

#include "platform/linux/atspi/AtspiBackend.h"

namespace tarnlow::lnx {

// The toplevels (frames, windows, dialogs) of every application on the accessibility bus whose
// state says they are active, asked in three bursts (the applications, their children, the
// children's roles and states). The program's own process is not asked: it answers on the
// thread that would wait. Each burst has the backend's time limit; an application that does
// not answer is left out.
std::vector<ObjectRef> askActiveFrames(AtspiBackend& backend, long ownProcess);

// Whether a role is one of a toplevel that can be the window in front.
bool isToplevelRole(std::uint32_t role);

}  // namespace tarnlow::lnx
