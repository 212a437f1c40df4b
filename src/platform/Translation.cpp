/*
 * Routes the program's texts and key names through one process-wide translator, or returns them
 * unchanged while none is installed. Numbered arguments are filled in separately, after
 * translation, so that a translation can reorder them.
 */
#include "platform/Translation.h"

#include <atomic>
#include <vector>

namespace tarnlow {

namespace {

// Not owned: the translator must outlive every call that may still use it. The release store and
// acquire loads let other threads see it fully built.
std::atomic<const Translator*> installed{nullptr};

}  // namespace

void setTranslator(const Translator* translator) { installed.store(translator, std::memory_order_release); }

std::string translate(const char* context, const char* text) {
    if (const Translator* translator = installed.load(std::memory_order_acquire))
        return translator->translate(context, text);
    return text;
}

std::string translatedKeyName(const char* name) {
    if (const Translator* translator = installed.load(std::memory_order_acquire))
        return translator->keyName(name);
    return name;
}

std::string withArguments(std::string_view text, std::initializer_list<std::string_view> arguments) {
    const std::vector<std::string_view> args(arguments);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
            const std::size_t n = static_cast<std::size_t>(text[i + 1] - '1');
            if (n < args.size()) {
                // Inserted text is not scanned again, so a "%2" inside an argument stays. Only one
                // digit counts: "%10" gives the first argument followed by "0".
                out += args[n];
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace tarnlow
