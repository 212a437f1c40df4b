#pragma once

namespace tarnlow {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// Origin at the bottom left, as the window arithmetic of the preferences expects.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const Rect&) const = default;
};

struct Range {
    long location = 0;
    long length = 0;
    bool operator==(const Range&) const = default;
};

}  // namespace tarnlow
