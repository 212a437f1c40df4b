/*
 * Keeps a map of typed settings in a text file of Key=type:value lines. load removes what
 * interrupted saves left, reads the file within a size bound and parses it whole or not at all. A
 * file it cannot use goes to setAside, which moves it away or else sets blocked_, and blocked_
 * makes save refuse to overwrite it. Call load before save, since load is what finds the damage.
 * save writes a temporary beside the file and renames it into place, so a reader meets either the
 * old content or the new.
 */
#include "platform/linux/xdg/SettingsFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <string_view>
#include <vector>

#include "platform/Text.h"
#include "platform/linux/xdg/XdgPaths.h"

namespace tarnlow::lnx {

namespace {

// A settings file is small; anything much larger is not ours.
constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;
// Some editors start a UTF-8 file with a byte order mark.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Hops through symbolic links before a chain counts as a loop (the kernel's own limit).
constexpr int kMaxLinkHops = 40;
// What follows the prefix of a temporary's name: mkostemp's six letters or digits.
constexpr std::size_t kTemporarySuffixLength = 6;

// Takes exactly four digits, the highest first: "00e9" gives 0xE9. On failure value may hold a
// part of the number.
bool hex4(const std::string& s, std::size_t at, std::uint32_t& value) {
    if (at + 4 > s.size()) return false;
    value = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        char c = s[i];
        value <<= 4;
        if (c >= '0' && c <= '9') value |= c - '0';
        else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') value |= c - 'A' + 10;
        else return false;
    }
    return true;
}

bool parseQuoted(const std::string& s, std::string& out, std::string& reason) {
    // The length test matters for a single quotation mark, which would otherwise pass as both the
    // opening and the closing one.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') {
        reason = "a string value is not in double quotes";
        return false;
    }
    out.clear();
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            reason = "an unescaped quotation mark inside a string";
            return false;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // The last character is the closing quote and cannot serve as the escape's letter. In the
        // four characters "a\" the backslash is at index 2, and 2 + 2 reaches the size.
        if (i + 2 >= s.size()) {
            reason = "a string ends in a backslash";
            return false;
        }
        char e = s[++i];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case 'u': {
                std::uint32_t cp;
                if (!hex4(s, i + 1, cp) || i + 4 >= s.size()) {
                    reason = "a bad \\u escape";
                    return false;
                }
                // Leaves i on the last hex digit, so a second escape would begin at i + 1 and its
                // digits at i + 3.
                i += 4;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    std::uint32_t low;
                    if (i + 6 < s.size() && s[i + 1] == '\\' && s[i + 2] == 'u' &&
                        hex4(s, i + 3, low) && low >= 0xDC00 && low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                        i += 6;
                    } else {
                        reason = "a lone surrogate in a \\u escape";
                        return false;
                    }
                } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                    reason = "a lone surrogate in a \\u escape";
                    return false;
                }
                out += utf8(static_cast<char32_t>(cp));
                break;
            }
            default:
                reason = std::string("an unknown escape \\") + e;
                return false;
        }
    }
    return true;
}

