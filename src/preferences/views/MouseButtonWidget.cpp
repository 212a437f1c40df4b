/*
 * Draws the text of a mouse-button identifier and passes it the number of a pressed middle or
 * extra button, the release and the loss of focus. The identifier supplies the text; its
 * needs-display handler schedules a repaint here, and paintEvent reads the text afresh. The widget
 * does not own the identifier and also works without one, drawing just the focus ring.
 */
#include "preferences/views/MouseButtonWidget.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include "preferences/HKMouseButtonIdentifier.h"

namespace tarnlow {

namespace {
// The press's number as the trigger counts (2 middle, 3 the first extra button, X's 8).
std::uint64_t buttonNumber(Qt::MouseButton button) {
    if (button == Qt::MiddleButton) return 2;
    // Qt's buttons from BackButton on are single bits, so the loop counts the steps up to this
    // one: BackButton (8) gives 3, ForwardButton (16) gives 4. The test on bit ends the loop
    // should the shift run out at the top.
    std::uint64_t number = 3;
    for (auto bit = static_cast<unsigned>(Qt::BackButton); bit && bit < static_cast<unsigned>(button); bit <<= 1)
        ++number;
    return number;
}

bool isOtherButton(Qt::MouseButton button) {
    return button != Qt::LeftButton && button != Qt::RightButton && button != Qt::NoButton;
}
}  // namespace

MouseButtonWidget::MouseButtonWidget(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QCoreApplication::translate("MouseButtonWidget", "Mouse button"));
}

void MouseButtonWidget::setIdentifier(HKMouseButtonIdentifier* identifier) {
    identifier_ = identifier;
    if (identifier_) identifier_->setNeedsDisplayHandler([this] { update(); });
    update();
}

QRect MouseButtonWidget::textRect() const {
    // The bounds moved 32 right, 32 wider and 10 lower at the top, measured from the bottom
    // edge as the control's own coordinates are.
    // Mirrored in a right-to-left layout, where the text keeps as clear of the right edge.
    QRect b = rect();
    // A 200 by 40 widget gives x 32, y 10, 232 by 30, which runs 64 past the right edge. Mirrored,
    // x becomes -64, so the right end lies 32 inside the widget.
    return QStyle::visualRect(layoutDirection(), b, QRect(b.x() + 32, b.y() + 10, b.width() + 32, b.height() - 10));
}

void MouseButtonWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int type = painter.device()->devType();
    const bool onScreen = type != QInternal::Printer && type != QInternal::Picture;
    // No ring goes to a printer or a recorded picture, where focus means nothing.
    drewFocusRing_ = hasFocus() && onScreen;
    if (drewFocusRing_) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect();
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
    if (!identifier_) return;
    QFont font = QApplication::font("QMenu");
    font.setPointSizeF(12);
    painter.setFont(font);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    const auto alignment = QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft) | Qt::AlignTop;
    painter.drawText(textRect(), alignment | Qt::TextSingleLine, QString::fromStdString(identifier_->displayText()));
    setAccessibleDescription(QString::fromStdString(identifier_->displayText()));
}

void MouseButtonWidget::mousePressEvent(QMouseEvent* event) {
    // Taking the press makes its release come here.
    if (isOtherButton(event->button())) {
        event->accept();
        if (identifier_) identifier_->otherMouseDown(buttonNumber(event->button()));
        return;
    }
    QWidget::mousePressEvent(event);
}

void MouseButtonWidget::mouseReleaseEvent(QMouseEvent* event) {
    // Left and right releases, and releases with no identifier set, take QWidget's default
    // handling.
    if (isOtherButton(event->button()) && identifier_) {
        event->accept();
        identifier_->otherMouseUp();
        update();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void MouseButtonWidget::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void MouseButtonWidget::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (identifier_) identifier_->resignFirstResponder();
    update();
}

}  // namespace tarnlow
