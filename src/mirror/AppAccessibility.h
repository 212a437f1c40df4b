#pragma once

// The mirror: a copy of the frontmost application's menu bar as one menu.
//
// Public interface used by the controller and the tools. Main thread only, except where noted.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mirror/CacheReader.h"
#include "mirror/WatchedAccessibility.h"
#include "platform/Accessibility.h"
#include "platform/Menu.h"
#include "platform/MenuDelegate.h"
#include "platform/Workspace.h"

namespace tarnlow {

class Log;
class ProxyMenuItem;

// The result of converting one element.
struct MenuItemRecord {
    static constexpr const char* kMenuItem = "AXMenuItem";  // an item or a separator
    static constexpr const char* kMenu = "AXMenu";          // a submenu element
    static constexpr const char* kOther = "AXOther";        // skipped

    std::string type;
    // The new item for "AXMenuItem"; null ("Nothing") otherwise.
    std::shared_ptr<MenuItem> menuItem;
};

class AppAccessibility : public MenuDelegate {
public:
    static constexpr const char* kRootMenuTitle = "Wickerly";
    // Drawn as the Apple logo by the original menu font; U+F8FF in UTF-8.
    static constexpr const char* kAppleLogoTitle = "\xEF\xA3\xBF";
    static constexpr const char* kAuxiliaryMenuTitle = "Tarnlow";
    // Titled elements nested deeper than this inside one menu are not read.
    static constexpr int kMaxNestingDepth = 32;
    // The bound of every read (the accessibility interface's, named here for the mirror's users).
    static constexpr std::size_t kMaxElementsPerRead = tarnlow::kMaxElementsPerRead;
    // Windows of one application whose menus the cache keeps; the oldest window's go first.
    static constexpr std::size_t kMaxCachedWindows = 8;
    // Cached menus with more items than this are not refreshed when they open.
    static constexpr std::size_t kMaxRefreshedItems = 75;

    // Null when there is no system-wide element or no accessibility access (logged).
    static std::unique_ptr<AppAccessibility> initWithFocusedApp(Accessibility& accessibility,
                                                                Workspace& workspace, Log& log);
    ~AppAccessibility() override;

    // Rebuilds the root menu for whatever application is frontmost now.
    void update();
    // The root menu, titled "Wickerly"; the same object for the mirror's whole life.
    std::shared_ptr<Menu> menu() const;
    // The last rebuild was cut short: the application left a request unanswered.
    bool menuBarLeftIncomplete() const { return rootIncomplete_; }
    // The active application's name, read afresh.
    std::optional<std::string> focusedAppName() const;

    void setShowAppleMenu(bool on);
    void setShowApplicationMenu(bool on);
    // A change of either drops the cached menus, which were converted the old way, and reads
    // the front menu bar's menus ahead again.
    void setFoldAlternateItems(bool on);
    void setKeyEquivalents(bool on);
    // Whether a rebuild hands the top-level menus to the background reader (on by default). A
    // tool that opens every menu at once reads them itself, once.
    void setReadAhead(bool on);
    void setAuxiliaryMenu(std::shared_ptr<Menu> menu);
    void appendAuxiliaryMenuTo(Menu& menu);

    // Menu delegate of the root menu and of every placeholder submenu.
    void menuNeedsUpdate(Menu& menu) override;
    bool menuHasKeyEquivalent(Menu& menu, const KeyEvent& event) override;

    // Blocks until every menu handed to the background reader so far has been read. For tools
    // and tests that need a settled cache.
    void waitForCacheReaders();
    // Called on the background reader's thread with each top-level menu it has read whole,
    // right after reading it (what that read fetched may still serve a look below it); answers
    // false when the application stopped answering; `conversion` is conversion() as the menu's
    // read began. Any thread; none by default.
    using ReadAheadListener =
        std::function<bool(const CacheSnapshot& snapshot, const Menu& content, std::uint64_t conversion)>;
    void setReadAheadListener(ReadAheadListener listener);
    // Counts the changes of the options that shape converted items (shortcuts, folded
    // alternates): what was converted under another count shows them the old way. Any thread.
    std::uint64_t conversion() const { return conversions_.load(); }

    // --- options -------------------------------------------------------------------------
    bool showAppleMenu() const { return showAppleMenu_.load(std::memory_order_relaxed); }
    bool showApplicationMenu() const { return showApplicationMenu_.load(std::memory_order_relaxed); }
    bool foldAlternateItems() const { return foldAlternateItems_.load(std::memory_order_relaxed); }
    bool keyEquivalents() const { return keyEquivalents_.load(std::memory_order_relaxed); }
    const std::shared_ptr<Menu>& auxiliaryMenu() const { return auxiliaryMenu_; }

    // --- conversion (main thread and the cache reader) ------------------------------------
    MenuItemRecord getMenuItemForElement(const ElementRef& element);
    std::shared_ptr<ProxyMenuItem> createActionNodeWith(const ElementRef& element, MenuItem& menuItem);
    void initializeModifierLookUpTable();
    void initializeGlyphLookUpTable();
    // Null until built.
    const std::map<std::string, std::uint32_t>* modifierLookupTable() const { return _modifierLookupTable.get(); }
    const std::map<std::string, std::string>* glyphLookupTable() const { return _glyphLookupTable.get(); }

