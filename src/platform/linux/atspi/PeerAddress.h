#pragma once

#include <string>

namespace tarnlow::lnx {

// The direct address an application offers for itself (GetApplicationBusAddress) is outside
// input: libdbus would run a command for a unixexec: address and connect anywhere for tcp:.
// Only a single Unix socket address is taken.
class PeerAddress {
public:
    // True for one `unix:path=...` or `unix:abstract=...` address (a guid may go with it).
    static bool acceptable(const std::string& address);
    // The address as it may stand in the log: short, printable.
    static std::string forLog(const std::string& address);
};

}  // namespace tarnlow::lnx
