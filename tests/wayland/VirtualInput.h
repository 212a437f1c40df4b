#pragma once

#include <cstdint>
#include <string>

// One desktop's way of sending input as if from a keyboard and a mouse plugged into its seat.
// Keys are evdev key codes, buttons evdev button codes, positions in the output's pixels.
class VirtualInput {
public:
    virtual ~VirtualInput() = default;
    virtual void key(std::uint32_t code, bool pressed) = 0;
    virtual void moveTo(double x, double y) = 0;
    virtual void button(std::uint32_t code, bool pressed) = 0;
    // Waits until the desktop has taken every event sent so far; false when it is gone.
    virtual bool sync() = 0;
    // Saves the screen as a PNG file; false where this desktop cannot.
    virtual bool screenshot(const std::string& path, std::string& error) = 0;
};