std::string quote(const std::string& s) {
    std::string out = "\"";
    // Unsigned, so that the bytes of UTF-8 characters, 0x80 and up, do not turn negative and count
    // as control characters below.
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

bool parseSigned(const std::string& s, std::int64_t& v) {
    if (s.empty()) return false;
    // strtoll reports overflow through errno and does not clear it on success, so an old error
    // would look like a new one.
    errno = 0;
    char* end = nullptr;
    long long n = std::strtoll(s.c_str(), &end, 10);
    // strtoll skips leading blanks, hence the look at the first character. The end test refuses
    // "12x" as well as text without digits, where end stays at the start.
    if (errno != 0 || *end != '\0' || std::isspace(static_cast<unsigned char>(s[0]))) return false;
    v = n;
    return true;
}

bool parseUnsigned(const std::string& s, std::uint64_t& v) {
    // strtoull takes "-1" as the largest value; a stored unsigned value has no sign.
    if (s.empty() || s[0] < '0' || s[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long n = std::strtoull(s.c_str(), &end, 10);
    // 18446744073709551615 still fits; one more sets errno to ERANGE and is refused.
    if (errno != 0 || *end != '\0') return false;
    v = n;
    return true;
}

// Shared by format and parse, so that a written key can be read back: a leading '#' would make the
// line a comment, an '=' would end the key early, and blanks or control characters could be
// trimmed or break the line. Bytes from 0x80 up are allowed.
bool validKey(const std::string& key) {
    if (key.empty() || key[0] == '#') return false;
    for (unsigned char c : key)
        if (c == '=' || c < 0x21 || c == 0x7F) return false;
    return true;
}

std::string errnoText(int err) { return std::strerror(err); }

// "settings.conf" gives ".", "/settings.conf" gives "/" and "/a/settings.conf" gives "/a".
std::string folderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A save writes the file where the path's chain of symbolic links ends, whether or not a file
// is there yet (a managed dotfile whose target is still missing). False with errno on a loop or
// an unreadable link.
bool resolveLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        // A failed lstat ends the chain as well, which is how a link to a missing file yields that
        // file's path. Whatever else was wrong with the path comes up when it is written.
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> buf(PATH_MAX);
        const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size());
        if (n < 0) return false;
        // readlink cuts a long target without an error, so a full buffer may hold only a part of
        // it.
        if (static_cast<std::size_t>(n) >= buf.size()) {
            errno = ENAMETOOLONG;
            return false;
        }
        std::string next(buf.data(), static_cast<std::size_t>(n));
        // A relative target counts from the folder of the link, not from the working directory:
        // /a/b/s.conf pointing to ../c/s.conf becomes /a/b/../c/s.conf.
        target = next.front() == '/' ? next : folderOf(target) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

// Temporaries live beside the file, hidden, named after it and after us:
// ".settings.conf.tarnlow-" and six letters or digits.
// Appended piece by piece: GCC 12 warns (-Wrestrict) about a literal added before a string.
std::string temporaryPrefix(const std::string& target) {
    std::string prefix(".");
    prefix += nameOf(target);
    prefix += ".tarnlow-";
    return prefix;
}

// Prefix, length and letters must all match, because matching files get deleted:
// ".settings.conf.tarnlow-old" has three characters after the prefix, not six, and stays.
bool isTemporaryName(const std::string& name, const std::string& prefix) {
    if (name.size() != prefix.size() + kTemporarySuffixLength || name.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// In UTC and of fixed width, so the names of damaged copies sort by time. Two calls within one
// second give the same text, which setAside settles with a number.
std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
    return buf;
}

}  // namespace

SettingsFile::SettingsFile(std::string path, Log& log) : path_(std::move(path)), log_(log) {}

std::string SettingsFile::defaultPath() { return xdgConfigHome() + "/tarnlow/settings.conf"; }

std::string SettingsFile::format(const SettingsMap& values) {
    std::string out = "# Tarnlow settings. Each line: Key=type:value (bool, int, uint, string).\n";
    for (const auto& [key, value] : values) {
        // Skipped without a word here; save logs a warning for such keys.
        if (!validKey(key)) continue;
        out += key;
        out += '=';
        std::visit(
            [&out](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                // The type is written out because the digits alone could not tell a signed 5 from
                // an unsigned one: "int:5" and "uint:5" come back as different types.
                if constexpr (std::is_same_v<T, bool>) out += v ? "bool:true" : "bool:false";
                else if constexpr (std::is_same_v<T, std::int64_t>) out += "int:" + std::to_string(v);
                else if constexpr (std::is_same_v<T, std::uint64_t>) out += "uint:" + std::to_string(v);
                else out += "string:" + quote(v);
            },
            value);
        out += '\n';
    }
    return out;
}

// All or nothing: values are gathered apart and moved into result only after the last line, so a
// failure leaves result empty. A key given twice keeps its last value.
bool SettingsFile::parse(const std::string& text, SettingsMap& result, std::string& reason) {
    result.clear();
    SettingsMap values;
    std::istringstream in(text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text);
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        std::string line = trimmed(raw);
        if (line.empty() || line[0] == '#') continue;
        auto fail = [&](const std::string& why) {
            reason = "line " + std::to_string(lineNumber) + ": " + why;
            return false;
        };
        // Only the first '=' divides the line; later ones belong to the value, as in
        // Key=string:"a=b".
        auto eq = line.find('=');
        if (eq == std::string::npos) return fail("no '='");
        std::string key = trimmed(line.substr(0, eq));
        if (!validKey(key)) return fail("a bad key");
        std::string rest = trimmed(line.substr(eq + 1));
        auto colon = rest.find(':');
        if (colon == std::string::npos) return fail("no type before the value");
        std::string type = rest.substr(0, colon);
        // Not trimmed after the colon, so "int: 5" is refused by parseSigned for its leading
        // blank.
        std::string value = rest.substr(colon + 1);
        if (type == "bool") {
            if (value == "true") values[key] = true;
            else if (value == "false") values[key] = false;
            else return fail("a bool that is neither true nor false");
        } else if (type == "int") {
            std::int64_t v;
            if (!parseSigned(value, v)) return fail("a bad int");
            values[key] = v;
        } else if (type == "uint") {
            std::uint64_t v;
            if (!parseUnsigned(value, v)) return fail("a bad uint");
            values[key] = v;
        } else if (type == "string") {
            std::string v, why;
            if (!parseQuoted(value, v, why)) return fail(why);
            values[key] = std::move(v);
        } else {
            return fail("an unknown type '" + type + "'");
        }
    }
    result = std::move(values);
    return true;
}

// Ends in one of two states: the file has been moved and damagedCopy_ names its new place, or it
// is still there and blocked_ is set.
void SettingsFile::setAside(const std::string& reason) {
    std::string base = path_ + ".damaged-" + timestamp();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The plain name is tried first, then the same name with -1, -2 and so on while a file
        // already has it.
        std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        // A hard link never replaces an existing file, unlike rename.
        if (::link(path_.c_str(), target.c_str()) == 0) {
            ::unlink(path_.c_str());
            damagedCopy_ = target;
            log_.warning("Settings file " + path_ + " is damaged (" + reason + "); kept it as " +
                     target + " and using the defaults.");
            return;
        }
        if (errno != EEXIST) {
            // Some file systems have no hard links: rename, having checked the name is free.
            struct stat st;
            // The order counts: the error of link must be tested before lstat overwrites errno,
            // and only ENOENT from lstat shows that the name is free for rename, which would
            // replace a file there.
            if ((errno == EPERM || errno == EXDEV || errno == ENOTSUP) &&
                ::lstat(target.c_str(), &st) != 0 && errno == ENOENT &&
                std::rename(path_.c_str(), target.c_str()) == 0) {
                damagedCopy_ = target;
                log_.warning("Settings file " + path_ + " is damaged (" + reason + "); kept it as " +
                         target + " and using the defaults.");
                return;
            }
            break;
        }
    }
    blocked_ = true;
    log_.warning("Settings file " + path_ + " is damaged (" + reason +
             ") and could not be moved aside; using the defaults and leaving it unchanged.");
}

