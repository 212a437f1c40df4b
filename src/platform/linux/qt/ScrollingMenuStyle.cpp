#include "platform/linux/qt/ScrollingMenuStyle.h"

#include <QApplication>

namespace tarnlow::lnx {

// A style of the same name as the application's, so that the menus look as the desktop's do.
ScrollingMenuStyle::ScrollingMenuStyle() : QProxyStyle(QApplication::style()->name()) {}

int ScrollingMenuStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                  QStyleHintReturn* returnData) const {
    if (hint == SH_Menu_Scrollable) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

}  // namespace tarnlow::lnx
