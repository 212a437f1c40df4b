/*
 * Keeps a table of simulated paths keyed by "name.type", and beside it the set of those paths that
 * count as images. A caller asks for a path by name first, then passes that path back to get an
 * image.
 */
#include "platform/sim/SimResources.h"

namespace tarnlow::sim {

SimResources::SimResources() {
    addResource("TarnlowMenuBarIcon", "png");
    addResource("TarnlowMenuBarInverseIcon", "png");
    // Has a path but no image: pathForResource finds it, while imageWithContentsOfFile gives
    // nullopt.
    addResource("HKPreferences", "ui", false);
}

std::string SimResources::pathOf(const std::string& name, const std::string& type) {
    return "/sim/resources/" + name + "." + type;
}

void SimResources::addResource(const std::string& name, const std::string& type, bool isImage) {
    const auto path = pathOf(name, type);
    paths_[name + "." + type] = path;
    if (isImage) images_.insert(path);
}

void SimResources::removeResource(const std::string& name, const std::string& type) {
    auto it = paths_.find(name + "." + type);
    if (it == paths_.end()) return;
    // Must come before the erase from paths_, which invalidates the iterator that supplies the
    // path.
    images_.erase(it->second);
    paths_.erase(it);
}

std::optional<std::string> SimResources::pathForResource(const std::string& name,
                                                         const std::string& type) {
    auto it = paths_.find(name + "." + type);
    if (it == paths_.end()) return std::nullopt;
    return it->second;
}

std::optional<Image> SimResources::imageWithContentsOfFile(const std::string& path) {
    if (!images_.count(path)) return std::nullopt;
    return Image{path};
}

}  // namespace tarnlow::sim
