#include "look.h"
#include "mainwindow.h"
#include "session/signalwatcher.h"

#include <QApplication>
#include <csignal>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Molvex_Download.exe"));
    molvex::applyLook(app);
    // The machine's folders, with the overrides the environment gives (see the README).
    molvex::MainWindow window(molvex::MachinePaths::fromEnvironment());
    // SIGTERM, SIGHUP and a terminal's Ctrl+C close the window as its close does.
    molvex::SignalWatcher signalWatcher({SIGINT, SIGTERM, SIGHUP});
    window.closeOnSignals(signalWatcher);
    window.show();
    const int status = app.exec();
    return window.closeSignal() != 0 ? 128 + window.closeSignal() : status;
}
