#pragma once

#include <QProxyStyle>

namespace tarnlow::lnx {

// The application's style for the pop-up's menus, except that a menu taller than the screen
// scrolls instead of breaking into columns: columns make it wider than the screen, which cuts
// its entries off and lays it over the menu it hangs from.
class ScrollingMenuStyle : public QProxyStyle {
public:
    ScrollingMenuStyle();

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

}  // namespace tarnlow::lnx