// Looks where save puts its temporaries: in the folder at the end of the link chain, which need
// not be the folder of path_. Errors end the cleaning quietly, since loading does not depend on
// it.
void SettingsFile::removeStaleTemporaries() {
    std::string target;
    if (!resolveLinks(path_, target)) return;
    const std::string folder = folderOf(target);
    const std::string prefix = temporaryPrefix(target);
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isTemporaryName(name, prefix)) continue;
        // Opening relative to dirFd stays in the folder being listed even if its path changes
        // meanwhile. O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO from stalling
        // the loop.
        const int fd = ::openat(dirFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        // A writer holds its temporary's lock until the rename: one we can lock was abandoned.
        // The name must still be that file when it goes.
        struct stat opened, named;
        // The lock comes before the second look at the name. A writer may rename its file and
        // release the lock between our open and flock; the name is then gone or leads to another
        // inode, and nothing is deleted.
        if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dirFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
            ::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    if (removed > 0)
        log_.log("Removed " + std::to_string(removed) + " temporary settings file" +
                 (removed == 1 ? "" : "s") + " left in " + folder + " by an interrupted save.");
}

// Returns an empty map whenever the file is missing or unusable. Clearing both members first makes
// them describe this load and not an earlier one, so a file repaired in the meantime can be saved
// again.
SettingsMap SettingsFile::load() {
    damagedCopy_.clear();
    blocked_ = false;
    removeStaleTemporaries();
    SettingsMap values;
    // Non-blocking, so that a FIFO in its place cannot stall the start.
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT) return values;  // first run: nothing stored yet
        setAside("cannot be read: " + errnoText(err));
        return values;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        // Something such as a folder or a FIFO is left where it is instead of being moved aside,
        // and save refuses to write until a later load finds it gone.
        blocked_ = true;
        log_.warning("Settings file " + path_ + " is not a regular file; using the defaults.");
        return values;
    }
    std::string text;
    char buf[8192];
    bool readError = false;
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            readError = true;
            break;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // Stops just past the limit, so an endless or huge file costs little memory; the size test
        // after the loop then tells it from a file read to its end.
        if (text.size() > kMaxFileSize) break;
    }
    ::close(fd);
    if (readError) {
        setAside("read error: " + errnoText(errno));
        return values;
    }
    if (text.size() > kMaxFileSize) {
        setAside("larger than a settings file can be");
        return values;
    }
    // Must come before parse: the number readers take the first NUL as the end of the text and
    // would miss whatever follows it.
    if (text.find('\0') != std::string::npos) {
        setAside("holds binary data");
        return values;
    }
    std::string reason;
    if (!parse(text, values, reason)) {
        values.clear();
        setAside(reason);
    }
    return values;
}

