#include "platform/linux/qt/QtPopUpSearch.h"

#include <algorithm>
#include <cstdio>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QWidgetAction>

#include "platform/MenuItem.h"
#include "platform/PopUpSearch.h"
#include "platform/linux/qt/QtSearchResults.h"

namespace tarnlow::lnx {

namespace {

// Text that types into the search: no command keys, no control characters.
bool isTyping(const QKeyEvent& event) {
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = event.text();
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (!c.isPrint()) return false;
    return true;
}

QString oneLine(QString s) {
    for (QChar c : {QChar('\n'), QChar('\r'), QChar('\t')}) s.replace(c, QLatin1Char(' '));
    return s;
}

}  // namespace

QtPopUpSearch::QtPopUpSearch(PopUpSearchProvider& provider, QMenu* root, std::shared_ptr<Menu> model,
                             std::function<void()> refill,
                             std::function<void(std::shared_ptr<MenuItem>)> choose, bool trace)
    : provider_(provider), root_(root), model_(std::move(model)), refill_(std::move(refill)),
      choose_(std::move(choose)), trace_(trace) {}

// The search ends first: no more arrivals are announced once it is gone.
QtPopUpSearch::~QtPopUpSearch() { search_.reset(); }

std::string QtPopUpSearch::pathSeparator() {
    return QGuiApplication::layoutDirection() == Qt::RightToLeft ? " \u2039 " : " \u203A ";
}

bool QtPopUpSearch::keyPressed(QKeyEvent* event) {
    if (!root_) return false;
    if (!search_) {
        // A space alone starts nothing: it may choose the item under the cursor.
        if (!isTyping(*event) || event->text().trimmed().isEmpty() || !begin()) return false;
        typed_ = event->text();
        showResults();
        return true;
    }
    switch (event->key()) {
        case Qt::Key_Escape:
            clear();
            return true;
        case Qt::Key_Backspace:
            typed_.chop(1);
            if (typed_.isEmpty()) clear();
            else showResults();
            return true;
        case Qt::Key_Up: results_->move(-1); return true;
        case Qt::Key_Down: results_->move(1); return true;
        case Qt::Key_PageUp: results_->move(-results_->pageRows()); return true;
        case Qt::Key_PageDown: results_->move(results_->pageRows()); return true;
        case Qt::Key_Home: results_->move(-static_cast<int>(results_->results().size())); return true;
        case Qt::Key_End: results_->move(static_cast<int>(results_->results().size())); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: results_->chooseCurrent(); return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Tab:
        case Qt::Key_Backtab: return true;
        default: break;
    }
    if (!isTyping(*event)) return false;
    typed_ += event->text();
    showResults();
    return true;
}

bool QtPopUpSearch::begin() {
    QPointer<QtPopUpSearch> self(this);
    search_ = provider_.beginSearch(model_, pathSeparator(), [self] {
        // Any thread: the results are shown again on the main thread.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self && self->search_ && self->search_->takeArrivals()) self->showResults();
            },
            Qt::QueuedConnection);
    });
    if (!search_) return false;
    // The submenus close, the deepest first (wherever they are drawn: an overlay may hold
    // them): the results show in the root menu.
    QList<QMenu*> submenus{root_};
    for (qsizetype i = 0; i < submenus.size(); ++i)
        for (QAction* action : submenus[i]->actions())
            if (auto* submenu = action->menu<QMenu*>()) submenus.append(submenu);
    for (auto it = submenus.rbegin(); it != submenus.rend(); ++it)
        if (*it != root_ && (*it)->isVisible()) (*it)->hide();
    root_->setActiveAction(nullptr);
    if (!anchored_) {
        // The results grow down from where the menus showed; a menu that showed low on the
        // screen (turned up above the pointer) keeps its bottom instead. The menus come back
        // there too.
        anchored_ = true;
        origin_ = root_->pos();
        originBottom_ = root_->geometry().bottom();
        const QRect screen = root_->screen()->availableGeometry();
        growsUp_ = screen.bottom() - origin_.y() < screen.height() / 3;
    }
    const QList<QAction*> menus = root_->actions();

    field_ = new QLineEdit(root_);
    field_->setFocusPolicy(Qt::NoFocus);
    field_->setReadOnly(true);
    field_->setFont(root_->font());
    field_->setAccessibleName(QCoreApplication::translate("QtPopUpSearch", "Search"));
    auto* fieldAction = new QWidgetAction(root_);
    fieldAction->setDefaultWidget(field_);
    // The field is no entry: the pointer and the arrow keys pass over it. Its text stays
    // readable all the same.
    fieldAction->setEnabled(false);
    root_->addAction(fieldAction);
    field_->setEnabled(true);

    results_ = new QtSearchResults(root_, [this](std::shared_ptr<MenuItem> item) {
        if (search_) search_->chose(*item, typed_.toStdString());
        choose_(std::move(item));
        if (root_) root_->close();
    });
    results_->setFont(root_->font());
    resultsAction_ = new QWidgetAction(root_);
    resultsAction_->setDefaultWidget(results_);
    root_->addAction(resultsAction_);
    // Should either get the keyboard after all, its keys go where the menu's go.
    field_->installEventFilter(this);
    results_->installEventFilter(this);

    // The menus go once the search is in: a menu emptied while it shows closes.
    for (QAction* gone : menus) {
        root_->removeAction(gone);
        if (gone->parent() == root_) delete gone;
    }
    search_->takeArrivals();
    return true;
}

