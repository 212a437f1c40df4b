/*
 * Checks the form of a D-Bus address and prepares address text for the log. acceptable() splits
 * what follows "unix:" into key=value pairs, has escapedValue() check each value, and refuses the
 * whole address at the first pair that does not fit.
 */
#include "platform/linux/atspi/PeerAddress.h"

#include <cctype>

namespace tarnlow::lnx {

namespace {

// A value as D-Bus addresses write it: the optionally escaped bytes, or %XX escapes.
bool escapedValue(const std::string& value) {
    if (value.empty()) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (std::isalnum(c) || c == '-' || c == '_' || c == '/' || c == '.' || c == '\\' || c == '*') continue;
        // "%2F" passes and the index skips its two digits; "%2" at the end fails for want of a
        // second digit.
        if (c == '%' && i + 2 < value.size() && std::isxdigit(static_cast<unsigned char>(value[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(value[i + 2]))) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

}  // namespace

bool PeerAddress::acceptable(const std::string& address) {
    const std::string method = "unix:";
    if (address.compare(0, method.size(), method) != 0) return false;
    int sockets = 0;
    std::size_t start = method.size();
    // Using <= lets a trailing comma, or a bare "unix:", produce an empty pair, which is refused
    // for lacking '='.
    while (start <= address.size()) {
        std::size_t end = address.find(',', start);
        if (end == std::string::npos) end = address.size();
        const std::string pair = address.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = pair.substr(0, eq);
        // A semicolon is not an accepted byte, so a list of several addresses fails here.
        if (!escapedValue(pair.substr(eq + 1))) return false;
        if (key == "path" || key == "abstract") ++sockets;
        else if (key != "guid") return false;
        start = end + 1;
    }
    // A guid alone counts 0, path with abstract counts 2; both are refused.
    return sockets == 1;
}

std::string PeerAddress::forLog(const std::string& address) {
    constexpr std::size_t kShown = 60;
    std::string shown;
    for (char c : address.substr(0, kShown))
        shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
    if (address.size() > kShown) shown += "...";
    return shown;
}

}  // namespace tarnlow::lnx
