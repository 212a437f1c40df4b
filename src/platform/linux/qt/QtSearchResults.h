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
// it; the keys come through the search.
class QtSearchResults : public QWidget {
    Q_OBJECT

public:
    QtSearchResults(QWidget* parent, std::function<void(std::shared_ptr<MenuItem>)> choose);

    // Shows these results, as many as fit in the height; a highlight the user moved stays on
    // the same command if it is among them, else the first enabled one is highlighted.
    void setResults(std::vector<std::shared_ptr<MenuItem>> results, int maxHeight);
    const std::vector<std::shared_ptr<MenuItem>>& results() const { return results_; }
    // The highlighted result, or -1.
    int current() const { return current_; }
    // Moves the highlight by rows (negative: up) over the enabled results.
    void move(int rows);
    // Chooses the highlighted result; false when there is none.
    bool chooseCurrent();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Row {
        QString text;      // the title
        QString shortcut;  // the desktop's notation, or empty
        int height = 0;
        int top = 0;
    };
    int rowAt(int y) const;
    void layoutRows(int maxHeight);

    std::function<void(std::shared_ptr<MenuItem>)> choose_;
    std::vector<std::shared_ptr<MenuItem>> results_;
    std::vector<Row> rows_;
    int current_ = -1;
    // The user moved the highlight (keys or pointer motion, not results arriving under a
    // pointer at rest).
    bool movedByUser_ = false;
    std::optional<QPointF> pointer_;
    QSize size_;
    int shortcutWidth_ = 0;
};

}  // namespace tarnlow::lnx