bool QtPopUpSearch::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == field_ || watched == results_) && event->type() == QEvent::KeyPress && root_) {
        if (!keyPressed(static_cast<QKeyEvent*>(event))) QCoreApplication::sendEvent(root_, event);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QtPopUpSearch::showResults() {
    if (!root_ || !search_) return;
    field_->setText(typed_);
    auto results = search_->resultsFor(typed_.toStdString());
    QStringList traced;
    for (const auto& item : results)
        traced << oneLine(QString::fromStdString(item->title())) +
                      (item->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    const std::size_t count = results.size();
    if (results.empty()) {
        // Menus still being read may hold a match yet.
        const QString text = search_->reading() ? QCoreApplication::translate("QtPopUpSearch", "Still searching\u2026")
                                                : QCoreApplication::translate("QtPopUpSearch", "No matching commands");
        auto none = MenuItem::create(text.toStdString());
        none->setEnabled(false);
        results.push_back(std::move(none));
    }
    const QRect screen = root_->screen()->availableGeometry();
    // The room on the side it grows to, less the field and the menu's frame; the rest scrolls.
    const int room = growsUp_ ? originBottom_ - screen.top() + 1 : screen.bottom() - origin_.y() + 1;
    results_->setResults(std::move(results), room - 2 * field_->sizeHint().height());
    // A menu grows no wider than the screen right of it: it moves left first if it must.
    const int frame = results_->width() > 0 ? root_->width() - results_->width() : 16;
    const int needed = results_->sizeHint().width() + frame;
    int left = origin_.x();
    if (left + needed - 1 > screen.right()) left = std::max(screen.left(), screen.right() + 1 - needed);
    if (left != root_->x()) root_->move(left, root_->y());
    // The menu lays out its entries again for the results' new size (a change of the entry
    // tells it, also when the count stays), and stays on the screen.
    resultsAction_->setText(QString());
    const int found = static_cast<int>(count);
    resultsAction_->setText(QCoreApplication::translate("QtPopUpSearch", "%n results", nullptr, found));
    placeAt(left);
    if (trace_) {
        std::fprintf(stderr, "tarnlow-menu: search \"%s\": %s\n", oneLine(typed_).toUtf8().constData(),
                     traced.join(QStringLiteral(" | ")).toUtf8().constData());
        std::fflush(stderr);
    }
}

void QtPopUpSearch::clear() {
    search_.reset();
    typed_.clear();
    // The menus come back in place of the field and the results, which go with them.
    field_ = nullptr;
    results_ = nullptr;
    resultsAction_ = nullptr;
    if (!root_) return;
    refill_();
    placeAt(origin_.x());
}

void QtPopUpSearch::placeAt(int left) {
    // It stays where it showed, its top (or its bottom) in place as the results come and go.
    const QRect screen = root_->screen()->availableGeometry();
    QRect shown(QPoint(left, origin_.y()), root_->sizeHint());
    if (growsUp_) shown.moveBottom(originBottom_);
    if (shown.bottom() > screen.bottom()) shown.moveBottom(screen.bottom());
    if (shown.right() > screen.right()) shown.moveRight(screen.right());
    if (shown.top() < screen.top()) shown.moveTop(screen.top());
    if (shown.left() < screen.left()) shown.moveLeft(screen.left());
    if (shown.topLeft() != root_->pos()) root_->move(shown.topLeft());
}

}  // namespace tarnlow::lnx
