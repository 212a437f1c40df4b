#include "platform/linux/qt/SingleInstanceService.h"

#include <QMetaObject>

namespace tarnlow::lnx {

void SingleInstanceService::Reopen() {
    QMetaObject::invokeMethod(
        this, [this] { if (reopen_) reopen_(); }, Qt::QueuedConnection);
}

}  // namespace tarnlow::lnx
