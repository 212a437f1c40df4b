/*
 * Derives menu fonts from Qt's QMenu font and makes bold copies of given fonts.
 */
#include "platform/linux/qt/QtFonts.h"

#include <QApplication>
#include <QFont>

namespace tarnlow::lnx {

Font QtFonts::menuBarFontOfSize(double pointSize) {
    const QFont menuFont = QApplication::font("QMenu");
    // Negative sizes become 0 too.
    return Font{menuFont.family().toStdString(), pointSize > 0 ? pointSize : 0, false};
}

Font QtFonts::boldFontOf(const Font& font) {
    Font bold = font;
    bold.bold = true;
    return bold;
}

}  // namespace tarnlow::lnx