    // --- traversal (main thread and the cache reader) -------------------------------------
    ElementRef elementOfAppWithFocus();
    ElementRef getAXMenuBarFor(const ElementRef& application);
    std::optional<AXList> menuItemsIn(const ElementRef& element);
    void processAXMenuAsNSMenu(const ElementRef& element, Menu& parentMenu,
                               const std::optional<std::string>& prevDesc);
    void processSubAXMenuAsNSMenu(const ElementRef& element, Menu& parentMenu,
                                  const std::optional<std::string>& prevDesc = std::nullopt);

    const ElementRef& systemElement() const { return _systemAXUIElementRef; }
    const ElementRef& applicationElement() const { return _appAXUIElementRef; }
    const ElementRef& menuBarElement() const { return _menuAXUIElementRef; }

    // --- submenu cache --------------------------------------------------------------------
    bool menuShouldBeCached(const MenuItem& item);
    bool cacheExistsForMenu(const Menu& menu);
    // The background reader's work for one handed-over menu (runs on the reader's thread).
    // False when the application did not answer.
    bool cacheMenuForMenuItem(const CacheSnapshot& snapshot);
    // Copies the cached first level of the frontmost application's top-level menu with this
    // title (the root menu's item of that title, in the window the root was built for) into
    // the menu, without a request and without waiting for the reader; false when it is not at
    // hand.
    bool copyCachedMenu(const std::string& title, Menu& into);
    // Titles of the entries held for an application, in the order they were made (a title once
    // per window).
    std::vector<std::string> cachedTitles(const std::string& applicationName);
    // The lock that guards the cache (exposed so that tests can hold it).
    std::mutex& cacheLock() { return cacheLock_; }

    // --- clean-ups --------------------------------------------------------------------------
    void removeDuplicateMenuItems(Menu& menu);
    void removeDisabledServicesMenuItems(Menu& menu);

private:
    struct CacheEntry {
        std::string title;
        std::shared_ptr<Menu> contentMenu;
        // The process and window whose menu this is, and the top-level item it was read from:
        // it serves that item's menu in that window only, never a menu merely titled alike.
        long processIdentifier = 0;
        std::uint64_t window = 0;
        ElementRef element;
    };
    using ApplicationRecord = std::vector<CacheEntry>;

    AppAccessibility(Accessibility& accessibility, Workspace& workspace, Log& log);

    // What one read has met so far.
    struct ReadState {
        std::vector<ElementRef> path;  // the elements being read, outermost first
        std::size_t elements = 0;
        bool warned = false;
    };

    void updateRootMenu();
    void forgetConvertedMenus();
    void handOverToCacheReader(const ActiveApplication& owner);
    bool shouldCache(const std::string& title, const std::optional<std::string>& applicationName) const;

    // One traversal level. False when the element's children could not be read.
    bool traverse(const ElementRef& element, Menu& menu, const std::optional<std::string>& prevDesc,
                  ReadState& read);
    // Counts one more element of the read; false once the read has taken in all it may (the
    // first refusal is logged).
    bool takeElement(ReadState& read, const Menu& menu);
    // Fills the menu with the submenu that the element owns; false when the children of the
    // element or of its menu could not be read.
    bool readSubmenu(const ElementRef& element, Menu& menu);

    bool cacheExists(const Menu& menu, const ActiveApplication& active);
    // Lock held: the entry read from that top-level item of that process's window.
    const CacheEntry* findEntry(const std::string& applicationName, const std::string& title,
                                const ElementRef& element, long processIdentifier,
                                std::uint64_t window) const;
    // Lock held.
    void storeEntry(const CacheSnapshot& snapshot, std::shared_ptr<Menu> content);
    // Serves the menu from the cache; false when the entry is not there (any more).
    bool fillFromCache(Menu& menu, const std::string& parentTitle, const ElementRef& parentElement,
                       const ActiveApplication& active);
    void finishMenu(Menu& menu, const std::optional<std::string>& applicationName);
    void logNoAnswer(const std::string& application, const std::string& menuTitle, const std::string& outcome);

    Accessibility& accessibility_;  // what the action nodes press through
    WatchedAccessibility ax_;       // what the mirror reads through
    Workspace& workspace_;
    Log& log_;

    ElementRef _systemAXUIElementRef;
    ElementRef _appAXUIElementRef;
    ElementRef _menuAXUIElementRef;
    std::unique_ptr<const std::map<std::string, std::uint32_t>> _modifierLookupTable;
    std::unique_ptr<const std::map<std::string, std::string>> _glyphLookupTable;
    std::shared_ptr<Menu> menu_;
    // The application and window the root menu was last built for: its items and placeholders
    // act there only.
    std::optional<ActiveApplication> rootOwner_;
    bool rootIncomplete_ = false;

    // Written by the main thread, read by conversions on any thread.
    std::atomic<bool> showAppleMenu_{false};
    std::atomic<bool> showApplicationMenu_{false};
    std::atomic<bool> foldAlternateItems_{false};
    std::atomic<bool> keyEquivalents_{false};
    bool readAhead_ = true;  // main thread only
    std::shared_ptr<Menu> auxiliaryMenu_;

    // Guarded by cacheLock_, which guards the cache and nothing else: it is never held while
    // another application is asked anything.
    std::mutex cacheLock_;
    std::unique_ptr<std::map<std::string, ApplicationRecord>> cache_;
    // Counts the changes of the conversion options: a read begun before one is not stored.
    std::atomic<std::uint64_t> conversions_{0};

    std::mutex listenerLock_;
    std::shared_ptr<const ReadAheadListener> readAheadListener_;

    // Last member: stopped and joined first when the mirror goes.
    CacheReader reader_;
};

}  // namespace tarnlow
