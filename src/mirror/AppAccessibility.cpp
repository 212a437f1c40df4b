/*
 * Reads the menu bar of the focused application through the accessibility interface and rebuilds
 * it as native menus whose items keep the element they came from. updateRootMenu fills the top
 * level and hangs an empty placeholder under its entries; menuNeedsUpdate fills a placeholder when
 * it is about to open, from the cache or by a live read. After a rebuild the top-level entries go
 * to a reader on another thread, which fills the cache through cacheMenuForMenuItem. The cache is
 * touched only under cacheLock_, and conversions_ counts option changes so that items converted
 * the old way are not stored.
 */
#include "mirror/AppAccessibility.h"

#include <algorithm>

#include "mirror/ProxyMenuItem.h"
#include "platform/AccessibilityHelpers.h"
#include "platform/Log.h"
#include "platform/Text.h"
#include "platform/Workspace.h"

namespace tarnlow {

namespace {

// Changes ASCII letters only, so the bytes of a multi-byte UTF-8 character pass through untouched.
std::string lowerCase(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// One code point in UTF-8, not a control character.
bool isOneCharacter(const std::string& s) {
    if (s.empty()) return false;
    const auto c0 = static_cast<unsigned char>(s[0]);
    if (c0 < 0x80) return s.size() == 1 && c0 > 0x20 && c0 != 0x7F;
    // The lead byte tells how long the character must be: "é" is C3 A9, so 0xC3 asks for 2 bytes
    // and the size matches. A string that starts with a continuation byte (0x80 to 0xBF) gets
    // length 0 and is refused.
    const std::size_t length = c0 >= 0xF0 ? 4 : c0 >= 0xE0 ? 3 : c0 >= 0xC0 ? 2 : 0;
    return length > 0 && s.size() == length;
}

bool startsWith(const std::optional<std::string>& s, const std::string& prefix) {
    return s && s->compare(0, prefix.size(), prefix) == 0;
}

// The pointer reaches into the item's node, so use it only while the item keeps that target. It is
// null for an item whose target is no ProxyMenuItem, and the element behind it may still be empty.
const ElementRef* nodeElement(const MenuItem& item) {
    auto node = std::dynamic_pointer_cast<ProxyMenuItem>(item.target());
    return node ? &node->itemAXUIElementRef() : nullptr;
}

// A mark of any text but the empty one checks the item; any mark at all makes it a toggle.
bool markChecks(const AXValue& mark) {
    const std::string* text = mark.get<std::string>();
    return !mark.isNothing() && !(text && text->empty());
}

// The application as the log names it: by its name, where it has one.
std::string applicationInLog(const std::string& name) { return name.empty() ? "The application" : name; }

// Two absent applications count as the same, so an empty desktop that stays empty is no switch.
// Process 40 going from window 1 to window 2 is one, although the application has not changed.
bool sameWindow(const std::optional<ActiveApplication>& a, const std::optional<ActiveApplication>& b) {
    if (!a || !b) return !a && !b;
    return a->processIdentifier == b->processIdentifier && a->window == b->window;
}

}  // namespace

// --- creation ---------------------------------------------------------------------------------

AppAccessibility::AppAccessibility(Accessibility& accessibility, Workspace& workspace, Log& log)
    : accessibility_(accessibility),
      ax_(accessibility),
      workspace_(workspace),
      log_(log),
      reader_([this](const CacheSnapshot& snapshot) { return cacheMenuForMenuItem(snapshot); }) {}

// Returns null without accessibility access; finding no focused application is not a failure. The
// menu of a new mirror is empty until update() runs.
std::unique_ptr<AppAccessibility> AppAccessibility::initWithFocusedApp(Accessibility& accessibility,
                                                                       Workspace& workspace, Log& log) {
    std::unique_ptr<AppAccessibility> mirror(new AppAccessibility(accessibility, workspace, log));
    mirror->_systemAXUIElementRef = accessibility.createSystemWide();
    // Only a missing or switched-off accessibility bus stops the mirror: a desktop with no
    // window in front, or one whose window offers no menus, is the usual state at login.
    const bool access = mirror->_systemAXUIElementRef &&
                        (accessibility.apiEnabled() || accessibility.isProcessTrusted());
    if (access) mirror->_appAXUIElementRef = mirror->elementOfAppWithFocus();
    if (!access) {
        log.error("Failed to create Accessibility object.");
        return nullptr;
    }
    log.log("Successfully created Accessibility object.");
    mirror->menu_ = Menu::create(kRootMenuTitle);
    // Both tables must be ready before the first conversion, because getMenuItemForElement looks
    // into them without testing the pointers.
    mirror->initializeModifierLookUpTable();
    mirror->initializeGlyphLookUpTable();
    mirror->menu_->setDelegate(mirror.get());
    mirror->showApplicationMenu_ = true;
    return mirror;
}

AppAccessibility::~AppAccessibility() {
    // The reader goes first: its callback uses the cache, the tables and the log of this object,
    // so it must not run while they are torn down.
    reader_.stop();
    // Holders of the root menu keep an empty menu that asks nobody.
    if (menu_) {
        menu_->setDelegate(nullptr);
        menu_->removeAllItems();
    }
}

std::shared_ptr<Menu> AppAccessibility::menu() const { return menu_; }

std::optional<std::string> AppAccessibility::focusedAppName() const {
    auto active = workspace_.activeApplication();
    if (!active) return std::nullopt;
    return active->name;
}

void AppAccessibility::setShowAppleMenu(bool on) { showAppleMenu_ = on; }
void AppAccessibility::setShowApplicationMenu(bool on) { showApplicationMenu_ = on; }
void AppAccessibility::setFoldAlternateItems(bool on) {
    // exchange gives back the old value, so setting the option to what it already is keeps the
    // cache. The option changes before forgetConvertedMenus raises the count, so a read that
    // starts with the new count already converts the new way.
    if (foldAlternateItems_.exchange(on) != on) forgetConvertedMenus();
}
void AppAccessibility::setKeyEquivalents(bool on) {
    if (keyEquivalents_.exchange(on) != on) forgetConvertedMenus();
}

void AppAccessibility::forgetConvertedMenus() {
    {
        // Dropping the cache and raising the count happen under one lock, the same one under which
        // the reader compares counts before storing. A read begun at count 4 finds 5 after the
        // change and its result is thrown away.
        std::lock_guard lock(cacheLock_);
        cache_.reset();
        ++conversions_;
    }
    // What the reader had read ahead for the menu bar in front is read again the new way.
    auto active = workspace_.activeApplication();
    // Only a root menu that was read completely, and whose window is still in front, is handed
    // over again. Otherwise its elements would be filed under a window they do not belong to, or
    // an application that is not answering would be asked once more.
    if (readAhead_ && showApplicationMenu() && !rootIncomplete_ && menu_ && menu_->numberOfItems() > 0 &&
        active && sameWindow(active, rootOwner_))
        handOverToCacheReader(*active);
}
void AppAccessibility::setReadAhead(bool on) { readAhead_ = on; }
void AppAccessibility::setAuxiliaryMenu(std::shared_ptr<Menu> menu) { auxiliaryMenu_ = std::move(menu); }

// --- conversion -------------------------------------------------------------------------------

void AppAccessibility::initializeModifierLookUpTable() {
    if (_modifierLookupTable) return;
    using namespace modifier;
    // The keys are sums: 1 adds Shift, 2 Option, 4 Control, and 8 takes Command away. So "13" (8 +
    // 4 + 1) is Shift and Control without Command. "0" has no entry, and an item with a value not
    // listed keeps the mask it was created with.
    _modifierLookupTable = std::make_unique<const std::map<std::string, std::uint32_t>>(
        std::map<std::string, std::uint32_t>{
            {"1", kShift | kCommand},
            {"2", kOption | kCommand},
            {"3", kShift | kOption | kCommand},
            {"4", kControl | kCommand},
            {"6", kControl | kOption | kCommand},
            {"8", 0},
            {"9", kShift},
            {"10", kOption},
            {"11", kShift | kOption},
            {"12", kControl},
            // The combinations a Linux desktop also uses (Super is Control here).
            {"5", kShift | kControl | kCommand},
            {"7", kShift | kOption | kControl | kCommand},
            {"13", kShift | kControl},
            {"14", kOption | kControl},
            {"15", kShift | kOption | kControl},
        });
}

void AppAccessibility::initializeGlyphLookUpTable() {
    if (_glyphLookupTable) return;
    // Maps the glyph code, as text, to the character a native menu item takes as its key
    // equivalent. Arrows and function keys use the private range from 0xF700 on.
    std::map<std::string, std::string> table{
        {"11", utf8(0x000D)},  {"16", utf8(0xF701)},  {"23", utf8(0x0008)},  {"24", utf8(0xF702)},
        {"25", utf8(0xF700)},  {"26", utf8(0xF703)},  {"27", utf8(0x001B)},  {"32", utf8(0x0020)},
        {"98", utf8(0xF72C)},  {"100", utf8(0xF702)}, {"101", utf8(0xF703)}, {"102", utf8(0xF729)},
        {"104", utf8(0xF700)}, {"105", utf8(0xF72B)}, {"106", utf8(0xF701)}, {"107", utf8(0xF72D)},
        {"140", utf8(0x23CF)},
    };
    // F1 to F13.
    for (int code = 111; code <= 123; ++code)
        table[std::to_string(code)] = utf8(static_cast<char32_t>(0xF704 + (code - 111)));
    // Keys of a Linux keyboard: forward Delete, Clear, Help, F14 to F19 in the native
    // numbering; the keys it lacks (Insert, Print, F20 and up) as 0x1000 plus their offset in
    // the function-key range.
    table["10"] = utf8(0xF728);
    table["28"] = utf8(0xF739);
    table["103"] = utf8(0xF746);
    table["124"] = utf8(0xF711);
    table["125"] = utf8(0xF712);
    // Goes on where "125" stops: "145" becomes 0xF713 + 2 = 0xF715, which is F18.
    for (int code = 143; code <= 146; ++code)
        table[std::to_string(code)] = utf8(static_cast<char32_t>(0xF713 + (code - 143)));
    // The key is the sum written in decimal: offset 4 gives "4100" and the character 0xF704, the
    // same one that "111" gives.
    for (int offset = 0; offset < 0x50; ++offset)
        table[std::to_string(0x1000 + offset)] = utf8(static_cast<char32_t>(0xF700 + offset));
    _glyphLookupTable = std::make_unique<const std::map<std::string, std::string>>(std::move(table));
}

// The node is the way back from a menu item to the application's element; nodeElement reads it for
// submenus, refreshes and cache look-ups.
std::shared_ptr<ProxyMenuItem> AppAccessibility::createActionNodeWith(const ElementRef& element, MenuItem&) {
    auto node = std::make_shared<ProxyMenuItem>(accessibility_);
    node->setItemAXUIElementRef(element);
    return node;
}

// Sorts an element into an entry (with its new item), a menu (without one) or something to skip. A
// skipped element is also the answer when the application falls silent, so callers cannot tell the
// two apart from the record alone.
MenuItemRecord AppAccessibility::getMenuItemForElement(const ElementRef& element) {
    if (!element) return {MenuItemRecord::kOther, nullptr};
    // No text: the application could not be asked; the element is left out.
    const auto described = describeValue(ax_, AXValue(element));
    if (!described) return {MenuItemRecord::kOther, nullptr};
    const std::string& text = *described;
    // The description serves as kind and title at once: a role name marks a menu or an element to
    // skip, empty text or "-" a separator, and anything else is the title of the entry.
    if (text == ax::kRoleMenu) return {MenuItemRecord::kMenu, nullptr};
    if (text == ax::kRoleMenuItem || text == ax::kRoleTextField) return {MenuItemRecord::kOther, nullptr};
    // An application that stopped answering: the element is left out rather than shown with
    // made-up values.
    if (WatchedAccessibility::abandoned()) return {MenuItemRecord::kOther, nullptr};
    if (text.empty() || text == "-") return {MenuItemRecord::kMenuItem, MenuItem::separatorItem()};

    const AXValue enabled = readAttribute(ax_, element, ax::kEnabled);
    const AXValue mark = readAttribute(ax_, element, ax::kMenuItemMarkChar);
    const auto modifiers = describeValue(ax_, readAttribute(ax_, element, ax::kMenuItemCmdModifiers));
    const AXValue commandChar = readAttribute(ax_, element, ax::kMenuItemCmdChar);
    const auto primary = describeValue(ax_, readAttribute(ax_, element, ax::kMenuItemPrimaryUIElement));
    // The access key is read with the names fetched for the glyph: no request of its own where
    // the element has none.
    const auto glyphAndKey = readAttributes(ax_, element, {ax::kMenuItemCmdGlyph, ax::kMenuItemAccessKey});
    const auto glyph = describeValue(ax_, glyphAndKey[0]);
    const auto accessKey = describeValue(ax_, glyphAndKey[1]);
    // Checked again because any of the requests above may have been the one left unanswered. Going
    // on would show an entry as disabled or unmarked merely because its values never came.
    if (WatchedAccessibility::abandoned()) return {MenuItemRecord::kOther, nullptr};

    auto item = MenuItem::create(text, {}, {});
    item->setState(markChecks(mark) ? 1 : 0);
    item->setToggle(!mark.isNothing());
    // Anything but a clear yes, a failed read included, leaves the entry disabled.
    const AXBoolean* isEnabled = enabled.get<AXBoolean>();
    item->setEnabled(isEnabled && *isEnabled == AXBoolean::True);
    if (keyEquivalents()) {
        if (!commandChar.isNothing())
            item->setKeyEquivalent(lowerCase(describeValue(ax_, commandChar).value_or(std::string())));
        // Comes after the character on purpose of order: a known glyph replaces it. With the
        // character "x" and the glyph "27" the item ends up with U+001B. An unknown glyph leaves
        // the character in place.
        if (glyph)
            if (auto it = _glyphLookupTable->find(*glyph); it != _glyphLookupTable->end())
                item->setKeyEquivalent(it->second);
    }
    if (modifiers)
        if (auto it = _modifierLookupTable->find(*modifiers); it != _modifierLookupTable->end())
            item->setKeyEquivalentModifierMask(it->second);
    // An entry is an alternate when its primary element has another description: "Close All" with
    // the primary "Close" is one, an entry that is its own primary is not. Without folding both
    // are shown as ordinary entries.
    item->setAlternate(primary && *primary != text && foldAlternateItems());
    // One character, the application's access key for the entry.
    if (accessKey && isOneCharacter(*accessKey)) item->setAccessKey(lowerCase(*accessKey));

    // The target carries the element, the action makes the item clickable. traverse clears the
    // action again when the entry turns out to have a submenu, but leaves the target.
    item->setTarget(createActionNodeWith(element, *item));
    item->setAction(ProxyMenuItem::kClickMenuItem);
    return {MenuItemRecord::kMenuItem, item};
}

// --- traversal --------------------------------------------------------------------------------

ElementRef AppAccessibility::elementOfAppWithFocus() {
    if (!_systemAXUIElementRef) return {};
    AXResult result = ax_.copyAttributeValue(_systemAXUIElementRef, ax::kFocusedApplication);
    // A failed request and a value of another type both end as the empty element, so callers need
    // to test for that alone.
    const ElementRef* app = result.ok() ? result.value.get<ElementRef>() : nullptr;
    return app ? *app : ElementRef();
}

ElementRef AppAccessibility::getAXMenuBarFor(const ElementRef& application) {
    if (!application) return {};
    AXResult result = ax_.copyAttributeValue(application, ax::kMenuBar);
    const ElementRef* bar = result.ok() ? result.value.get<ElementRef>() : nullptr;
    return bar ? *bar : ElementRef();
}

// No value means the children could not be read; an empty list means there are none. traverse and
// readSubmenu rest their result on this difference, so the two must not be merged.
std::optional<AXList> AppAccessibility::menuItemsIn(const ElementRef& element) {
    if (!element) return std::nullopt;
    AXResult result = ax_.copyAttributeValue(element, ax::kChildren);
    if (!result.ok()) return std::nullopt;
    if (const AXList* list = result.value.get<AXList>()) return *list;
    return std::nullopt;
}

void AppAccessibility::processAXMenuAsNSMenu(const ElementRef& element, Menu& parentMenu,
                                             const std::optional<std::string>& prevDesc) {
    ReadState read;
    // The starting element opens the path, so a descendant that leads back to it is recognised as
    // a cycle.
    read.path.push_back(element);
    (void)traverse(element, parentMenu, prevDesc, read);
}

// Walks depth first and puts every entry into the same menu, while the path in read records the
// nesting. For a menu bar, "File" is added first; inside it the walk meets its menu element, and
// with "File" as prevDesc it finds that entry and hangs a placeholder under it. The contents of a
// menu element met this way are not read here.
bool AppAccessibility::traverse(const ElementRef& element, Menu& menu,
                                const std::optional<std::string>& prevDesc, ReadState& read) {
    auto children = menuItemsIn(element);
    // False only when this element's own children could not be read. A walk cut short further down
    // still returns true, so a caller that needs completeness also has to look at the counts of
    // its watch.
    if (!children) return false;
    std::vector<ElementRef>& path = read.path;
    for (const AXValue& value : *children) {
        if (WatchedAccessibility::abandoned()) break;
        const ElementRef* child = value.get<ElementRef>();
        if (!child || !*child) continue;
        // The count lives in read and runs on through the recursion, so the limit holds for the
        // whole read and not for each level.
        if (!takeElement(read, menu)) break;
        MenuItemRecord record = getMenuItemForElement(*child);
        if (record.type == MenuItemRecord::kMenuItem) {
            const std::string title = record.menuItem->title();
            // The entry must be in the menu before its insides are walked, since the placeholder's
            // owner is looked up there by title.
            menu.addItem(record.menuItem);
            // A child met again on the path would be read without end, and a chain of titled
            // elements thousands deep would exhaust the stack: such items are kept, their
            // insides are not read.
            const bool cycle = std::find(path.begin(), path.end(), *child) != path.end();
            if (cycle || static_cast<int>(path.size()) > kMaxNestingDepth) {
                // The flag belongs to the read, so a malformed menu logs one line however many
                // entries are affected.
                if (!read.warned) {
                    read.warned = true;
                    log_.log(cycle ? "Menu item \"" + title + "\" contains itself; it is read only once."
                                   : "Menu item \"" + title + "\" lies more than " +
                                         std::to_string(kMaxNestingDepth) +
                                         " levels deep; its items are left out.");
                }
                continue;
            }
            // The path holds ancestors only and is popped on the way back, so an element that
            // appears in two separate branches is no cycle.
            path.push_back(*child);
            (void)traverse(*child, menu, title, read);
            path.pop_back();
        } else if (record.type == MenuItemRecord::kMenu) {
            auto placeholder = Menu::create(prevDesc.value_or(std::string()));
            // As the placeholder's delegate, the mirror is asked through menuNeedsUpdate to fill
            // it when it opens.
            placeholder->setDelegate(this);
            // The enabled states come from the application and must not be worked out anew by the
            // menu itself.
            placeholder->setAutoenablesItems(false);
            // Without a preceding title there is no entry to hang the menu under. readSubmenu
            // starts its walk this way, so a menu lying directly inside a menu is skipped.
            if (!prevDesc) continue;
            if (auto owner = menu.itemWithTitle(*prevDesc)) {
                // An entry with a submenu opens instead of being clicked. Its target stays,
                // because menuNeedsUpdate takes from it the element to read.
                owner->setAction({});
                owner->setSubmenu(placeholder);
            }
        }
    }
    return true;
}

bool AppAccessibility::takeElement(ReadState& read, const Menu& menu) {
    // Logs once per read: at the limit itself the line is written and the count moves one past it,
    // and from then on the next test returns before counting. The elements up to the limit are all
    // accepted.
    if (read.elements == kMaxElementsPerRead)
        log_.log("The menu \"" + menu.title() + "\" holds more than " + std::to_string(kMaxElementsPerRead) +
                 " elements; the rest are left out.");
    if (read.elements > kMaxElementsPerRead) return false;
    return ++read.elements <= kMaxElementsPerRead;
}

void AppAccessibility::processSubAXMenuAsNSMenu(const ElementRef& element, Menu& parentMenu,
                                                const std::optional<std::string>&) {
    readSubmenu(element, parentMenu);
}

// Looks for the menu elements directly below an entry and adds what they hold to the given menu:
// from the element of "File" through its menu to "New" and "Open". An empty element, unreadable
// children or an unreadable menu make the result false; what was read until then stays in the
// menu.
bool AppAccessibility::readSubmenu(const ElementRef& element, Menu& menu) {
    auto children = menuItemsIn(element);
    if (!children) return false;
    bool complete = true;
    ReadState read;
    for (const AXValue& value : *children) {
        if (WatchedAccessibility::abandoned()) break;
        const ElementRef* child = value.get<ElementRef>();
        if (!child || !*child) continue;
        // Each child asked for its role counts too: a menu of a million children that are no
        // menus would otherwise be asked without end.
        if (!takeElement(read, menu)) break;
        AXValue role = readAttribute(ax_, *child, ax::kRole);
        const std::string* text = role.get<std::string>();
        if (!text || *text != ax::kRoleMenu) continue;
        // Each menu starts a fresh path, but the element count and the warning flag run on across
        // all of them.
        read.path = {element, *child};
        if (!traverse(*child, menu, std::nullopt, read)) complete = false;
    }
    return complete;
}

// --- root menu --------------------------------------------------------------------------------

void AppAccessibility::update() { updateRootMenu(); }

void AppAccessibility::updateRootMenu() {
    menu_->removeAllItems();
    // Noted before the first request, so that a switch during the read shows up as a difference in
    // the comparison at the end.
    rootOwner_ = workspace_.activeApplication();
    // Cleared first: if no focused application is found now, the bar of the last one must not be
    // taken for the current one.
    _menuAXUIElementRef = ElementRef();
    bool answered = true;
    {
        // One read: the first request left unanswered ends it.
        WatchedAccessibility::Scope watch;
        _appAXUIElementRef = elementOfAppWithFocus();
        if (_appAXUIElementRef) _menuAXUIElementRef = getAXMenuBarFor(_appAXUIElementRef);
        if (_menuAXUIElementRef) processAXMenuAsNSMenu(_menuAXUIElementRef, *menu_, std::nullopt);
        answered = watch.unanswered() == 0;
        if (!answered)
            log_.log(applicationInLog(rootOwner_ ? rootOwner_->name : std::string()) +
                     " did not answer in time; its menu bar is left incomplete.");
    }
    // Kept for forgetConvertedMenus, which hands nothing to the reader from a bar that was cut
    // short.
    rootIncomplete_ = !answered;
    if (!_menuAXUIElementRef) return;

    if (!showApplicationMenu()) {
        // Runs from the last entry to the first, so a removal does not shift those still to be
        // looked at. With three entries i takes 2, 1 and 0; the test before the decrement ends the
        // loop without going below zero.
        for (std::size_t i = menu_->numberOfItems(); i-- > 0;)
            if (menu_->itemAt(i)->title() != "Apple") menu_->removeItemAt(i);
    }
    // Has to come before the hand-over: the reader files each menu under the title its entry bears
    // then, which for Apple is the logo, and a hidden Apple menu is not read ahead at all.
    if (auto apple = menu_->itemWithTitle("Apple")) {
        if (showAppleMenu()) apple->setTitle(kAppleLogoTitle);
        else menu_->removeItem(apple);
    }
    if (showApplicationMenu()) {
        // Another window came to the front during the read: the menu bar read may be either
        // window's, so nothing of it is cached; the switch brings a rebuild of its own.
        // Nor is an application that has just left a request unanswered asked again at once.
        auto active = workspace_.activeApplication();
        if (readAhead_ && answered && active && sameWindow(active, rootOwner_)) handOverToCacheReader(*active);
    }
}

void AppAccessibility::appendAuxiliaryMenuTo(Menu& menu) {
    if (!auxiliaryMenu_) return;
    // The auxiliary menu may still hang under the entry made for an earlier pop-up. That entry is
    // removed before a new one takes the menu over, or it would be listed twice.
    if (auto holder = auxiliaryMenu_->supermenu()) {
        if (auto old = holder->itemWithTitle(kAuxiliaryMenuTitle)) {
            holder->removeItem(old);
            // The separator that stood before it; never a real item.
            if (menu.numberOfItems() > 0 && menu.itemAt(menu.numberOfItems() - 1)->isSeparatorItem())
                menu.removeItemAt(menu.numberOfItems() - 1);
        }
    }
    auto item = MenuItem::create(auxiliaryMenu_->title(), {}, {});
    item->setSubmenu(auxiliaryMenu_);
    menu.addItem(item);
    // The separator takes the place of the entry just added and pushes it down: in a menu of five,
    // the entry lands at index 5, the separator goes in at 5 and the entry moves to 6.
    menu.insertItem(MenuItem::separatorItem(), *menu.indexOfItem(*item));
}

// --- lazy filling -----------------------------------------------------------------------------

bool AppAccessibility::menuHasKeyEquivalent(Menu&, const KeyEvent&) { return true; }

// The root menu is only brought up to date here, and rebuilt if its window is no longer in front.
// A submenu is filled afresh each time: from the cache where it has an entry for this window and
// element, otherwise by a live read.
void AppAccessibility::menuNeedsUpdate(Menu& menu) {
    if (&menu == menu_.get()) {
        // Built for a window no longer in front (its switch has not been handled yet): its
        // entries would act there.
        if (!sameWindow(rootOwner_, workspace_.activeApplication())) updateRootMenu();
        if (!showAppleMenu())
            if (auto apple = menu.itemWithTitle("Apple")) menu.removeItem(apple);
        appendAuxiliaryMenuTo(menu);
        finishMenu(menu, focusedAppName());
        return;
    }

    auto parent = menu.parentItem();
    // An owner that is no longer in a menu counts as none. The element then stays empty, nothing
    // can be read, and the menu opens without entries.
    if (parent && !parent->menu()) parent.reset();
    ElementRef element;
    if (parent)
        if (const ElementRef* e = nodeElement(*parent)) element = *e;

    WatchedAccessibility::Scope watch;
    auto active = workspace_.activeApplication();
    if (parent && active && cacheExists(menu, *active)) {
        menu.removeAllItems();
        // The lock was released after cacheExists, so the reader may have replaced or dropped the
        // entry since. fillFromCache searches again, and if it finds nothing the live read below
        // takes over.
        if (fillFromCache(menu, parent->title(), element, *active)) {
            removeDuplicateMenuItems(menu);
            if (watch.unanswered() > 0) logNoAnswer(active->name, menu.title(), "shown as cached");
            return;
        }
    }

    menu.removeAllItems();
    readSubmenu(element, menu);
    removeDuplicateMenuItems(menu);
    finishMenu(menu, active ? std::optional<std::string>(active->name) : std::nullopt);
    if (watch.unanswered() > 0) logNoAnswer(active ? active->name : std::string(), menu.title(), "left incomplete");
}

void AppAccessibility::logNoAnswer(const std::string& application, const std::string& menuTitle,
                                   const std::string& outcome) {
    log_.log(applicationInLog(application) + " did not answer in time; the menu \"" + menuTitle + "\" is " +
             outcome + ".");
}

void AppAccessibility::finishMenu(Menu& menu, const std::optional<std::string>& applicationName) {
    if (applicationName && *applicationName == "Finder") removeDuplicateMenuItems(menu);
    if (menu.title() == "Services") removeDisabledServicesMenuItems(menu);
}

bool AppAccessibility::fillFromCache(Menu& menu, const std::string& parentTitle, const ElementRef& parentElement,
                                     const ActiveApplication& active) {
    // Entries and elements are copied under the lock and the application is asked only after it is
    // released, so a slow answer does not keep the reader out of the cache. Copies are needed
    // because the stored items remain in the cached menu.
    std::vector<std::pair<std::shared_ptr<MenuItem>, ElementRef>> copies;
    {
        std::lock_guard lock(cacheLock_);
        const CacheEntry* entry =
            findEntry(active.name, parentTitle, parentElement, active.processIdentifier, active.window);
        if (!entry) return false;
        copies.reserve(entry->contentMenu->numberOfItems());
        for (const auto& item : entry->contentMenu->items()) {
            const ElementRef* e = nodeElement(*item);
            copies.emplace_back(item->copy(), e ? *e : ElementRef());
        }
    }
    // A refresh costs up to two requests per entry, so a menu with more than kMaxRefreshedItems
    // entries is shown with the states it had when it was cached.
    const bool refresh = copies.size() <= kMaxRefreshedItems;
    for (auto& [copy, element] : copies) {
        if (refresh) {
            AXValue enabled, mark;
            if (element) {
                if (AXResult r = ax_.copyAttributeValue(element, ax::kEnabled); r.ok()) enabled = r.value;
                if (AXResult r = ax_.copyAttributeValue(element, ax::kMenuItemMarkChar); r.ok()) mark = r.value;
            }
            // Without an answer the cached enabled state stays. The check mark is set either way,
            // since an entry without a mark is simply unchecked.
            if (const AXBoolean* b = enabled.get<AXBoolean>()) copy->setEnabled(*b == AXBoolean::True);
            copy->setState(markChecks(mark) ? 1 : 0);
        }
        menu.addItem(copy);
    }
    return true;
}

// Compares neighbours only. On a removal the index stays put, so "A", "A", "A", "B" shrinks to
// "A", "B", while "A", "B", "A" keeps all three. The Window menu is left alone, as entries of
// equal title there can be different windows.
void AppAccessibility::removeDuplicateMenuItems(Menu& menu) {
    if (menu.title() == "Window") return;
    std::size_t i = 1;
    while (i < menu.numberOfItems()) {
        if (menu.itemAt(i)->title() == menu.itemAt(i - 1)->title()) menu.removeItemAt(i);
        else ++i;
    }
}

void AppAccessibility::removeDisabledServicesMenuItems(Menu& menu) {
    // A copy of the list, because entries are removed from the menu while it is walked.
    const std::vector<std::shared_ptr<MenuItem>> items = menu.items();
    for (const auto& item : items) {
        const ElementRef* element = nodeElement(*item);
        if (!element || !*element) continue;  // nothing to measure: kept
        AXResult result = ax_.copyAttributeValue(*element, ax::kSize);
        const Size* size = result.ok() ? result.value.get<Size>() : nullptr;
        // Only a size that was really read and has no width removes the entry; when the request
        // fails it stays.
        if (size && size->width == 0) menu.removeItem(item);
    }
}

// --- submenu cache ----------------------------------------------------------------------------

bool AppAccessibility::shouldCache(const std::string& title,
                                   const std::optional<std::string>& app) const {
    static const char* const neverCached[] = {
        "IBM Lotus Symphony", "Microsoft Word", "Microsoft Excel", "iPhoto",     "Photoshop",
        "Audacity",           "OfficeTime",     "Avid Media Composer", "Bookends", "Parallels Desktop",
        "Safari",             "Xcode",          "Firefox",        "Camino",     "Thunderbird",
    };
    // The title rules apply to every application, and to a menu without a known one. The
    // comparisons with app are false when it is absent, so then only the title decides.
    if (title.empty()) return false;
    if (title == "Window") return false;
    if (app == "Finder" && title == "Edit") return false;
    if (title == "Recent Items" || title == "Open Recent" || title == "History" || title == "Bookmarks")
        return false;
    if (app == "Mail") return false;
    if (startsWith(app, "Papers ")) return false;
    // These names must match in full, whereas the startsWith tests also accept names that go on
    // after the prefix.
    if (app)
        for (const char* name : neverCached)
            if (*app == name) return false;
    if (startsWith(app, "FileMaker")) return false;
    return true;
}

bool AppAccessibility::menuShouldBeCached(const MenuItem& item) {
    return shouldCache(item.title(), focusedAppName());
}

void AppAccessibility::handOverToCacheReader(const ActiveApplication& owner) {
    for (const auto& item : menu_->items()) {
        if (!shouldCache(item->title(), owner.name)) continue;
        const ElementRef* element = nodeElement(*item);
        // The snapshot carries its owner along, because another window may be in front by the time
        // the reader gets to it.
        reader_.handOver({owner.name, item->title(), element ? *element : ElementRef(), owner.processIdentifier,
                          owner.window});
    }
}

// Runs on the reader's thread. The result tells whether the application answered, not whether
// something was stored: true also comes back for a menu already cached and for one that failed
// without a request being left unanswered.
bool AppAccessibility::cacheMenuForMenuItem(const CacheSnapshot& snapshot) {
    std::uint64_t conversions = 0;
    {
        std::lock_guard lock(cacheLock_);
        if (findEntry(snapshot.applicationName, snapshot.title, snapshot.element, snapshot.processIdentifier,
                      snapshot.window))
            return true;
        // Taken under the lock and before the read, so an option change at any later moment makes
        // the two counts differ at the end.
        conversions = conversions_.load();
    }
    // Read without the lock: an application that stops answering holds up this thread only,
    // never the main thread's look into the cache.
    auto content = Menu::create(snapshot.title);
    WatchedAccessibility::Scope watch;
    const bool complete = readSubmenu(snapshot.element, *content);
    // A menu that could not be read is not stored: it is read live, and again at the next
    // rebuild, instead of opening empty for the rest of the run.
    if (!complete || watch.lost() > 0) {
        if (watch.unanswered() == 0) return true;
        logNoAnswer(snapshot.applicationName, snapshot.title, "read again later");
        return false;
    }
    std::shared_ptr<const ReadAheadListener> listener;
    {
        std::lock_guard lock(listenerLock_);
        // Sharing the listener lets it run without the lock held and keeps it alive even if
        // setReadAheadListener replaces it meanwhile.
        listener = readAheadListener_;
    }
    // Must come before the store, which moves the content into the cache. If the listener reports
    // no answer, the menu itself was still read whole and is stored all the same.
    const bool answered = !listener || (*listener)(snapshot, *content, conversions);
    {
        std::lock_guard lock(cacheLock_);
        // Options changed during the read: its items show the old ones, and a new read is queued.
        if (conversions == conversions_) storeEntry(snapshot, std::move(content));
    }
    if (!answered) logNoAnswer(snapshot.applicationName, snapshot.title, "read ahead without its submenus");
    return answered;
}

void AppAccessibility::setReadAheadListener(ReadAheadListener listener) {
    // An empty function is kept as a null pointer, so the reader has only the pointer to test
    // before it calls.
    auto held = listener ? std::make_shared<const ReadAheadListener>(std::move(listener)) : nullptr;
    std::lock_guard lock(listenerLock_);
    readAheadListener_ = std::move(held);
}

// The caller holds cacheLock_.
void AppAccessibility::storeEntry(const CacheSnapshot& snapshot, std::shared_ptr<Menu> content) {
    if (!cache_) cache_ = std::make_unique<std::map<std::string, ApplicationRecord>>();
    ApplicationRecord& record = (*cache_)[snapshot.applicationName];
    CacheEntry entry{snapshot.title, std::move(content), snapshot.processIdentifier, snapshot.window,
                     snapshot.element};
    // One entry per title and window: it replaces the one read before in that window, and
    // the one of an earlier process of the same name.
    auto same = std::find_if(record.begin(), record.end(), [&](const CacheEntry& e) {
        // With "File" stored for process 40, window 1, a new "File" of process 40, window 2 is
        // added beside it, while one of process 55 takes its place whatever the window.
        return e.title == snapshot.title &&
               (e.processIdentifier != snapshot.processIdentifier || e.window == snapshot.window);
    });
    if (same != record.end()) {
        *same = std::move(entry);
        return;
    }
    auto windowOf = [](const CacheEntry& e) { return std::make_pair(e.processIdentifier, e.window); };
    // The limit counts windows, not entries, because a window has an entry for each of its cached
    // menus.
    std::vector<std::pair<long, std::uint64_t>> windows;
    for (const auto& e : record)
        if (std::find(windows.begin(), windows.end(), windowOf(e)) == windows.end()) windows.push_back(windowOf(e));
    // A further menu of a window already cached never pushes another out; only a new window beyond
    // the limit does.
    if (std::find(windows.begin(), windows.end(), windowOf(entry)) == windows.end() &&
        windows.size() >= kMaxCachedWindows) {
        // Entries are appended as they are read: the first one's window was cached first.
        const auto oldest = windowOf(record.front());
        // The oldest window loses all its entries at once, so no window is left half cached by
        // this step.
        std::erase_if(record, [&](const CacheEntry& e) { return windowOf(e) == oldest; });
    }
    record.push_back(std::move(entry));
}

// Call with cacheLock_ held and use the pointer only as long as it is: a store may move or erase
// the entry. Title, process, window and element must all match, and an empty element finds
// nothing.
const AppAccessibility::CacheEntry* AppAccessibility::findEntry(const std::string& applicationName,
                                                                const std::string& title,
                                                                const ElementRef& element,
                                                                long processIdentifier,
                                                                std::uint64_t window) const {
    if (!cache_ || !element) return nullptr;
    auto record = cache_->find(applicationName);
    if (record == cache_->end()) return nullptr;
    for (const auto& entry : record->second)
        if (entry.title == title && entry.processIdentifier == processIdentifier && entry.window == window &&
            entry.element == element)
            return &entry;
    return nullptr;
}

bool AppAccessibility::cacheExistsForMenu(const Menu& menu) {
    auto active = workspace_.activeApplication();
    return active && cacheExists(menu, *active);
}

bool AppAccessibility::cacheExists(const Menu& menu, const ActiveApplication& active) {
    // The menu's own entry only: the one read from the item it hangs under.
    auto parent = menu.parentItem();
    const ElementRef* element = parent ? nodeElement(*parent) : nullptr;
    if (!element) return false;
    // The Apple item bears the logo while its placeholder keeps the title "Apple".
    const std::string key = menu.title() == "Apple" ? std::string(kAppleLogoTitle) : menu.title();
    // The answer holds only for this moment, as the lock is gone on return; whoever needs the
    // entry has to look it up again.
    std::lock_guard lock(cacheLock_);
    return findEntry(active.name, key, *element, active.processIdentifier, active.window) != nullptr;
}

// Serves top-level menus by the title they bear in the root menu now. On false, nothing has been
// added to the given menu.
bool AppAccessibility::copyCachedMenu(const std::string& title, Menu& into) {
    auto active = workspace_.activeApplication();
    auto top = menu_->itemWithTitle(title);
    const ElementRef* element = top ? nodeElement(*top) : nullptr;
    if (!active || !element) return false;
    // Does not wait for the reader: if the lock is taken, the menu counts as not cached for this
    // call.
    std::unique_lock lock(cacheLock_, std::try_to_lock);
    if (!lock) return false;
    const CacheEntry* entry = findEntry(active->name, title, *element, active->processIdentifier, active->window);
    if (!entry) return false;
    for (const auto& item : entry->contentMenu->items()) into.addItem(item->copy());
    return true;
}

// A title appears once for each window it is cached for, so the list can hold the same one several
// times.
std::vector<std::string> AppAccessibility::cachedTitles(const std::string& applicationName) {
    std::lock_guard lock(cacheLock_);
    std::vector<std::string> titles;
    if (!cache_) return titles;
    auto record = cache_->find(applicationName);
    if (record == cache_->end()) return titles;
    for (const auto& entry : record->second) titles.push_back(entry.title);
    return titles;
}

// Must not be called with cacheLock_ held, since the reader needs that lock to finish its work.
void AppAccessibility::waitForCacheReaders() { reader_.waitUntilIdle(); }

}  // namespace tarnlow
