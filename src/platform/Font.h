#pragma once

#include <string>

namespace tarnlow {

// A font as the menu presenter should draw it. pointSize 0 means the desktop's own size.
struct Font {
    std::string family;
    double pointSize = 0;
    bool bold = false;
    bool operator==(const Font&) const = default;
};

class Fonts {
public:
    virtual ~Fonts() = default;
    // The menu font at the given size; 0 asks for the standard size.
    virtual Font menuBarFontOfSize(double pointSize) = 0;
    virtual Font boldFontOf(const Font& font) = 0;
};

}  // namespace tarnlow
