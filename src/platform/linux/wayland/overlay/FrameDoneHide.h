#pragma once

#include <QList>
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
// Qt delivers an update it was asked for once it has taken the answer to the window's last
// frame (at once with none pending), but also with the answer to an older frame, when the
// window painted again meanwhile. So the window paints no more from the first update on (its
// updates and exposures are not passed on), and asks a second one: that one comes only once no
// frame is pending, and the hide happens within it. A window whose frame went unanswered for
// long turns exposed again only as the answer comes, a moment just as good.
class FrameDoneHide : public QObject {
public:
    // Returns once the window is hidden; false when no answer came within the wait and it was
    // hidden anyway.
    static bool hide(QWidget* widget, int waitMs);
    // Returns once the hide under way of the widget, if any, has hidden it (events are
    // handled meanwhile, as in hide()).
    static void finish(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FrameDoneHide(QWidget* widget, QEventLoop& loop);
    ~FrameDoneHide() override;
    void hideNow();

    // The hides under way.
    static QList<FrameDoneHide*>& active();

    QPointer<QWidget> widget_;
    QPointer<QWindow> window_;
    QEventLoop& loop_;
    bool wasExposed_;
    // From the first update on, until the hide.
    bool painting_ = true;
    bool hidden_ = false;
};

}  // namespace tarnlow::lnx
