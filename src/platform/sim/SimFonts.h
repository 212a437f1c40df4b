#pragma once

#include <vector>

#include "platform/Font.h"

namespace tarnlow::sim {

// Fonts in memory; the standard menu size is kStandardSize points.
class SimFonts : public Fonts {
public:
    static constexpr double kStandardSize = 14;
    static constexpr const char* kFamily = "Sim Sans";

    Font menuBarFontOfSize(double pointSize) override;
    Font boldFontOf(const Font& font) override;

    // Every size asked for, in order.
    std::vector<double> requestedSizes;
};

}  // namespace tarnlow::sim
