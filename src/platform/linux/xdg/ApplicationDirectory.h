#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnlow::lnx {

// The applications installed for the desktop, as their desktop entries describe them
// (applications/ under $XDG_DATA_HOME and each folder of $XDG_DATA_DIRS), and the name each shows
// in the user's language. The entries are read at the first question and again when a folder
// changed. Safe to call from several threads at once.
class ApplicationDirectory {
public:
    // What tells which application a running program is.
    struct Clues {
        // GApplication ids, Wayland app ids: the entry's file name without ".desktop".
        std::vector<std::string> applicationIds;
        std::string className, instanceName;  // WM_CLASS
        std::string executable;               // the target of /proc/PID/exe
        std::vector<std::string> commandLine; // /proc/PID/cmdline
    };

    // Bounds of a scan, whatever the folders hold.
    static constexpr std::size_t kMaxEntries = 4000;
    static constexpr std::uintmax_t kMaxEntrySize = 256 * 1024;
    static constexpr int kMaxFolderDepth = 4;
    // How often the folders are looked at for changes, at most.
    static constexpr std::chrono::seconds kRecheck{2};

    // `dataFolders` in the order of precedence (an entry of an earlier folder hides one of the
    // same id in a later one); `locale` the session's language (see messagesLocale).
    ApplicationDirectory(std::vector<std::string> dataFolders, std::string locale);
    // The session's folders and language.
    ApplicationDirectory();
    ~ApplicationDirectory();
    ApplicationDirectory(const ApplicationDirectory&) = delete;
    ApplicationDirectory& operator=(const ApplicationDirectory&) = delete;

    // Reads the entries now on a thread of its own, so that the first question, which waits for
    // that reading, does not read them itself: a scan takes milliseconds. Once.
    void readAhead();

    // The Name of the entry the clues lead to, in the directory's language; nothing when none
    // does. Asked in this order: an application id, WM_CLASS against StartupWMClass, WM_CLASS
    // against the entry's id, the executable against the entry's Exec and TryExec programs.
    std::optional<std::string> nameOf(const Clues& clues);

    // $XDG_DATA_HOME (else ~/.local/share), then $XDG_DATA_DIRS (else /usr/local/share:/usr/share).
    static std::vector<std::string> sessionDataFolders();
    // The language of messages: $LC_ALL, else $LC_MESSAGES, else $LANG; empty for none.
    static std::string messagesLocale();

private:
    struct Entry {
        std::string id;       // "org.xfce.mousepad"; a subfolder's name joined with '-'
        std::string name;     // localised
        std::string program;  // Exec's program, as written
        std::string tryExec;
        std::string wmClass;
        bool plain = false;   // Exec starts the program with field codes alone
        bool shown = true;    // not NoDisplay
    };
    struct Folder {
        std::string path;
        std::chrono::system_clock::time_point::rep modified = 0;
    };

    void refreshLocked();
    void scan(const std::string& folder, const std::string& prefix, int depth, std::vector<Entry>& into,
              std::vector<std::string>& seen);
    const Entry* byProgram(const Clues& clues) const;

    std::vector<std::string> dataFolders_;
    std::string locale_;
    std::mutex mutex_;
    bool scanned_ = false;
    std::chrono::steady_clock::time_point checked_{};
    std::vector<Folder> folders_;  // every folder read, with its time then
    std::vector<Entry> entries_;
    // Last: it ends before what it reads into goes.
    std::thread reader_;
};

}  // namespace tarnlow::lnx
