// The settings file reader on any bytes: it either reads values that write back to the same
// values, or refuses the text with a reason.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/linux/xdg/SettingsFile.h"

using tarnlow::SettingsMap;
using tarnlow::lnx::SettingsFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    SettingsMap values;
    std::string reason;
    if (!SettingsFile::parse(text, values, reason)) {
        if (reason.empty() || !values.empty()) std::abort();
        return 0;
    }
    SettingsMap again;
    if (!SettingsFile::parse(SettingsFile::format(values), again, reason) || again != values) std::abort();
    return 0;
}
