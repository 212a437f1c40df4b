#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/LoginItems.h"

namespace tarnlow::sim {

// The user's login items in memory.
class SimLoginItems : public LoginItems {
public:
    struct Entry {
        LoginItem item;
        // The program it starts; nothing when it cannot be resolved (say, on an unmounted disk).
        std::optional<std::string> program;
    };

    std::unique_ptr<LoginItemsList> open() override;

    // Adds an entry at the end, as some other program would.
    void addEntry(std::optional<std::string> program);
    std::vector<std::string> programs() const;  // unresolvable entries show as ""
    const std::vector<Entry>& entries() const { return entries_; }

    bool openFails = false;
    int openCount = 0;
    int resolveCount = 0;

private:
    friend class SimLoginItemsList;
    std::vector<Entry> entries_;
    int nextId_ = 1;
};

}  // namespace tarnlow::sim
