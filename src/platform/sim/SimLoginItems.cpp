/*
 * Keeps login items in a vector owned by SimLoginItems and lets callers work on it through list
 * objects. Each list holds only a reference to its owner, so changes made through one list show in
 * the others, and the owner must outlive them all.
 */
#include "platform/sim/SimLoginItems.h"

#include <algorithm>

namespace tarnlow::sim {

class SimLoginItemsList : public LoginItemsList {
public:
    explicit SimLoginItemsList(SimLoginItems& owner) : owner_(owner) {}

    std::optional<std::vector<LoginItem>> snapshot() override {
        std::vector<LoginItem> items;
        for (const auto& e : owner_.entries_) items.push_back(e.item);
        return items;
    }
    // An item that is not in the list and one whose program is unknown both give nullopt. The
    // count rises in either case.
    std::optional<std::string> resolve(const LoginItem& item) override {
        ++owner_.resolveCount;
        for (const auto& e : owner_.entries_)
            if (e.item == item) return e.program;
        return std::nullopt;
    }
    bool insertFirst(const std::string& address) override {
        // Ids come from a counter shared with addEntry() and are not reused after a removal: the
        // first entry is item-1, the next item-2, wherever they are placed.
        SimLoginItems::Entry entry{LoginItem{"item-" + std::to_string(owner_.nextId_++)}, address};
        owner_.entries_.insert(owner_.entries_.begin(), std::move(entry));
        return true;
    }
    bool remove(const LoginItem& item) override {
        auto& v = owner_.entries_;
        auto it = std::find_if(v.begin(), v.end(), [&](const auto& e) { return e.item == item; });
        if (it == v.end()) return false;
        v.erase(it);
        return true;
    }

private:
    SimLoginItems& owner_;
};

std::unique_ptr<LoginItemsList> SimLoginItems::open() {
    // Failed attempts count too.
    ++openCount;
    if (openFails) return nullptr;
    return std::make_unique<SimLoginItemsList>(*this);
}

void SimLoginItems::addEntry(std::optional<std::string> program) {
    entries_.push_back({LoginItem{"item-" + std::to_string(nextId_++)}, std::move(program)});
}

std::vector<std::string> SimLoginItems::programs() const {
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.program.value_or(""));
    return out;
}

}  // namespace tarnlow::sim
