// The key binding parser on any bytes: nothing, or a key with modifiers in range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/linux/atspi/KeyBinding.h"

using tarnlow::lnx::KeyBinding;

namespace {

void check(const std::optional<KeyBinding>& binding) {
    if (!binding) return;
    if (binding->modifiers < 0 || binding->modifiers > 15) std::abort();
    if (binding->commandChar.has_value() == binding->glyph.has_value()) std::abort();
    if (binding->commandChar && binding->commandChar->empty()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    check(tarnlow::lnx::parseKeyBinding(text));
    check(tarnlow::lnx::parseAccelerator(text));
    return 0;
}
