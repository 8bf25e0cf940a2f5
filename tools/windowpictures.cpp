// Renders the window into PNG pictures: one of each page, then one of the download page
// after a download to system number 1 on COM 1 (the demo's simulated line, as
// scripts/pictures.sh sets it up with the environment). The identity page shows the
// serial number, system number and version read from the one unit on INFO_PORT (typed
// into "Com no"), or from COM 1 without it. Runs on any platform, the offscreen one
// included. Exits 1 when a picture cannot be written or the download does not end with
// "File transfered OK" within two minutes.
//
//   molvex-window-pictures FOLDER [INFO_PORT]

#include "app/calendarpage.h"
#include "app/look.h"
#include "app/mainwindow.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextStream>
#include <QThread>

#include <cstdio>
#include <functional>

using namespace molvex;

namespace {

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
}

template <class T>
T *child(const QWidget &window, const char *name)
{
    T *w = window.findChild<T *>(QLatin1String(name));
    if (!w) {
        err() << "no widget " << name << Qt::endl;
        std::exit(1);
    }
    return w;
}

bool choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text);
    if (index < 0) {
        err() << box->objectName() << " has no item " << text << "; it has:";
        for (int i = 0; i < box->count(); ++i)
            err() << " \"" << box->itemText(i) << '"';
        err() << Qt::endl;
        return false;
    }
    box->setCurrentIndex(index);
    return true;
}

bool save(QWidget &window, const QDir &folder, const QString &name)
{
    settle();
    const QString path = folder.filePath(name);
    if (!window.grab().save(path, "PNG")) {
        err() << "cannot write " << path << Qt::endl;
        return false;
    }
    QTextStream(stdout) << path << ' ' << window.width() << 'x' << window.height() << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Molvex_Download.exe"));
    applyLook(app);
    if (app.arguments().size() < 2 || app.arguments().size() > 3) {
        err() << "usage: molvex-window-pictures FOLDER [INFO_PORT]" << Qt::endl;
        return 2;
    }
    const QDir folder(app.arguments().at(1));
    const QString infoPort = app.arguments().value(2);
    if (!QDir().mkpath(folder.path())) {
        err() << "cannot make " << folder.path() << Qt::endl;
        return 1;
    }

    MainWindow window(MachinePaths::fromEnvironment());
    // The same clock on every picture of the calendar page.
    child<CalendarPage>(window, "CalendarPage")->setPresentClock([] {
        return QDateTime(QDate(2026, 5, 4), QTime(9, 30));
    });
    window.show();
    settle();

    // The demo's choices: the U4 unit with system number 1 on COM 1, version 0310.
    if (!choose(child<QComboBox>(window, "ComBx"), QStringLiteral("1")) ||
        !choose(child<QComboBox>(window, "UnitTypeBox"), QStringLiteral("FerroOne Pro")) ||
        !choose(child<QComboBox>(window, "FilBox"), QStringLiteral("0310")) ||
        !choose(child<QComboBox>(window, "BaudBox"), QStringLiteral("115200")))
        return 1;
    child<QSpinBox>(window, "SysNum1")->setValue(1);

    auto *com = child<QComboBox>(window, "ComBx");
    auto *pager = child<QTabWidget>(window, "AdvOfficePager1");
    const QStringList names{QStringLiteral("download.png"), QStringLiteral("unit-information.png"),
                            QStringLiteral("advanced-settings.png"), QStringLiteral("calendar.png")};
    for (int page = 0; page < pager->count(); ++page) {
        pager->setCurrentIndex(page);
        if (page == 1) {
            // The unit's serial number, system number and version read in.
            if (!infoPort.isEmpty())
                com->setEditText(infoPort);
            auto *readAll = child<QPushButton>(window, "ReadAllbtn");
            for (const char *read : {"BitBtn1", "BitBtn6", "BitBtn8"}) {
                child<QPushButton>(window, read)->click();
                if (!waitFor([readAll] { return readAll->isEnabled(); }, 10000)) {
                    err() << read << " did not end" << Qt::endl;
                    return 1;
                }
            }
        }
        if (!save(window, folder, names.value(page, QStringLiteral("page-%1.png").arg(page))))
            return 1;
        if (page == 1 && !choose(com, QStringLiteral("1")))
            return 1;
    }

    pager->setCurrentIndex(0);
    Downloader &downloader = window.core().downloader();
    bool ended = false;
    QObject::connect(&downloader, &Downloader::runEnded, &window, [&ended] { ended = true; });
    child<QPushButton>(window, "LastBtn")->click();
    auto *finalLog = child<QListWidget>(window, "FinaleTerminal");
    if (!waitFor([&ended] { return ended; }, 120000)) {
        err() << "the download did not end" << Qt::endl;
        return 1;
    }
    if (finalLog->findItems(QStringLiteral("File transfered OK"), Qt::MatchExactly).isEmpty()) {
        err() << "the download did not end well:";
        for (int i = 0; i < finalLog->count(); ++i)
            err() << "\n  " << finalLog->item(i)->text();
        err() << Qt::endl;
        return 1;
    }
    if (!save(window, folder, QStringLiteral("download-after-run.png")))
        return 1;
    window.close();
    return 0;
}
