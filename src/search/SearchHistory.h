#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnlow {

class Log;
class SearchHistoryStorage;

// What the user chose through the search, per application: for a typed text, the paths of the
// commands chosen (the menus, then the title), most recent first. It holds nothing but the
// application's name, typed texts and titles, and stays small: the oldest choices and
// applications give way, and over-long texts are not kept.
class SearchHistory {
public:
    static constexpr std::size_t kMaxApplications = 16;
    static constexpr std::size_t kMaxChoicesPerApplication = 32;
    static constexpr std::size_t kMaxPathLength = 12;
    static constexpr std::size_t kMaxTextBytes = 256;
    // Larger stored texts are damaged: a bounded history is never this long.
    static constexpr std::size_t kMaxStoredBytes = 512 * 1024;

    struct Choice {
        std::string typed;              // the normalized text
        std::vector<std::string> path;  // the menus, then the title
    };
    struct Application {
        std::string name;
        std::vector<Choice> choices;  // most recent first
    };

    // Without storage the history lasts as long as the object.
    SearchHistory(SearchHistoryStorage* storage, Log& log);

    // The paths chosen before for this text in this application, most recent first.
    std::vector<std::vector<std::string>> chosen(const std::string& application, std::string_view typed);
    // The applications it holds choices for.
    std::vector<std::string> applications();
    // Notes a choice and stores the history.
    void record(const std::string& application, std::string_view typed, std::vector<std::string> path);

    static std::string format(const std::vector<Application>& applications);
    // False, with the reason, when the text is damaged.
    static bool parse(const std::string& text, std::vector<Application>& applications, std::string& reason);

private:
    void load();

    SearchHistoryStorage* storage_;
    Log& log_;
    bool loaded_ = false;
    std::vector<Application> applications_;  // most recently used first
};

}  // namespace tarnlow
