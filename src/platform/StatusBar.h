/*
 * Declares the interfaces through which the program shows an item with images and a menu in a
 * status bar, and finds and reads its resource files. A path from Resources can be turned into an
 * Image, which a StatusItem obtained from StatusBar then takes.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace tarnlow {

class Menu;

struct Image {
    std::string path;
    // Compares the path alone, so two images of one path are equal whatever the file held when
    // each was made.
    bool operator==(const Image&) const = default;
};

inline constexpr double kVariableStatusItemLength = -1;

class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual void setHighlightMode(bool on) = 0;
    virtual void setImage(std::optional<Image> image) = 0;
    virtual void setAlternateImage(std::optional<Image> image) = 0;
    virtual void setMenu(std::shared_ptr<Menu> menu) = 0;
};

class StatusBar {
public:
    virtual ~StatusBar() = default;
    virtual std::shared_ptr<StatusItem> statusItemWithLength(double length) = 0;
    virtual void removeStatusItem(const std::shared_ptr<StatusItem>& item) = 0;
};

// The program's resource files (interface files and images).
class Resources {
public:
    virtual ~Resources() = default;
    virtual std::optional<std::string> pathForResource(const std::string& name,
                                                       const std::string& type) = 0;
    // Nothing when the file cannot be read as an image.
    virtual std::optional<Image> imageWithContentsOfFile(const std::string& path) = 0;
};

}  // namespace tarnlow
