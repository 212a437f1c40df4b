#pragma once

#include <string>
#include <vector>

#include "platform/Application.h"

namespace tarnlow::sim {

// Records the orderly stops; the process goes on.
class SimProcessControl : public ProcessControl {
public:
    struct Exit {
        std::string standardErrorText;
        int status = 0;
    };
    void exitWithMessage(const std::string& standardErrorText, int status) override {
        exits.push_back({standardErrorText, status});
    }
    std::vector<Exit> exits;
};

}  // namespace tarnlow::sim
