#pragma once

#include "platform/SettingsStorage.h"

namespace tarnlow::sim {

// The stored settings in memory, as the last successful save left them.
class SimSettingsStorage : public SettingsStorage {
public:
    SettingsMap load() override {
        ++loadCount;
        return values;
    }
    bool save(const SettingsMap& v) override {
        ++saveCount;
        if (failSaves) return false;
        values = v;
        return true;
    }

    std::string damagedCopyPath() const override { return damagedCopy; }

    SettingsMap values;
    std::string damagedCopy;  // as if the stored values had been found damaged and kept there
    bool failSaves = false;
    int loadCount = 0;
    int saveCount = 0;
};

}  // namespace tarnlow::sim
