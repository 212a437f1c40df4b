#pragma once

#include <cstdint>

namespace tarnlow {

// Marks the calling thread's reading of many menus of one menu bar, one after another, as one
// read (a full read of the tree, the search's collection, the read-ahead of one rebuild): the
// accessibility layer may serve all of them from what it fetched once for the read, however
// long the read takes, and serves none of it to a later read or to another thread. A scope
// made inside another belongs to the outer one's read.
class MenuReadScope {
public:
    MenuReadScope();
    ~MenuReadScope();
    MenuReadScope(const MenuReadScope&) = delete;
    MenuReadScope& operator=(const MenuReadScope&) = delete;

    // The calling thread's current read; 0 outside any. Never the same for two reads.
    static std::uint64_t current();

private:
    bool outermost_;
};

}  // namespace tarnlow
