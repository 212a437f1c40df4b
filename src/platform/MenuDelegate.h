#pragma once

namespace tarnlow {

class Menu;

struct KeyEvent {
    unsigned keyCode = 0;
    unsigned long long modifierFlags = 0;
};

// Asked by the presenter about a menu it is going to show.
class MenuDelegate {
public:
    virtual ~MenuDelegate() = default;
    // Called right before the menu opens; the menu shows what it holds when this returns.
    virtual void menuNeedsUpdate(Menu& menu) = 0;
    // True means the delegate answered the key-equivalent question itself and nothing is to be
    // searched or filled for the event.
    virtual bool menuHasKeyEquivalent(Menu& menu, const KeyEvent& event) = 0;
    virtual void menuWillOpen(Menu&) {}
    virtual void menuDidClose(Menu&) {}
};

}  // namespace tarnlow
