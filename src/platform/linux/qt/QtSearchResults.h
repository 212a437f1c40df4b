#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

namespace tarnlow {
class MenuItem;
}

namespace tarnlow::lnx {

// The search's results inside the pop-up, drawn as the menu draws its entries (check mark,
// title, shortcut, enabled state), one widget for all of them: showing new results lays out
// only these rows, whatever the menu holds. The pointer highlights a row and a click chooses
// it; the keys come through the search. Rows beyond the height scroll into view with the
// highlight and with the wheel.
class QtSearchResults : public QWidget {
    Q_OBJECT

public:
    QtSearchResults(QWidget* parent, std::function<void(std::shared_ptr<MenuItem>)> choose);

    // Shows these results in at most the height; a highlight the user moved stays on the same
    // command if it is among them, else the first enabled one is highlighted.
    void setResults(std::vector<std::shared_ptr<MenuItem>> results, int maxHeight);
    const std::vector<std::shared_ptr<MenuItem>>& results() const { return results_; }
    // The highlighted result, or -1.
    int current() const { return current_; }
    // Moves the highlight by rows (negative: up) over the enabled results, scrolling it into
    // view.
    void move(int rows);
    // Rows that one page (Page Up, Page Down) moves: those in view, less one.
    int pageRows() const;
    // The first row wholly or partly in view; the rows of the results are all laid out.
    int firstRowInView() const { return rowAt(0); }
    int rowsInView() const;
    // Chooses the highlighted result; false when there is none.
    bool chooseCurrent();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Row {
        QString text;      // the title
        QString shortcut;  // the desktop's notation, or empty
        int height = 0;
        int top = 0;
    };
    // The row at a height in the widget, or -1.
    int rowAt(int y) const;
    void layoutRows(int maxHeight);
    void scrollTo(int offset);
    void scrollToCurrent();

    std::function<void(std::shared_ptr<MenuItem>)> choose_;
    std::vector<std::shared_ptr<MenuItem>> results_;
    std::vector<Row> rows_;
    int current_ = -1;
    // The user moved the highlight (keys or pointer motion, not results arriving under a
    // pointer at rest).
    bool movedByUser_ = false;
    std::optional<QPointF> pointer_;
    QSize size_;
    int contentHeight_ = 0;
    int scroll_ = 0;  // the rows' offset above the top, in pixels
    int shortcutWidth_ = 0;
};

}  // namespace tarnlow::lnx
