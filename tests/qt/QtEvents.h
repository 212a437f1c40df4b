/*
 * Builds key and mouse events by hand and delivers them to a widget, then runs the event loop for
 * tests that wait on a result. The click helpers use sendEvent, which returns after the widget has
 * handled the event, so direct effects can be checked at once. Whatever a handler queues for later
 * needs one of the two waiting helpers.
 */
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QThread>
#include <QWidget>
#include <functional>

// Input as the user gives it, sent straight to a widget.
namespace qtevents {

inline void keyClick(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                     const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(widget, &release);
}

inline void mouseClick(QWidget* widget, Qt::MouseButton button) {
    QPointF local = QRectF(widget->rect()).center();
    QPointF global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    // The buttons held after a release no longer include the one let go, hence NoButton here,
    // where the press names the button twice.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// Returns nothing, and returns normally when the time runs out too, so the caller has to check the
// state itself. The pass after the loop handles events still queued once the condition holds.
inline void waitUntil(const std::function<bool()>& done, int ms = 3000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    QApplication::processEvents();
}

// For answers that come over a bus: true once the condition holds, false after the time.
inline bool eventually(const std::function<bool()>& condition, int ms = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met in the last pass still counts. It therefore runs at
    // least twice and must give the same answer when repeated.
    return condition();
}

}  // namespace qtevents
