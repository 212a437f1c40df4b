#pragma once

#include <map>
#include <set>
#include <string>

#include "platform/StatusBar.h"

namespace tarnlow::sim {

// The program's resources in memory. Holds the two status-bar images from the start.
class SimResources : public Resources {
public:
    SimResources();
    std::optional<std::string> pathForResource(const std::string& name,
                                               const std::string& type) override;
    std::optional<Image> imageWithContentsOfFile(const std::string& path) override;

    // Adds a resource; an image one can be read as an image.
    void addResource(const std::string& name, const std::string& type, bool isImage = true);
    void removeResource(const std::string& name, const std::string& type);
    static std::string pathOf(const std::string& name, const std::string& type);

private:
    std::map<std::string, std::string> paths_;
    std::set<std::string> images_;
};

}  // namespace tarnlow::sim
