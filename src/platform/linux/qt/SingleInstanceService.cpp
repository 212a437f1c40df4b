#include "platform/linux/qt/SingleInstanceService.h"

#include <QMetaObject>

namespace tarnlow::lnx {

void SingleInstanceService::later(Command command) {
    QMetaObject::invokeMethod(
        this, [this, command] { if (handler_) handler_(command); }, Qt::QueuedConnection);
}

}  // namespace tarnlow::lnx
