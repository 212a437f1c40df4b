#include "platform/linux/qt/QtResources.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace tarnlow::lnx {

namespace {

bool isPlainName(const std::string& s) {
    return !s.empty() && s.find('/') == std::string::npos && s != "." && s != ".." &&
           s.find('\0') == std::string::npos;
}

}  // namespace

QtResources::QtResources(std::string executablePath) {
    QFileInfo exe(QString::fromStdString(executablePath));
    // Installed: <prefix>/bin/tarnlow beside <prefix>/share/tarnlow.
    QString installed = QDir::cleanPath(exe.absolutePath() + QStringLiteral("/../share/tarnlow"));
    folders_.push_back(installed.toStdString());
#ifdef TARNLOW_BUILD_RESOURCES
    // What a build makes of the sources (the translations).
    folders_.push_back(TARNLOW_BUILD_RESOURCES);
#endif
#ifdef TARNLOW_SOURCE_RESOURCES
    folders_.push_back(TARNLOW_SOURCE_RESOURCES);
#endif
#ifdef TARNLOW_INSTALLED_RESOURCES
    if (folders_.front() != TARNLOW_INSTALLED_RESOURCES) folders_.push_back(TARNLOW_INSTALLED_RESOURCES);
#endif
}

std::optional<std::string> QtResources::pathForResource(const std::string& name,
                                                        const std::string& type) {
    if (!isPlainName(name) || (!type.empty() && !isPlainName(type))) return std::nullopt;
    std::string file = type.empty() ? name : name + "." + type;
    for (const auto& folder : folders_) {
        QFileInfo info(QString::fromStdString(folder + "/" + file));
        if (info.isFile() && info.isReadable()) return info.absoluteFilePath().toStdString();
    }
    return std::nullopt;
}

std::optional<Image> QtResources::imageWithContentsOfFile(const std::string& path) {
    // Read to its end: a reader that merely claims a file (the SVG plugin claims any XML file,
    // an interface file among them) gives no image.
    QImageReader reader(QString::fromStdString(path));
    if (!reader.canRead() || reader.read().isNull()) return std::nullopt;
    return Image{path};
}

}  // namespace tarnlow::lnx
