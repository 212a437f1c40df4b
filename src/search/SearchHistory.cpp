/*
 * Keeps the chosen commands of each application in memory, most recent first, and stores them as
 * lines of tab-separated fields. Storage is read once, at the first chosen(), applications() or
 * record(); after that memory answers, and each choice that is kept saves the whole text again.
 * Lookup and record normalize the typed text alike, so case and extra spaces make no difference.
 * There is no lock, so calls must not overlap.
 */
#include "search/SearchHistory.h"

#include <algorithm>
#include <sstream>

#include "platform/Log.h"
#include "platform/SearchHistoryStorage.h"
#include "search/SearchText.h"

namespace tarnlow {

namespace {

// The leading # makes parse() skip this line as a comment.
constexpr const char* kHeader = "# Tarnlow search history: the commands chosen for a typed text, per application";

// Escapes the characters that structure the file, so a title holding a tab or a line break still
// fills one field of one line. The backslash is doubled, so that a title with a real backslash
// followed by t does not come back as a tab.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// Reverses escaped(). A backslash at the end or before an unknown letter gives false, which
// parse() treats as damage.
bool unescaped(const std::string& field, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out += field[i];
            continue;
        }
        if (++i == field.size()) return false;
        switch (field[i]) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default: return false;
        }
    }
    return true;
}

bool fits(const std::string& text) { return !text.empty() && text.size() <= SearchHistory::kMaxTextBytes; }

// Lengths count bytes, not characters. The application and the typed text must not be empty; a
// part of the path may be.
bool keepable(const std::string& application, const std::string& typed, const std::vector<std::string>& path) {
    if (!fits(application) || !fits(typed) || path.empty() || path.size() > SearchHistory::kMaxPathLength)
        return false;
    return std::all_of(path.begin(), path.end(), [](const std::string& p) { return p.size() <= SearchHistory::kMaxTextBytes; });
}

}  // namespace

SearchHistory::SearchHistory(SearchHistoryStorage* storage, Log& log) : storage_(storage), log_(log) {}

std::string SearchHistory::format(const std::vector<Application>& applications) {
    std::string out = std::string(kHeader) + "\n";
    for (const auto& app : applications) {
        out += "app\t" + escaped(app.name) + "\n";
        for (const auto& choice : app.choices) {
            out += "chose\t" + escaped(choice.typed);
            for (const auto& part : choice.path) {
                // Appended piece by piece: GCC 12 warns (-Wrestrict) about "\t" + a string.
                out += '\t';
                out += escaped(part);
            }
            out += "\n";
        }
    }
    return out;
}

// Reads what format() writes: an "app" line opens an application and the "chose" lines after it
// belong to it. The order of the lines is the order of recency, so nothing is sorted here. A
// malformed line rejects the whole text, while a well-formed choice beyond the limits is just left
// out.
bool SearchHistory::parse(const std::string& text, std::vector<Application>& applications, std::string& reason) {
    applications.clear();
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        reason = "line " + std::to_string(number) + ": " + why;
        applications.clear();
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        // Accepts files with CRLF line ends. A carriage return belonging to a title is not lost,
        // as it is stored escaped.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::size_t start = 0;
        while (true) {
            const auto tab = line.find('\t', start);
            std::string field;
            // Split first, unescape second: a raw tab is always a separator here, and unescaping
            // the whole line earlier would turn tabs inside titles into separators.
            if (!unescaped(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start), field))
                return fail("a bad escape");
            fields.push_back(std::move(field));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        if (fields[0] == "app") {
            if (fields.size() != 2 || fields[1].empty()) return fail("an application without a name");
            applications.push_back({fields[1], {}});
        } else if (fields[0] == "chose") {
            if (applications.empty()) return fail("a choice before any application");
            // Three fields are the least: the keyword, the typed text and a title. A command below
            // File then Export has five.
            if (fields.size() < 3 || fields[1].empty()) return fail("a choice without a text or a title");
            Choice choice{fields[1], std::vector<std::string>(fields.begin() + 2, fields.end())};
            auto& choices = applications.back().choices;
            // Beyond the bounds: the oldest are left out, as a save would.
            if (keepable(applications.back().name, choice.typed, choice.path) && choices.size() < kMaxChoicesPerApplication)
                choices.push_back(std::move(choice));
        } else {
            return fail("neither an application nor a choice");
        }
    }
    // The most recently used come first, so cutting the tail drops the oldest.
    if (applications.size() > kMaxApplications) applications.resize(kMaxApplications);
    return true;
}

void SearchHistory::load() {
    if (loaded_) return;
    // Set before reading, so missing or damaged storage is not tried again at each call.
    loaded_ = true;
    if (!storage_) return;
    const auto text = storage_->load();
    if (!text) return;
    std::string reason;
    if (text->size() > kMaxStoredBytes) reason = "larger than a search history can be";
    else if (text->find('\0') != std::string::npos) reason = "holds binary data";
    else if (parse(*text, applications_, reason)) return;
    applications_.clear();
    storage_->setAside(reason);
}

std::vector<std::vector<std::string>> SearchHistory::chosen(const std::string& application, std::string_view typed) {
    load();
    std::vector<std::vector<std::string>> out;
    // The same key as in record(): "  New   WINDOW" and "new window" both look up "new window".
    const std::string key = SearchText::normalized(typed);
    for (const auto& app : applications_) {
        if (app.name != application) continue;
        for (const auto& choice : app.choices)
            if (choice.typed == key) out.push_back(choice.path);
    }
    return out;
}

std::vector<std::string> SearchHistory::applications() {
    load();
    std::vector<std::string> names;
    for (const auto& app : applications_) names.push_back(app.name);
    return names;
}

void SearchHistory::record(const std::string& application, std::string_view typed, std::vector<std::string> path) {
    load();
    const std::string key = SearchText::normalized(typed);
    // Checked before anything changes, so a choice that cannot be kept neither reorders the
    // applications nor causes a save.
    if (!keepable(application, key, path)) return;
    auto app = std::find_if(applications_.begin(), applications_.end(),
                            [&](const Application& a) { return a.name == application; });
    // Taken out with its choices and put back in front below, which makes this application the
    // most recent. The emptied element is erased before any insertion, while the iterator is still
    // valid.
    Application moved = app == applications_.end() ? Application{application, {}} : std::move(*app);
    if (app != applications_.end()) applications_.erase(app);
    // Choosing the same command again moves it to the front instead of listing it twice. This has
    // to come before the next line, which moves path away.
    std::erase_if(moved.choices, [&](const Choice& c) { return c.typed == key && c.path == path; });
    moved.choices.insert(moved.choices.begin(), Choice{key, std::move(path)});
    if (moved.choices.size() > kMaxChoicesPerApplication) moved.choices.resize(kMaxChoicesPerApplication);
    applications_.insert(applications_.begin(), std::move(moved));
    if (applications_.size() > kMaxApplications) applications_.resize(kMaxApplications);
    if (storage_ && !storage_->save(format(applications_)))
        log_.log("The search history could not be stored; it is kept for this run.");
}

}  // namespace tarnlow
