/*
 * Turns calls from the session bus into commands for one handler, run later from the event loop. A
 * call with hints is first decoded and dropped if its deadline has passed; then it joins the path
 * of plain calls, which keeps a small state for each kind of command. That state folds bursts
 * together and spaces out the starts.
 */
#include "platform/linux/qt/SingleInstanceService.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QMetaObject>
#include <QMetaType>
#include <QTimer>

#include "platform/Log.h"

namespace tarnlow::lnx {

namespace {

// The hints of a call as the wire gave them; what is not understood is named in `odd`.
SingleInstance::CallHints readHints(const QVariantMap& wire, std::string& odd) {
    SingleInstance::CallHints hints;
    for (auto it = wire.begin(); it != wire.end(); ++it) {
        const QVariant& value = it.value();
        const int type = value.metaType().id();
        if (it.key() == QLatin1String("deadline")) {
            // Callers may send the deadline in any of these integer widths. A deadline of another
            // type is reported and left unset, so the call is then treated as having none.
            if (type == QMetaType::LongLong || type == QMetaType::ULongLong || type == QMetaType::Int ||
                type == QMetaType::UInt)
                hints.deadline = value.toLongLong();
            else
                odd += " deadline (not a number)";
        } else if (type == QMetaType::QString) {
            hints.texts[it.key().toStdString()] = value.toString().toStdString();
        }
    }
    return hints;
}

}  // namespace

void SingleInstanceService::takeHinted(Command command, const QVariantMap& wire) {
    std::string odd;
    CallHints hints = readHints(wire, odd);
    const char* method = SingleInstance::methodName(command);
    if (!odd.empty()) note(std::string("A ") + method + " call with hints not understood:" + odd + ".");
    // Zero stands for no deadline. The clock counts microseconds, so 2500 late is noted as 2 ms;
    // arriving exactly at the deadline is already late.
    if (hints.deadline != 0) {
        const std::int64_t late = SingleInstance::monotonicNow() - hints.deadline;
        if (late >= 0) {
            note(std::string("A ") + method + " call came " + std::to_string(late / 1000) +
                 " ms after its caller had given up; it is not done.");
            // Only a call that came over the bus has a message to answer with an error.
            if (calledFromDBus())
                sendErrorReply(QString::fromLatin1(SingleInstance::kLateError),
                               QStringLiteral("the call came after its deadline"));
            return;
        }
    }
    take(command, std::move(hints));
}

void SingleInstanceService::take(Command command, CallHints hints) {
    Kind& kind = kinds_[static_cast<std::size_t>(command)];
    // Stored before the check below, so a call that joins a waiting one replaces its hints with
    // the newer ones.
    kind.hints = std::move(hints);
    if (kind.pending || kind.running) return;
    kind.pending = true;
    const auto since = now_() - kind.lastStart;
    // A default time point means this kind has never run. If the last start was 30 ms ago, the
    // timer waits 70 ms; rounding up keeps it from being set short of the interval.
    if (kind.lastStart != std::chrono::steady_clock::time_point{} && since < kMinInterval) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kMinInterval - since);
        QTimer::singleShot(wait, this, [this, command] { run(command); });
        return;
    }
    QMetaObject::invokeMethod(this, [this, command] { run(command); }, Qt::QueuedConnection);
}

void SingleInstanceService::run(Command command) {
    Kind& kind = kinds_[static_cast<std::size_t>(command)];
    kind.pending = false;
    kind.running = true;
    kind.lastStart = now_();
    // Taken out before the handler runs, since a handler that spins the event loop can let another
    // call write new hints here. The running flag keeps such a call from starting a second run.
    const CallHints hints = std::move(kind.hints);
    kind.hints = {};
    if (handler_) handler_(command, hints);
    kind.running = false;
}

void SingleInstanceService::note(const std::string& message) const {
    if (log_) log_->log(message);
}

}  // namespace tarnlow::lnx
