// The desktop entry parser and the Exec line on any bytes; and, for the input taken as a
// program's path, the autostart entry that names it reads back as that path.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/linux/xdg/DesktopEntry.h"

using tarnlow::lnx::DesktopEntry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (auto entry = DesktopEntry::parse(text)) {
        entry->boolValue("Hidden", false);
        entry->localizedValue("Name", "de_DE.UTF-8@euro");
        if (auto exec = entry->value("Exec")) DesktopEntry::splitExec(*exec);
    }
    DesktopEntry::splitExec(text);

    if (text.find('\0') != std::string::npos) return 0;  // never a path
    const std::string written = "[Desktop Entry]\nExec=" +
                                DesktopEntry::escapeValue(DesktopEntry::quoteExecArgument(text)) + "\n";
    const auto entry = DesktopEntry::parse(written);
    if (!entry) std::abort();
    const auto exec = entry->value("Exec");
    if (!exec) std::abort();
    const auto args = DesktopEntry::splitExec(*exec);
    if (!args || args->size() != 1 || args->front() != text) std::abort();
    return 0;
}
