#pragma once

#include "platform/Font.h"

namespace tarnlow::lnx {

// The desktop's menu font (Qt's font for menus, as the platform theme sets it).
class QtFonts : public Fonts {
public:
    // The menu font's family at the size; 0 keeps the desktop's own size.
    Font menuBarFontOfSize(double pointSize) override;
    Font boldFontOf(const Font& font) override;
};

}  // namespace tarnlow::lnx
