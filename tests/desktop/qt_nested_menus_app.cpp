// A Qt Widgets application whose submenus are titled like its top-level menus: "Select > Tracks"
// is a menu of its own beside the top-level "Tracks", and "Tools > External Tools > Tools" opens
// the top-level Tools menu again, inside itself.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTextEdit>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("qt-nested-menus");
    QMainWindow window;
    QMenu* select = window.menuBar()->addMenu("Select");
    select->addAction("All");
    select->addMenu("Tracks")->addAction("In All Tracks");
    QMenu* tracks = window.menuBar()->addMenu("Tracks");
    tracks->addAction("Add New");
    tracks->addAction("Mix and Render");
    QMenu* tools = window.menuBar()->addMenu("Tools");
    tools->addAction("Mode");
    QMenu* external = tools->addMenu("External Tools");
    external->addAction("Tools")->setMenu(tools);
    window.setCentralWidget(new QTextEdit);
    window.resize(500, 300);
    window.show();
    return app.exec();
}
