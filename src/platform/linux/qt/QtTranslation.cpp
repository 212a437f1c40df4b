/*
 * Loads two translations for one locale, the program's and Qt's, and looks texts up in them
 * directly, falling back to the source text. Lookups work as soon as the object is built;
 * installing is a separate, later step that needs a running application. The destructor takes back
 * what was installed.
 */
#include "platform/linux/qt/QtTranslation.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>

#include "platform/linux/qt/QtResources.h"

namespace tarnlow::lnx {

namespace {

// The context under which Qt translates the names in a key sequence's text.
constexpr const char* kShortcutContext = "QShortcut";

}  // namespace

QtTranslation::QtTranslation(const std::vector<std::string>& resourceFolders, const QLocale& locale)
    : locale_(locale) {
    for (const auto& folder : resourceFolders) {
        const QString dir = QString::fromStdString(folder) + QStringLiteral("/translations");
        if (program_.load(locale_, QStringLiteral("tarnlow"), QStringLiteral("_"), dir)) break;
    }
    (void)qt_.load(locale_, QStringLiteral("qtbase"), QStringLiteral("_"),
                   QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

std::vector<std::string> QtTranslation::programFolders() {
    // The kernel's link gives the executable's path without needing a QCoreApplication, which may
    // not exist yet.
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QtResources(executable.toStdString()).searchFolders();
}

QtTranslation::~QtTranslation() {
    // The application holds plain pointers to these members, so they must be withdrawn before they
    // are destroyed, unless the application has gone first.
    if (installed_ && QCoreApplication::instance()) {
        QCoreApplication::removeTranslator(&program_);
        QCoreApplication::removeTranslator(&qt_);
    }
}

std::string QtTranslation::translate(const char* context, const char* text) const {
    const QString translation = program_.translate(context, text);
    return translation.isEmpty() ? std::string(text) : translation.toStdString();
}

std::string QtTranslation::keyName(const char* name) const {
    // Key names come from Qt's catalogue, not the program's; an untranslated name is returned as
    // given.
    const QString translation = qt_.translate(kShortcutContext, name);
    return translation.isEmpty() ? std::string(name) : translation.toStdString();
}

Qt::LayoutDirection QtTranslation::layoutDirection() const {
    // The language of the program's translation when there is one: the texts are in it;
    // otherwise the locale's, whose texts Qt and the applications beside us show.
    const QString language = program_.language();
    return language.isEmpty() ? locale_.textDirection() : QLocale(language).textDirection();
}

void QtTranslation::install() {
    // A call made before the application exists leaves the flag unset, so a later call can still
    // install.
    if (installed_ || !QCoreApplication::instance()) return;
    installed_ = true;
    // Qt searches the translator installed last first, so the program's texts take precedence over
    // Qt's.
    if (!qt_.isEmpty()) QCoreApplication::installTranslator(&qt_);
    if (!program_.isEmpty()) QCoreApplication::installTranslator(&program_);
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::setLayoutDirection(layoutDirection());
}

}  // namespace tarnlow::lnx
