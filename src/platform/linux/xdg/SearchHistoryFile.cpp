/*
 * Stores the search history as one string under a single key in the settings file format, leaving
 * parsing, replacing and damage handling to SettingsFile.
 */
#include "platform/linux/xdg/SearchHistoryFile.h"

#include "platform/linux/xdg/XdgPaths.h"

namespace tarnlow::lnx {

namespace {
constexpr const char* kKey = "History";
}

SearchHistoryFile::SearchHistoryFile(std::string path, Log& log) : file_(std::move(path), log) {}

std::string SearchHistoryFile::defaultPath() { return xdgConfigHome() + "/tarnlow/search-history.conf"; }

std::optional<std::string> SearchHistoryFile::load() {
    const SettingsMap values = file_.load();
    auto it = values.find(kKey);
    if (it == values.end()) {
        // An empty map is a file that is missing, bare or already dealt with by file_.load(), so
        // only one with other keys is set aside here.
        if (!values.empty()) setAside("no history in it");
        return std::nullopt;
    }
    if (const auto* text = std::get_if<std::string>(&it->second)) return *text;
    setAside("a history that is no text");
    return std::nullopt;
}

bool SearchHistoryFile::save(const std::string& text) { return file_.save({{kKey, text}}); }

void SearchHistoryFile::setAside(const std::string& reason) { file_.setAside(reason); }

}  // namespace tarnlow::lnx
