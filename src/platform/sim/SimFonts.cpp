/*
 * Answers font requests with plain values; a size of zero or less gives the standard size.
 */
#include "platform/sim/SimFonts.h"

namespace tarnlow::sim {

Font SimFonts::menuBarFontOfSize(double pointSize) {
    requestedSizes.push_back(pointSize);
    return Font{kFamily, pointSize > 0 ? pointSize : kStandardSize, false};
}

Font SimFonts::boldFontOf(const Font& font) {
    Font bold = font;
    bold.bold = true;
    return bold;
}

}  // namespace tarnlow::sim
