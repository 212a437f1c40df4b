#include "platform/linux/qt/QtPopUpSearch.h"

#include <cstdio>

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QWidgetAction>

#include "platform/MenuItem.h"
#include "platform/PopUpSearch.h"
#include "platform/linux/qt/QtMenuPresenter.h"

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
        default:
            break;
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
    // The submenus close: the results show in the root menu.
    for (QMenu* submenu : root_->findChildren<QMenu*>())
        if (submenu->isVisible()) submenu->hide();
    root_->setActiveAction(nullptr);
    const QList<QAction*> old = root_->actions();
    field_ = new QLineEdit(root_);
    field_->setFocusPolicy(Qt::NoFocus);
    field_->setReadOnly(true);
    field_->setFrame(true);
    field_->setFont(root_->font());
    field_->setAccessibleName(QStringLiteral("Search"));
    auto* action = new QWidgetAction(root_);
    action->setDefaultWidget(field_);
    fieldAction_ = action;
    // The field is no entry: the pointer and the arrow keys pass over it. Its text stays
    // readable all the same.
    fieldAction_->setEnabled(false);
    root_->addAction(fieldAction_);
    field_->setEnabled(true);
    field_->installEventFilter(this);
    // The menus go once the field is in: a menu emptied while it shows closes.
    for (QAction* gone : old) {
        root_->removeAction(gone);
        if (gone->parent() == root_) delete gone;
    }
    search_->takeArrivals();
    return true;
}

bool QtPopUpSearch::eventFilter(QObject* watched, QEvent* event) {
    // Should the field get the keyboard after all, its keys go where the menu's go.
    if (watched == field_ && event->type() == QEvent::KeyPress && root_) {
        if (!keyPressed(static_cast<QKeyEvent*>(event))) QCoreApplication::sendEvent(root_, event);
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void QtPopUpSearch::removeShown() {
    for (QAction* action : shown_) {
        root_->removeAction(action);
        delete action;
    }
    shown_.clear();
}

void QtPopUpSearch::showResults() {
    if (!root_ || !search_) return;
    QString activeTitle;
    if (QAction* active = root_->activeAction(); active && active != fieldAction_) activeTitle = active->text();
    field_->setText(typed_);
    const std::string typed = typed_.toStdString();
    results_ = search_->resultsFor(typed);

    root_->setUpdatesEnabled(false);
    removeShown();
    QAction* firstEnabled = nullptr;
    QAction* sameAsBefore = nullptr;
    QStringList traced;
    for (const auto& item : results_) {
        QString text = QtMenuPresenter::displayTitle(item->title());
        const QString shortcut = QtMenuPresenter::shortcutText(item->keyEquivalent(), item->keyEquivalentModifierMask());
        if (!shortcut.isEmpty()) text += QLatin1Char('\t') + shortcut;
        auto* action = new QAction(text, root_);
        action->setEnabled(item->isEnabled());
        if (item->state() != 0) {
            action->setCheckable(true);
            action->setChecked(true);
        }
        QObject::connect(action, &QAction::triggered, this, [this, item, typed] {
            if (search_) search_->chose(*item, typed);
            choose_(item);
        });
        root_->addAction(action);
        shown_.push_back(action);
        if (item->isEnabled()) {
            if (!firstEnabled) firstEnabled = action;
            if (!sameAsBefore && !activeTitle.isEmpty() && text == activeTitle) sameAsBefore = action;
        }
        traced << oneLine(QString::fromStdString(item->title())) +
                      (item->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    }
    if (results_.empty()) {
        auto* none = new QAction(QStringLiteral("No matching commands"), root_);
        none->setEnabled(false);
        root_->addAction(none);
        shown_.push_back(none);
    }
    root_->setUpdatesEnabled(true);
    // Return chooses the best result; the one under the cursor stays there as results grow.
    root_->setActiveAction(sameAsBefore ? sameAsBefore : firstEnabled);
    if (trace_) {
        std::fprintf(stderr, "tarnlow-menu: search \"%s\": %s\n", oneLine(typed_).toUtf8().constData(),
                     traced.join(QStringLiteral(" | ")).toUtf8().constData());
        std::fflush(stderr);
    }
}

void QtPopUpSearch::clear() {
    search_.reset();
    typed_.clear();
    results_.clear();
    // The menus come back in place of the field and the results, which go with them.
    shown_.clear();
    fieldAction_ = nullptr;
    field_ = nullptr;
    if (root_) refill_();
}

}  // namespace tarnlow::lnx
