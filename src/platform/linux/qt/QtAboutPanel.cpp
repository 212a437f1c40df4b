/*
 * Builds the about dialog on the first request and brings the same dialog to the front on later
 * ones. The static text methods supply its labels and can be used without a panel. Closing only
 * hides the dialog, so it lives until the QtAboutPanel is destroyed.
 */
#include "platform/linux/qt/QtAboutPanel.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#ifndef TARNLOW_VERSION
// Used when the build defines no version, so that the code still compiles.
#define TARNLOW_VERSION "0"
#endif

namespace tarnlow::lnx {

QtAboutPanel::QtAboutPanel() = default;
// Defined here, where QWidget is complete: the header only declares it, and unique_ptr needs the
// full type to delete it.
QtAboutPanel::~QtAboutPanel() = default;

std::string QtAboutPanel::programName() { return "Tarnlow"; }
std::string QtAboutPanel::version() { return TARNLOW_VERSION; }
std::string QtAboutPanel::credits() {
    return QCoreApplication::translate("QtAboutPanel",
                                       "The frontmost application's whole menu bar as one menu, at "
                                       "the mouse pointer.\nWritten in C++20 with Qt 6, AT-SPI 2 and XCB.")
        .toStdString();
}

void QtAboutPanel::orderFrontRegardless() {
    if (!panel_) {
        auto dialog = std::make_unique<QDialog>();
        dialog->setObjectName(QStringLiteral("aboutPanel"));
        dialog->setWindowTitle(QCoreApplication::translate("QtAboutPanel", "About Tarnlow"));
        // The layout belongs to the dialog, and widgets added to it become the dialog's children,
        // so the plain pointers below need no delete.
        auto* layout = new QVBoxLayout(dialog.get());
        auto* icon = new QLabel;
        QIcon appIcon = QIcon::fromTheme(QStringLiteral("tarnlow"));
#ifdef TARNLOW_SOURCE_RESOURCES
        // Not installed yet: the icon of the source tree.
        if (appIcon.isNull())
            appIcon = QIcon(QStringLiteral(TARNLOW_SOURCE_RESOURCES "/icons/hicolor/64x64/apps/tarnlow.png"));
#endif
        // Without an icon the label stays empty and the panel still opens.
        if (!appIcon.isNull()) icon->setPixmap(appIcon.pixmap(64, 64));
        dialog->setWindowIcon(appIcon);
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto* name = new QLabel(QString::fromStdString(programName()));
        name->setObjectName(QStringLiteral("programName"));
        QFont big = name->font();
        // Scales with the desktop's font: 10 points become 16.
        big.setPointSizeF(big.pointSizeF() * 1.6);
        big.setBold(true);
        name->setFont(big);
        name->setAlignment(Qt::AlignCenter);
        layout->addWidget(name);
        // The local variable hides the method of the same name, hence the qualified call.
        auto* version = new QLabel(QCoreApplication::translate("QtAboutPanel", "Version %1")
                                       .arg(QString::fromStdString(QtAboutPanel::version())));
        version->setObjectName(QStringLiteral("version"));
        version->setAlignment(Qt::AlignCenter);
        layout->addWidget(version);
        auto* credits = new QLabel(QString::fromStdString(QtAboutPanel::credits()));
        credits->setObjectName(QStringLiteral("credits"));
        credits->setAlignment(Qt::AlignCenter);
        credits->setWordWrap(true);
        layout->addWidget(credits);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
        // The Close button has the reject role, so pressing it emits rejected.
        QObject::connect(buttons, &QDialogButtonBox::rejected, dialog.get(), &QDialog::hide);
        layout->addWidget(buttons);
        // Return, Space and Escape close it.
        buttons->button(QDialogButtonBox::Close)->setDefault(true);
        buttons->button(QDialogButtonBox::Close)->setFocus();
        dialog->setFixedWidth(360);
        // Stored only once complete; the check above then skips the building.
        panel_ = std::move(dialog);
    }
    // In front with the keyboard, as the desktop's about windows are: Escape closes it rather
    // than reaching the application behind.
    panel_->show();
    // Showing a panel that is already visible changes nothing, so it is raised and activated
    // explicitly.
    panel_->raise();
    panel_->activateWindow();
}

}  // namespace tarnlow::lnx
