#pragma once

#include <QObject>
#include <QPointer>

class QEventLoop;
class QWidget;
class QWindow;

namespace tarnlow::lnx {

// Hides a window of ours at the first moment no frame of its is pending. Qt 6.4 takes the
// compositor's answer to a frame on a thread of its own and destroys the frame's callback there
// without a lock, while a hide destroys it on ours: a window hidden just as its frame is
// answered has the callback destroyed twice, and libwayland aborts.
//
// The update the window is asked for comes only once Qt has taken the answer to its last frame
// (at once with none pending), and a window whose frame went unanswered for long turns exposed
// again only as the answer comes; the hide happens within that event, before anything paints
// (and asks a frame) again.
class FrameDoneHide : public QObject {
public:
    // Returns once the window is hidden; false when no answer came within the wait and it was
    // hidden anyway.
    static bool hide(QWidget* widget, int waitMs);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FrameDoneHide(QWidget* widget, QEventLoop& loop);
    void hideNow();

    QPointer<QWidget> widget_;
    QPointer<QWindow> window_;
    QEventLoop& loop_;
    bool wasExposed_;
    bool hidden_ = false;
};

}  // namespace tarnlow::lnx
