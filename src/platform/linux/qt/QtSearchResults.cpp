/*
 * Shows the menu entries a search found as rows painted by the desktop's style, and hands the
 * chosen one to a callback. Setting results measures the rows, then picks the highlight, then
 * settles the scroll offset, each step relying on the one before. Rows and results share their
 * indexes, and row positions are kept in content coordinates, with the scroll offset subtracted
 * for painting and added for finding the row under the pointer. Keys, pointer and clicks all meet
 * in one highlighted index, where -1 means none.
 */
#include "platform/linux/qt/QtSearchResults.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QWheelEvent>

#include "platform/MenuItem.h"
#include "platform/linux/qt/QtMenuPresenter.h"

namespace tarnlow::lnx {

namespace {

// The menu's own look for one entry.
QStyleOptionMenuItem menuItemOption(const QWidget& widget, const QString& text, const MenuItem& item,
                                    bool selected, int shortcutWidth) {
    QStyleOptionMenuItem option;
    option.initFrom(&widget);
    option.menuItemType = QStyleOptionMenuItem::Normal;
    option.text = text;
    // A toggle that is off still counts as checkable, so the style can draw its empty box; an
    // entry that is on gets a mark even if it is no toggle.
    option.checkType = item.state() || item.isToggle() ? QStyleOptionMenuItem::NonExclusive
                                                       : QStyleOptionMenuItem::NotCheckable;
    option.checked = item.state() != 0;
    // True for every row, checkable or not, so that the style reserves the check column throughout
    // and the titles line up.
    option.menuHasCheckableItems = true;
    option.maxIconWidth = 0;
    option.reservedShortcutWidth = shortcutWidth;
    option.font = widget.font();
    option.state = QStyle::State_None;
    if (item.isEnabled()) option.state |= QStyle::State_Enabled;
    // A disabled entry is never drawn as selected, even if the highlight index points at it.
    if (selected && item.isEnabled()) option.state |= QStyle::State_Selected;
    option.palette.setCurrentColorGroup(item.isEnabled() ? QPalette::Active : QPalette::Disabled);
    return option;
}

}  // namespace

QtSearchResults::QtSearchResults(QWidget* parent, std::function<void(std::shared_ptr<MenuItem>)> choose)
    : QWidget(parent), choose_(std::move(choose)) {
    // Without tracking, move events would arrive only while a button is held, and hovering would
    // not highlight.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void QtSearchResults::setResults(std::vector<std::shared_ptr<MenuItem>> results, int maxHeight) {
    // Holds a reference to the old entry, as its title is still compared after the old list has
    // been replaced.
    const std::shared_ptr<MenuItem> before =
        current_ >= 0 && current_ < static_cast<int>(results_.size()) ? results_[static_cast<std::size_t>(current_)] : nullptr;
    results_ = std::move(results);
    layoutRows(maxHeight);
    current_ = -1;
    // The first enabled row is taken provisionally, and a later enabled row with the old title
    // overrides it. With a disabled row 0, an enabled row 1 and the old title at row 2, the
    // highlight ends on 2 if the user had moved it, else on 1.
    for (std::size_t i = 0; i < results_.size(); ++i) {
        if (!results_[i]->isEnabled()) continue;
        if (current_ < 0) current_ = static_cast<int>(i);
        if (before && movedByUser_ && results_[i]->title() == before->title()) {
            current_ = static_cast<int>(i);
            break;
        }
    }
    // New results under a highlight the user left alone start from the top.
    if (!movedByUser_) scroll_ = 0;
    // Passing the present offset clamps it to the new content height, which may be smaller than
    // before.
    scrollTo(scroll_);
    scrollToCurrent();
    // The menu gives a widget entry its minimum size at least.
    setMinimumSize(size_);
    updateGeometry();
    update();
}

// Works in two passes: the first finds the widest title and the widest shortcut over all rows, the
// second asks the style for each row's size using those shared widths, so that the columns agree.
void QtSearchResults::layoutRows(int maxHeight) {
    rows_.clear();
    const QFontMetrics metrics(font());
    shortcutWidth_ = 0;
    int textWidth = 0;
    for (const auto& item : results_) {
        Row row;
        row.text = QtMenuPresenter::displayTitle(item->title());
        row.shortcut = QtMenuPresenter::shortcutText(item->keyEquivalent(), item->keyEquivalentModifierMask());
        textWidth = std::max(textWidth, metrics.horizontalAdvance(row.text));
        if (!row.shortcut.isEmpty()) shortcutWidth_ = std::max(shortcutWidth_, metrics.horizontalAdvance(row.shortcut));
        rows_.push_back(row);
    }
    int top = 0;
    int width = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        Row& row = rows_[i];
        QString text = row.text;
        // The tab is how a menu item's text tells the style where the shortcut column begins.
        if (!row.shortcut.isEmpty()) text += QLatin1Char('\t') + row.shortcut;
        const QStyleOptionMenuItem option = menuItemOption(*this, text, *results_[i], false, shortcutWidth_);
        // The text, and the shortcut column after a gap; the style puts its margins around
        // them and elides what does not fit, so there is an em to spare.
        const int em = metrics.horizontalAdvance(QLatin1Char('M'));
        // With titles up to 200 pixels, an em of 12 and shortcuts up to 50, this gives 200 + 12 +
        // 50 + 24 = 286; without shortcuts it gives 212.
        const int contentWidth = textWidth + em + (shortcutWidth_ ? shortcutWidth_ + 2 * em : 0);
        const QSize size = style()->sizeFromContents(QStyle::CT_MenuItem, &option,
                                                     QSize(contentWidth, metrics.height()), this);
        row.top = top;
        row.height = size.height();
        top += size.height();
        width = std::max(width, size.width());
    }
    contentHeight_ = top;
    // What does not fit scrolls; at least one row shows.
    const int shown = rows_.empty() ? 0 : std::max(std::min(top, maxHeight), rows_.front().height);
    // Ten rows of 24 pixels with a maximum of 100 give a height of 100; a maximum of 10 still
    // gives 24.
    size_ = QSize(width, shown);
}

