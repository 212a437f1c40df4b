#pragma once

#include <string>

#include "platform/SettingValue.h"

namespace tarnlow {

// Where the defaults store keeps the user's stored values between runs.
class SettingsStorage {
public:
    virtual ~SettingsStorage() = default;
    // The stored values; an unreadable store is reported by the implementation and reads as
    // empty, and is never overwritten by a later save.
    virtual SettingsMap load() = 0;
    // Writes every stored value at once; false when the write failed (the old values remain).
    virtual bool save(const SettingsMap& values) = 0;
    // Where an unreadable store was kept aside when it was found; empty when none was.
    virtual std::string damagedCopyPath() const = 0;
};

}  // namespace tarnlow
