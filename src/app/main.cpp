#include "look.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Molvex_Download.exe"));
    molvex::applyLook(app);
    molvex::MainWindow window;
    window.show();
    return app.exec();
}
