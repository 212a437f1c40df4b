/*
 * Hides a widget from within a nested event loop. hide() puts an event filter on the widget and
 * its window, asks for an update and waits until eventFilter() sees the right moment or the timer
 * runs out; both end in hideNow(), which acts once and quits the loop. The hides under way are
 * listed in active(), where finish() looks for its widget.
 */
#include "platform/linux/wayland/overlay/FrameDoneHide.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace tarnlow::lnx {

bool FrameDoneHide::hide(QWidget* widget, int waitMs) {
    if (!widget || !widget->isVisible()) return true;
    if (!widget->windowHandle() || !widget->windowHandle()->handle()) {
        widget->hide();
        return true;
    }
    QEventLoop loop;
    FrameDoneHide hider(widget, loop);
    bool answered = true;
    // The loop is the timer's context, so a timer still waiting when this returns never touches
    // the locals it refers to.
    QTimer::singleShot(waitMs, &loop, [&] {
        answered = false;
        hider.hideNow();
    });
    // A quit() before exec() has no effect, so the loop is not entered when the window is hidden
    // already.
    if (!hider.hidden_) loop.exec(QEventLoop::ExcludeUserInputEvents);
    return answered;
}

void FrameDoneHide::finish(QWidget* widget) {
    // Called from inside hide()'s loop, this keeps that hide from returning and its object stays
    // listed: hidden_ is what ends the wait.
    auto underWay = [widget] {
        return std::any_of(active().begin(), active().end(),
                           [widget](const FrameDoneHide* hider) { return hider->widget_ == widget && !hider->hidden_; });
    };
    // Each hide ends within its wait.
    while (underWay()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents);
}

QList<FrameDoneHide*>& FrameDoneHide::active() {
    static QList<FrameDoneHide*> hides;
    return hides;
}

FrameDoneHide::FrameDoneHide(QWidget* widget, QEventLoop& loop)
    : widget_(widget), window_(widget->windowHandle()), loop_(loop),
      wasExposed_(window_->isExposed()) {
    active().append(this);
    window_->installEventFilter(this);
    widget->installEventFilter(this);
    window_->requestUpdate();
}

FrameDoneHide::~FrameDoneHide() { active().removeAll(this); }

void FrameDoneHide::hideNow() {
    if (hidden_) return;
    hidden_ = true;
    if (window_) window_->removeEventFilter(this);
    if (widget_) {
        widget_->removeEventFilter(this);
        widget_->hide();
    }
    loop_.quit();
}

bool FrameDoneHide::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) {
        // The widget's own updates, asked at once (a repaint) or later: nothing is painted
        // for a window that goes.
        const auto type = event->type();
        return !painting_ && (type == QEvent::UpdateRequest || type == QEvent::UpdateLater);
    }
    switch (event->type()) {
        case QEvent::UpdateRequest:
            if (painting_) {
                // The first update clears painting_ and asks again; the second finds it false and
                // hides.
                painting_ = false;
                window_->requestUpdate();
            } else {
                hideNow();
            }
            return true;
        case QEvent::Expose:
            if (!wasExposed_ && window_->isExposed()) hideNow();
            return !painting_;
        default:
            return false;
    }
}

}  // namespace tarnlow::lnx
