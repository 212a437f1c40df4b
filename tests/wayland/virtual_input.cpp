// A virtual keyboard and mouse for the Wayland desktop tests, kept plugged in while it runs:
// a headless seat has no keyboard until one connects, and a window never becomes active
// without one.
//
//     virtual_input wlr|mutter|kwin
//
// `wlr` speaks the virtual keyboard and pointer protocols (sway), `mutter` GNOME's remote
// desktop service, `kwin` KWin's fake input protocol. Commands come one a line on standard input; each is answered with "ok" or
// "error: ..." on standard output once the desktop has taken its events:
//
//     key alt+z Escape      key combinations, one after the other
//     type Some text        the text as key strokes
//     move 640 400          the pointer to that point of the screen
//     click [BUTTON]        press and release an X button (1 left, 2 middle, 3 right)
//     screenshot FILE       the screen as a PNG file (mutter), a PPM file (kwin)
//
// It prints "ready" when the devices are plugged in, and ends at the end of its input.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "KWinFakeInput.h"
#include "KeyLayout.h"
#include "MutterRemoteDesktop.h"
#include "WlrVirtualInput.h"

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        if (!part.empty()) parts.push_back(part);
    return parts;
}

std::u32string decodeUtf8(const std::string& text) {
    std::u32string out;
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        char32_t cp = extra ? c & (0x3F >> extra) : c;
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

class Driver {
public:
    Driver(VirtualInput& input, const KeyLayout& layout) : input_(input), layout_(layout) {}

    // Runs one command line; an empty string when it went well, else what went wrong.
    std::string run(const std::string& line) {
        std::string verb = line.substr(0, line.find(' '));
        std::string rest = line.size() > verb.size() ? line.substr(verb.size() + 1) : "";
        if (verb == "key") {
            for (const std::string& combo : split(rest, ' ')) {
                std::vector<KeyLayout::Stroke> strokes;
                for (const std::string& name : split(combo, '+')) {
                    auto stroke = layout_.byName(name);
                    if (!stroke) return "no key " + name;
                    strokes.push_back(*stroke);
                }
                press(strokes);
            }
        } else if (verb == "type") {
            for (char32_t c : decodeUtf8(rest)) {
                auto stroke = layout_.byCharacter(c);
                if (!stroke) return "the layout cannot type U+" + std::to_string(static_cast<std::uint32_t>(c));
                press({*stroke});
            }
        } else if (verb == "move") {
            double x = 0, y = 0;
            std::istringstream in(rest);
            if (!(in >> x >> y)) return "move needs X Y";
            input_.moveTo(x, y);
        } else if (verb == "click") {
            int button = rest.empty() ? 1 : std::atoi(rest.c_str());
            // X button numbers to evdev codes: BTN_LEFT, BTN_MIDDLE, BTN_RIGHT, BTN_SIDE...
            static const std::uint32_t codes[] = {0x110, 0x112, 0x111, 0, 0, 0, 0, 0x113, 0x114};
            if (button < 1 || button > 9 || !codes[button - 1]) return "no button " + rest;
            input_.button(codes[button - 1], true);
            input_.button(codes[button - 1], false);
        } else if (verb == "screenshot") {
            std::string error;
            if (!input_.screenshot(rest, error)) return error;
        } else {
            return "unknown command " + verb;
        }
        return input_.sync() ? "" : "the desktop is gone";
    }

private:
    void press(const std::vector<KeyLayout::Stroke>& strokes) {
        bool shift = false;
        for (const auto& s : strokes) shift = shift || s.shifted;
        if (shift) input_.key(KeyLayout::kShiftCode, true);
        for (const auto& s : strokes) input_.key(s.code, true);
        for (auto it = strokes.rbegin(); it != strokes.rend(); ++it) input_.key(it->code, false);
        if (shift) input_.key(KeyLayout::kShiftCode, false);
    }

    VirtualInput& input_;
    const KeyLayout& layout_;
};

}  // namespace

int main(int argc, char** argv) {
    std::string backend = argc > 1 ? argv[1] : "";
    if (backend != "wlr" && backend != "mutter" && backend != "kwin") {
        std::fprintf(stderr, "usage: virtual_input wlr|mutter|kwin\n");
        return 2;
    }
    try {
        KeyLayout layout;
        std::unique_ptr<VirtualInput> input;
        if (backend == "wlr")
            input = std::make_unique<WlrVirtualInput>(layout);
        else if (backend == "mutter")
            input = std::make_unique<MutterRemoteDesktop>();
        else
            input = std::make_unique<KWinFakeInput>();
        Driver driver(*input, layout);
        std::cout << "ready" << std::endl;
        std::string line;
        while (std::getline(std::cin, line)) {
            if (line.empty()) continue;
            std::string error = driver.run(line);
            std::cout << (error.empty() ? "ok" : "error: " + error) << std::endl;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "virtual_input: %s\n", e.what());
        return 1;
    }
    return 0;
}
