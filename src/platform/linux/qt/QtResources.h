#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/StatusBar.h"

namespace tarnlow::lnx {

// The program's resource files: <prefix>/share/tarnlow beside an installed executable
// (<prefix>/bin), else a build's own resources and the source tree's resources/ folder.
class QtResources : public Resources {
public:
    explicit QtResources(std::string executablePath);

    std::optional<std::string> pathForResource(const std::string& name,
                                               const std::string& type) override;
    std::optional<Image> imageWithContentsOfFile(const std::string& path) override;

    // The folders searched, in order.
    const std::vector<std::string>& searchFolders() const { return folders_; }

private:
    std::vector<std::string> folders_;
};

}  // namespace tarnlow::lnx
