#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarnlow {

// One entry of the user's login items, as the list names it.
struct LoginItem {
    std::string id;
    bool operator==(const LoginItem&) const = default;
};

class LoginItemsList {
public:
    virtual ~LoginItemsList() = default;
    virtual std::optional<std::vector<LoginItem>> snapshot() = 0;
    // The program an entry starts, found without asking the user or mounting anything; nothing
    // when it cannot be resolved.
    virtual std::optional<std::string> resolve(const LoginItem& item) = 0;
    // Puts a new entry for the program's address before all others.
    virtual bool insertFirst(const std::string& address) = 0;
    virtual bool remove(const LoginItem& item) = 0;
};

class LoginItems {
public:
    virtual ~LoginItems() = default;
    // The current user's list; null when it cannot be opened.
    virtual std::unique_ptr<LoginItemsList> open() = 0;
};

}  // namespace tarnlow
