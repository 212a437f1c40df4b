#include "platform/linux/qt/ActivationToken.h"

#include <QByteArray>
#include <QtGlobal>

#include "platform/linux/instance/InstanceClient.h"

namespace tarnlow::lnx {

namespace {

constexpr const char* kToken = "XDG_ACTIVATION_TOKEN";
constexpr std::size_t kMaxLength = 4096;

std::optional<std::string>& given() {
    static std::optional<std::string> token;
    return token;
}

// A token is a short word of printable characters.
bool isToken(const std::string& text) {
    if (text.empty() || text.size() > kMaxLength) return false;
    for (unsigned char c : text)
        if (c <= 0x20 || c >= 0x7f) return false;
    return true;
}

}  // namespace

std::optional<std::string> ActivationToken::fromEnvironment() {
    return InstanceClient::activationTokenFromEnvironment();
}

bool ActivationToken::give(const std::string& token) {
    if (!isToken(token)) return false;
    given() = token;
    qputenv(kToken, QByteArray::fromStdString(token));
    return true;
}

std::optional<std::string> ActivationToken::take() {
    auto token = std::move(given());
    given().reset();
    // Used by Qt already, or to be used by the caller: no other window gets it.
    qunsetenv(kToken);
    return token;
}

}  // namespace tarnlow::lnx
