// molvex-cli: the download without a window. The command line makes a download
// request, the activity log goes to standard output, boxes to standard error; the exit
// status says whether every unit of the run was transferred and verified.
//
// SIGINT, SIGTERM and SIGHUP: the first is "Stop Sending"; the stopped run's download log
// file is written with "Stopped by <signal>" as its last line, the port is released, and
// the exit status is 128 + the signal number. A second signal ends the program at once,
// the port (lock file, flock, exclusive mode) released first.
#include "clisurface.h"
#include "commandline.h"
#include "download/downloader.h"
#include "download/downloadlog.h"
#include "download/unittypes.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "link/serialport.h"
#include "session/portcontrol.h"
#include "session/signalwatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace molvex;

namespace {

constexpr int kExitVerified = 0;
constexpr int kExitNotVerified = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128; // + the signal number

[[noreturn]] void usageError(const QString &reason)
{
    std::fprintf(stderr, "molvex-cli: %s (see --help)\n", reason.toLocal8Bit().constData());
    std::exit(kExitUsage);
}

// The unit type and the firmware file, from the current directory. False (after a
// note) when there is no such file: nothing is sent then.
bool chooseFirmware(const CommandLine &command, UnitTypeList &types, DownloadRequest &request, CliSurface &surface)
{
    types.buildBuiltIns();
    const QString &code = command.typeCode;
    int typeRow = -1;
    for (int i = 0; i < types.types().size(); ++i)
        if (types.types()[i].code.compare(code, Qt::CaseInsensitive) == 0)
            typeRow = i;
    if (typeRow < 0) {
        types.addType(code, code);
        typeRow = int(types.types().size()) - 1;
    }
    types.chooseType(typeRow);
    bool ambiguous = false;
    QString problem;
    const int row = versionRow(types.versions(), command.version, &problem, &ambiguous);
    if (row < 0) {
        if (ambiguous)
            usageError(problem);
        surface.note(QStringLiteral("%1 for type %2 in %3").arg(problem, types.typeCode(), QDir::currentPath()));
        return false;
    }
    types.chooseFile(row);
    request.setFirmware(types);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("molvex-cli"));

    CommandLine command;
    QString error;
    if (!parseCommandLine(QCoreApplication::arguments(), command, &error))
        usageError(error);
    if (command.help) {
        std::fputs(kCommandLineHelp, stdout);
        return 0;
    }
    DownloadRequest request = command.request;
    if (command.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.link.debug=true"));
    else
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));

    QtClock clock;
    SerialPort serialPort;
    LinkEngine link(serialPort, clock);
    CliSurface surface;
    PortControl ports(serialPort, surface);
    Downloader downloader(link, ports, surface);

    SignalWatcher signalWatcher({SIGINT, SIGTERM, SIGHUP});
    surface.setInterruptFd(signalWatcher.pendingFd());
    int stopSignal = 0;       // the first signal caught
    bool runStopped = false;  // it stopped a run under way
    QObject::connect(&signalWatcher, &SignalWatcher::signalReceived, &app, [&](int signo) {
        const QString name = SignalWatcher::signalName(signo);
        if (stopSignal != 0) {
            surface.note(QStringLiteral("%1 again: quitting at once").arg(name));
            serialPort.close();
            std::fflush(stdout);
            std::_Exit(kExitSignalBase + signo);
        }
        stopSignal = signo;
        if (downloader.isRunning()) {
            surface.note(QStringLiteral("%1: stopping the download (again to quit at once)").arg(name));
            runStopped = true;
            downloader.stop(); // runEnded follows once the run's handlers have returned
        } else {
            surface.note(QStringLiteral("%1: quitting").arg(name));
            QTimer::singleShot(0, &app, &QCoreApplication::quit);
        }
    });

    QDir().mkpath(QStringLiteral("log"));
    UnitTypeList unitTypes;
    if (!chooseFirmware(command, unitTypes, request, surface))
        return kExitNotVerified;
    surface.note(QStringLiteral("%1: %2").arg(request.firmwareFile, unitTypes.fileSummary()));

    surface.setBarEnabled(isatty(STDERR_FILENO));
    bool stopQueued = false;
    QObject::connect(&downloader, &Downloader::viewChanged, &app, [&] {
        if (downloader.step() == RunStep::Transfer)
            surface.showProgress(downloader.view().linesSent, downloader.view().lineCount);
        // A unit's sequence that was answered carries on past a stop and shows "Stop
        // Sending" again: after a signal it is pressed again, from the event loop.
        if (runStopped && !stopQueued && downloader.isRunning() && downloader.view().stopVisible) {
            stopQueued = true;
            QTimer::singleShot(0, &app, [&] {
                stopQueued = false;
                if (downloader.isRunning())
                    downloader.stop();
            });
        }
    });
    QObject::connect(&downloader, &Downloader::runEnded, &app, [&] { QTimer::singleShot(0, &app, &QCoreApplication::quit); });

    downloader.start(request);
    if (downloader.isRunning())
        app.exec();
    // A signal that came where no event was handled (a question on the terminal gave up).
    signalWatcher.deliverPending();
    clock.setQuitting(true);
    surface.clearBar();

    const RunOutcome &outcome = downloader.outcome();
    QString logFile = outcome.logFile;
    if (runStopped && logFile.isEmpty()) {
        surface.logLine(QStringLiteral("Stopped by ") + SignalWatcher::signalName(stopSignal));
        QString attempted;
        QString reason;
        logFile = writeDownloadLog(surface.activityLines(), clock.now(), QDir::current(), &attempted, &reason);
        if (logFile.isEmpty())
            surface.note(QStringLiteral("could not write the download log file %1: %2").arg(attempted, reason));
    } else if (!outcome.logFileError.isEmpty()) {
        // The record of the run is lost: never a verified run (the exit status says so).
        surface.note(QStringLiteral("could not write the download log file %1").arg(outcome.logFileError));
    }
    // A stopped run leaves the port open.
    ports.setPortOpen(false);
    if (!logFile.isEmpty())
        surface.note(QStringLiteral("download log file %1").arg(logFile));
    if (stopSignal != 0)
        return kExitSignalBase + stopSignal;
    return outcome.allVerified ? kExitVerified : kExitNotVerified;
}
