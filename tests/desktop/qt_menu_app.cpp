// A small Qt Widgets application with a menu bar, for the desktop tests of the Qt shape of
// menus (item, then its menu). Each chosen item's title is appended to $QT_MENU_APP_LOG.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QTextEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("qt-menu-app");
    QMainWindow window;
    auto note = [](QAction* action) {
        QObject::connect(action, &QAction::triggered, [action] {
            QFile log(qEnvironmentVariable("QT_MENU_APP_LOG"));
            if (log.open(QIODevice::Append)) log.write(action->text().remove('&').toUtf8() + "\n");
        });
        return action;
    };
    QMenu* file = window.menuBar()->addMenu("&File");
    note(file->addAction("&New", QKeySequence("Ctrl+N")));
    note(file->addAction("New &Window", QKeySequence("Ctrl+Shift+N")));
    file->addSeparator();
    QMenu* recent = file->addMenu("Open &Recent");
    note(recent->addAction("Clear History"));
    QAction* wrap = note(file->addAction("Word Wrap"));
    wrap->setCheckable(true);
    wrap->setChecked(true);
    note(file->addAction("Reload", QKeySequence("F5")))->setEnabled(false);
    note(file->addAction("Fullscreen", QKeySequence("F11")));
    QMenu* edit = window.menuBar()->addMenu("&Edit");
    note(edit->addAction("Line Up", QKeySequence("Alt+Up")));
    note(edit->addAction("Select All", QKeySequence("Ctrl+A")));
    // Keys and modifiers beyond the common ones, as Qt names them.
    note(edit->addAction("Delete", QKeySequence("Del")));
    note(edit->addAction("Overwrite", QKeySequence("Ins")));
    note(edit->addAction("Screenshot", QKeySequence("Print")));
    note(edit->addAction("Launcher", QKeySequence("Meta+Space")));
    note(edit->addAction("Everything", QKeySequence("Ctrl+Meta+Alt+Shift+K")));
    note(edit->addAction("Far Key", QKeySequence("Shift+F14")));
    note(edit->addAction("Keypad Plus", QKeySequence("Ctrl+Num++")));
    // A submenu filled only as it opens.
    QMenu* later = edit->addMenu("Recent Projects");
    QObject::connect(later, &QMenu::aboutToShow, [later] {
        later->clear();
        later->addAction("Project A");
    });
    window.setCentralWidget(new QTextEdit);
    window.resize(500, 300);
    window.show();
    return app.exec();
}
