#pragma once

#include <optional>
#include <string>

namespace tarnlow {

// Where the search history is kept between runs.
class SearchHistoryStorage {
public:
    virtual ~SearchHistoryStorage() = default;
    // The stored text; nothing when none is stored or it cannot be read (reported by the
    // storage, which then keeps it aside).
    virtual std::optional<std::string> load() = 0;
    // Replaces the stored text at once; false when that failed (the old text remains).
    virtual bool save(const std::string& text) = 0;
    // The stored text is damaged: keep it aside, where a later save does not overwrite it.
    virtual void setAside(const std::string& reason) = 0;
};

}  // namespace tarnlow
