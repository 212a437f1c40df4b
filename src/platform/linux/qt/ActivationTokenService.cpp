#include "platform/linux/qt/ActivationTokenService.h"

#include "platform/linux/qt/ActivationToken.h"

namespace tarnlow::lnx {

void ActivationTokenService::Give(const QString& token) {
    // Outside input: a token is a short word of printable characters.
    if (token.size() > 4096) return;
    for (QChar c : token)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f) return;
    ActivationToken::give(token.toStdString());
}

}  // namespace tarnlow::lnx