// True means that the new content is in place under the target's name; on false the old file has
// not been touched.
bool SettingsFile::save(const SettingsMap& values) {
    if (blocked_) {
        log_.error("Not saving the settings: " + path_ + " is damaged and was not moved aside.");
        return false;
    }
    for (const auto& [key, value] : values) {
        (void)value;
        // A bad key costs only its own setting: format leaves it out and the others are still
        // saved.
        if (!validKey(key)) log_.warning("Settings key \"" + key + "\" cannot be stored; skipped.");
    }
    // Write through a symbolic link (a managed dotfile) rather than replacing it.
    std::string target;
    if (!resolveLinks(path_, target)) {
        log_.error("Cannot write the settings file " + path_ + ": " + errnoText(errno) +
                 "; the old settings remain.");
        return false;
    }
    // The temporary has to share the target's folder, because rename cannot move a file from one
    // file system to another.
    std::string folder = folderOf(target);
    if (!makeFolders(folder)) {
        log_.error("Cannot create the settings folder " + folder + ": " + errnoText(errno));
        return false;
    }
    // Kept open until after the rename, as its lock tells removeStaleTemporaries in another
    // process that this temporary is in use.
    int tempFd = -1;
    const std::string tempPath =
        writeTemporaryFile(folder + "/" + temporaryPrefix(target) + "XXXXXX", format(values), 0600, &tempFd);
    bool ok = !tempPath.empty();
    // Copied at once, because the close and unlink further down may change errno before it is
    // logged.
    int err = errno;
    // rename replaces an existing file in one step, so there is no moment at which the settings
    // are missing.
    if (ok && std::rename(tempPath.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (tempFd >= 0) ::close(tempFd);
    if (!ok) {
        if (!tempPath.empty()) ::unlink(tempPath.c_str());
        log_.error("Cannot write the settings file " + target + ": " + errnoText(err) +
                 "; the old settings remain.");
        return false;
    }
    // The rename itself must reach the disk.
    int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or synced does not fail the save: the new file is already
    // visible to readers.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace tarnlow::lnx
