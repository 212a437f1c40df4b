#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QKeyEvent;
class QLineEdit;
class QMenu;
class QWidgetAction;

namespace tarnlow {
class Menu;
class MenuItem;
class PopUpSearch;
class PopUpSearchProvider;
}  // namespace tarnlow

namespace tarnlow::lnx {

class QtSearchResults;

// Type to search in an open pop-up. A printable key typed in the root menu or any of its
// submenus closes the submenus and shows, at the top of the root menu, a field with the typed
// text and below it the matching commands instead of the menus, scrolling where they do not
// fit. Up and Down, Page Up and Page Down, Home and End move, Return or a click chooses,
// Backspace edits, Escape shows the menus again (a second Escape closes). When
// the provider gives no search (the setting is off), keys do what they did before.
class QtPopUpSearch : public QObject {
public:
    QtPopUpSearch(PopUpSearchProvider& provider, QMenu* root, std::shared_ptr<Menu> model,
                  std::function<void()> refill, std::function<void(std::shared_ptr<MenuItem>)> choose,
                  bool trace);
    ~QtPopUpSearch() override;

    // A key pressed in one of the pop-up's menus; true when the search took it.
    bool keyPressed(QKeyEvent* event);
    bool isSearching() const { return search_ != nullptr; }
    const QString& typedText() const { return typed_; }

    // How paths are joined in the desktop's reading direction.
    static std::string pathSeparator();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool begin();
    void showResults();
    void clear();
    // Moves the root menu back to where it showed, as far as the screen lets it, at this left.
    void placeAt(int left);

    PopUpSearchProvider& provider_;
    QPointer<QMenu> root_;
    // Where the menus showed: the results stay as near to it as the screen lets them.
    QPoint origin_;
    int originBottom_ = 0;
    bool growsUp_ = false;
    bool anchored_ = false;
    std::shared_ptr<Menu> model_;
    std::function<void()> refill_;
    std::function<void(std::shared_ptr<MenuItem>)> choose_;
    bool trace_;

    std::unique_ptr<PopUpSearch> search_;
    QString typed_;
    // Owned by the root menu while the search shows.
    QLineEdit* field_ = nullptr;
    QtSearchResults* results_ = nullptr;
    QWidgetAction* resultsAction_ = nullptr;
};

}  // namespace tarnlow::lnx