int QtSearchResults::rowsInView() const {
    int count = 0;
    // Rows cut by an edge count too: with rows of 24, an offset of 12 and a height of 96, five
    // rows are in view, so a page moves four.
    for (const Row& row : rows_)
        if (row.top + row.height > scroll_ && row.top < scroll_ + size_.height()) ++count;
    return count;
}

int QtSearchResults::pageRows() const { return std::max(1, rowsInView() - 1); }

void QtSearchResults::scrollTo(int offset) {
    // The largest offset puts the last row at the bottom edge: content of 240 in a height of 100
    // stops at 140, and content that just fits stays at 0.
    const int limit = std::max(0, contentHeight_ - size_.height());
    offset = std::clamp(offset, 0, limit);
    if (offset == scroll_) return;
    scroll_ = offset;
    update();
}

void QtSearchResults::scrollToCurrent() {
    if (current_ < 0 || current_ >= static_cast<int>(rows_.size())) return;
    // Scrolls no further than needed: a row above the view goes to its top edge, one below to its
    // bottom edge. A row from 120 to 144 in a height of 100 at offset 0 gives offset 44.
    const Row& row = rows_[static_cast<std::size_t>(current_)];
    if (row.top < scroll_) scrollTo(row.top);
    else if (row.top + row.height > scroll_ + size_.height()) scrollTo(row.top + row.height - size_.height());
}

QSize QtSearchResults::sizeHint() const { return size_; }

int QtSearchResults::rowAt(int y) const {
    if (y < 0 || y >= size_.height()) return -1;
    y += scroll_;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (y >= rows_[i].top && y < rows_[i].top + rows_[i].height) return static_cast<int>(i);
    return -1;
}

void QtSearchResults::move(int rows) {
    if (results_.empty()) return;
    const int step = rows < 0 ? -1 : 1;
    int at = current_;
    // Only enabled rows count as steps, so one step down from row 0 over a disabled row 1 lands on
    // row 2. At either end the highlight stays on the last enabled row reached and does not wrap.
    // From -1, a step down finds the first enabled row.
    for (int moved = 0; moved < std::abs(rows);) {
        int next = at + step;
        while (next >= 0 && next < static_cast<int>(results_.size()) && !results_[static_cast<std::size_t>(next)]->isEnabled())
            next += step;
        if (next < 0 || next >= static_cast<int>(results_.size())) break;
        at = next;
        ++moved;
    }
    if (at != current_) {
        current_ = at;
        movedByUser_ = true;
        scrollToCurrent();
        update();
    }
}

bool QtSearchResults::chooseCurrent() {
    if (current_ < 0 || current_ >= static_cast<int>(results_.size())) return false;
    // A reference of its own keeps the entry alive even if the callback replaces the results.
    auto item = results_[static_cast<std::size_t>(current_)];
    if (!item->isEnabled()) return false;
    choose_(std::move(item));
    return true;
}

void QtSearchResults::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        if (row.top + row.height <= scroll_ || row.top >= scroll_ + height()) continue;
        QString text = row.text;
        if (!row.shortcut.isEmpty()) text += QLatin1Char('\t') + row.shortcut;
        QStyleOptionMenuItem option =
            menuItemOption(*this, text, *results_[i], static_cast<int>(i) == current_, shortcutWidth_);
        // The row takes the widget's full width, which the menu may have made larger than the
        // measured one.
        option.rect = QRect(0, row.top - scroll_, width(), row.height);
        option.menuRect = rect();
        style()->drawControl(QStyle::CE_MenuItem, &option, &painter, this);
    }
}

void QtSearchResults::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(static_cast<int>(event->position().y()));
    // Results that come to lie under a pointer at rest take no highlight from it.
    const bool moved = pointer_ && *pointer_ != event->globalPosition();
    pointer_ = event->globalPosition();
    if (moved && row >= 0 && row != current_ && results_[static_cast<std::size_t>(row)]->isEnabled()) {
        current_ = row;
        movedByUser_ = true;
        update();
    }
}

void QtSearchResults::wheelEvent(QWheelEvent* event) {
    // Three rows a notch, as the desktop's lists scroll.
    const int rowHeight = rows_.empty() ? 0 : rows_.front().height;
    // A pixel delta is used as it comes. Otherwise 120 units are a notch: with rows of 24 that is
    // 120 * 3 * 24 / 120 = 72 pixels. Multiplying first keeps small deltas, as 15 units still give
    // 9 pixels.
    const int step = event->pixelDelta().y() != 0 ? event->pixelDelta().y()
                                                  : event->angleDelta().y() * 3 * rowHeight / 120;
    scrollTo(scroll_ - step);
    event->accept();
}

void QtSearchResults::mouseReleaseEvent(QMouseEvent* event) {
    const int row = rowAt(static_cast<int>(event->position().y()));
    if (event->button() != Qt::LeftButton || row < 0) return;
    // A click on a disabled row gets this far too; chooseCurrent turns it down.
    current_ = row;
    chooseCurrent();
}

}  // namespace tarnlow::lnx
