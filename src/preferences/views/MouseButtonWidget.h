#pragma once

#include <QWidget>

namespace tarnlow {

class HKMouseButtonIdentifier;

// The mouse-button control's view: draws the identifier's text and forwards the end of a
// middle- or extra-button click and the loss of focus to it.
class MouseButtonWidget : public QWidget {
    Q_OBJECT
public:
    explicit MouseButtonWidget(QWidget* parent = nullptr);

    void setIdentifier(HKMouseButtonIdentifier* identifier);
    HKMouseButtonIdentifier* identifier() const { return identifier_; }

    // The rectangle the text is drawn in, in the widget's coordinates (mirrored right to left).
    QRect textRect() const;
    // Whether the last paint drew the focus ring.
    bool drewFocusRing() const { return drewFocusRing_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    HKMouseButtonIdentifier* identifier_ = nullptr;
    bool drewFocusRing_ = false;
};

}  // namespace tarnlow
