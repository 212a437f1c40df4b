/*
 * A Panel that displays nothing and counts the calls to front it.
 */
#pragma once

#include "platform/Application.h"

namespace tarnlow::sim {

class SimAboutPanel : public Panel {
public:
    void orderFrontRegardless() override { ++orderFrontCount; }
    int orderFrontCount = 0;
};

}  // namespace tarnlow::sim
