#pragma once

#include <string>
#include <vector>

#include <QLocale>
#include <QTranslator>

#include "platform/Translation.h"

namespace tarnlow::lnx {

// The program's translation (tarnlow_<language>.qm in a "translations" folder beside the other
// resources) and Qt's own of its standard texts (qtbase_<language>.qm), for the user's
// languages. Translates without a QCoreApplication (the command line's messages); once one
// runs, install() gives it both, for the views' texts and Qt's own.
class QtTranslation : public Translator {
public:
    // The resource folders, in order; the first with a translation for the locale's languages
    // gives it.
    explicit QtTranslation(const std::vector<std::string>& resourceFolders,
                           const QLocale& locale = QLocale::system());
    ~QtTranslation() override;
    QtTranslation(const QtTranslation&) = delete;
    QtTranslation& operator=(const QtTranslation&) = delete;

    // The resource folders of the running program's executable.
    static std::vector<std::string> programFolders();

    std::string translate(const char* context, const char* text) const override;
    std::string keyName(const char* name) const override;

    // Into the running application; lays its widgets out right to left for a language
    // written so, as Qt does for its own translations.
    void install();

    // The program's translation's file; empty: English.
    QString programFile() const { return program_.filePath(); }
    // Qt's own translation's file; empty: none for these languages.
    QString qtFile() const { return qt_.filePath(); }
    // The direction of the language the program speaks.
    Qt::LayoutDirection layoutDirection() const;

private:
    QLocale locale_;
    QTranslator program_;
    QTranslator qt_;
    bool installed_ = false;
};

}  // namespace tarnlow::lnx
