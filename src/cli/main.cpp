// molvex-cli: the download without a window, and the reads and writes of a unit's
// identity and resources (read, write: see cliunitinfo.h). The command line makes a download
// request, the activity log goes to standard output, boxes to standard error; the exit
// status says whether every unit of the run was transferred and verified.
//
// SIGINT, SIGTERM and SIGHUP: the first is "Stop Sending"; the stopped run's download log
// file is written with "Stopped by <signal>" as its last line, the port is released, and
// the exit status is 128 + the signal number. A second signal ends the program at once,
// the port (lock file, flock, exclusive mode) released first.
//
// With --port given more than once, MultiLineDownload runs a worker (this program with
// --worker) per port; a worker is the one-port download, which also sends its progress
// and verdicts to the supervising command and copies its activity log to a file.
#include "cliparsing.h"
#include "clisurface.h"
#include "exitstatus.h"
#include "cliunitinfo.h"
#include "commandline.h"
#include "subcommands.h"
#include "multilinedownload.h"
#include "workerprotocol.h"
#include "workerreport.h"
#include "download/servicerecord.h"
#include "download/downloader.h"
#include "download/downloadlog.h"
#include "download/unittypes.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "ports/serialport.h"
#include "session/portcontrol.h"
#include "session/signalwatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

using namespace molvex;

namespace {


[[noreturn]] void usageError(const QString &reason)
{
    printText(stderr, QStringLiteral("molvex-cli: %1 (see --help)\n").arg(reason));
    std::exit(kExitUsage);
}

// The unit type and the firmware file, from the current directory. False (after a
// note, which *problemOut repeats) when there is no such file: nothing is sent then.
bool chooseFirmware(const CommandLine &command, UnitTypeList &types, DownloadRequest &request, CliSurface &surface,
                    QString *problemOut)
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
        *problemOut = QStringLiteral("%1 for type %2 in %3").arg(problem, types.typeCode(), QDir::currentPath());
        surface.note(*problemOut);
        return false;
    }
    types.chooseFile(row);
    request.setFirmware(types);
    return true;
}
// One download from the command line: the objects of a run, the signals that stop it,
// the progress bar, and what is said and returned when it is over.
class CliDownload {
public:
    CliDownload(QCoreApplication &app, const MachinePaths &paths)
        : m_app(app), m_port(paths), m_link(m_port, m_clock), m_ports(m_port, m_surface, paths), m_downloader(m_link, m_ports, m_surface),
          m_signals({SIGINT, SIGTERM, SIGHUP})
    {
        m_surface.setInterruptFd(m_signals.pendingFd());
        QObject::connect(&m_signals, &SignalWatcher::signalReceived, &app, [this](int signo) { onSignal(signo); });
    }

    ~CliDownload()
    {
        if (m_logCopy)
            std::fclose(m_logCopy);
    }

    // Finds the firmware and runs the download; the exit status.
    int run(const CommandLine &command)
    {
        DownloadRequest request = command.request;
        m_logTag = request.logTag;
        QDir().mkpath(QStringLiteral("log"));
        if (!command.workerTag.isEmpty())
            startWorker(command.workerTag);
        UnitTypeList unitTypes;
        QString problem;
        if (!chooseFirmware(command, unitTypes, request, m_surface, &problem)) {
            if (m_report)
                m_report->end(RunOutcome(), problem);
            return kExitFailed;
        }
        m_surface.note(QStringLiteral("%1: %2").arg(request.firmwareFile, unitTypes.fileSummary()));
        m_surface.setBarEnabled(isatty(STDERR_FILENO));
        QObject::connect(&m_downloader, &Downloader::viewChanged, &m_app, [this] { onViewChanged(); });
        QObject::connect(&m_downloader, &Downloader::runEnded, &m_app,
                         [this] { QTimer::singleShot(0, &m_app, &QCoreApplication::quit); });
        m_downloader.start(request);
        if (m_downloader.isRunning())
            m_app.exec();
        // A signal that came where no event was handled (a question on the terminal gave up).
        m_signals.deliverPending();
        m_clock.setQuitting(true);
        m_surface.clearBar();
        const int status = finish();
        if (m_report)
            m_report->end(m_downloader.outcome(),
                          runFailure(m_downloader.outcome(), m_stopSignal ? SignalWatcher::signalName(m_stopSignal) : QString(),
                                     m_surface.lastBox(), m_surface.activityLines()));
        return status;
    }

private:
    // One line of several: records for the supervising command, and the activity log
    // copied to a file of its own as it is written.
    void startWorker(const QString &tag)
    {
        m_report.emplace();
        QString name;
        QString reason;
        m_logCopy = openActivityLogCopy(tag, &name, &reason);
        if (m_logCopy)
            m_surface.setLogCopy(m_logCopy);
        else
            m_surface.note(QStringLiteral("could not write the activity log file %1: %2").arg(name, reason));
    }

    // The first signal is "Stop Sending"; a second one quits at once, the port released.
    void onSignal(int signo)
    {
        const QString name = SignalWatcher::signalName(signo);
        if (m_stopSignal != 0)
            quitOnSecondSignal(m_surface, m_port, signo);
        m_stopSignal = signo;
        if (m_downloader.isRunning()) {
            m_surface.note(QStringLiteral("%1: stopping the download (again to quit at once)").arg(name));
            m_runStopped = true;
            m_downloader.stop(); // runEnded follows once the run's handlers have returned
        } else {
            m_surface.note(QStringLiteral("%1: quitting").arg(name));
            QTimer::singleShot(0, &m_app, &QCoreApplication::quit);
        }
    }

    void onViewChanged()
    {
        const RunView &view = m_downloader.view();
        const bool transferring = m_downloader.step() == RunStep::Transfer;
        if (transferring)
            m_surface.showProgress(view.linesSent, view.lineCount);
        if (m_report) {
            QList<QByteArray> units;
            for (const UnitRun &unit : m_downloader.outcome().units)
                units << unitResultOf(unit).sysNr;
            m_report->unitsStarted(units);
            reportProgress(transferring);
        }
        m_wasTransferring = transferring;
        // A unit's sequence that was answered carries on past a stop and shows "Stop
        // Sending" again: after a signal it is pressed again, from the event loop.
        if (m_runStopped && !m_stopQueued && m_downloader.isRunning() && m_downloader.view().stopVisible) {
            m_stopQueued = true;
            QTimer::singleShot(0, &m_app, [this] {
                m_stopQueued = false;
                if (m_downloader.isRunning())
                    m_downloader.stop();
            });
        }
    }

    // The supervisor hears of the lines while they go, and once more as the transfer
    // step ends: the whole file when the unit's boot wait follows (the count shown
    // stops one short of it, the first line being counted as the transfer starts).
    // Not of the full bar the end of a run shows (stopVisible false), whatever was sent.
    void reportProgress(bool transferring)
    {
        const RunView &view = m_downloader.view();
        if (!view.stopVisible || !(transferring || m_wasTransferring))
            return;
        const bool through = !transferring && m_downloader.step() == RunStep::BootWait;
        m_report->progress(m_downloader.currentSysNr(), through ? view.lineCount : view.linesSent, view.lineCount,
                           !transferring);
    }

    // Writes the log file of a run a signal stopped, releases the port, says where the
    // log file is; the exit status.
    int finish()
    {
        const RunOutcome &outcome = m_downloader.outcome();
        QString logFile = outcome.logFile;
        if (m_runStopped && logFile.isEmpty()) {
            m_surface.logLine(QStringLiteral("Stopped by ") + SignalWatcher::signalName(m_stopSignal));
            QString attempted;
            QString reason;
            logFile = writeDownloadLog(m_surface.activityLines(), m_clock.now(), QDir::current(), &attempted, &reason,
                                       m_logTag);
            if (logFile.isEmpty())
                m_surface.note(QStringLiteral("could not write the download log file %1: %2").arg(attempted, reason));
        } else if (!outcome.logFileError.isEmpty()) {
            // The record of the run is lost: never a verified run (the exit status says so).
            m_surface.note(QStringLiteral("could not write the download log file %1").arg(outcome.logFileError));
        }
        // A stopped run leaves the port open.
        m_ports.setPortOpen(false);
        if (!logFile.isEmpty())
            m_surface.note(QStringLiteral("download log file %1").arg(logFile));
        if (m_stopSignal != 0)
            return kExitSignalBase + m_stopSignal;
        return outcome.allVerified ? kExitDone : kExitFailed;
    }

    QCoreApplication &m_app;
    QtClock m_clock;
    SerialPort m_port;
    LinkEngine m_link;
    CliSurface m_surface;
    PortControl m_ports;
    Downloader m_downloader;
    ServiceRecorder m_record{m_downloader, m_surface};
    SignalWatcher m_signals;
    int m_stopSignal = 0;      // the first signal caught
    bool m_runStopped = false; // it stopped a run under way
    bool m_stopQueued = false;
    std::optional<WorkerReport> m_report; // set: a worker of a command of several ports
    bool m_wasTransferring = false;
    std::FILE *m_logCopy = nullptr;
    QString m_logTag; // the download log file's name ends in it
};

} // namespace

int main(int argc, char *argv[])
{
    // Output piped into a program that stops reading (| head) must not kill a run half
    // way, with the port still claimed and a unit perhaps in its bootloader: the writes
    // fail instead, and the run goes to its end.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("molvex-cli"));

    // The machine's folders, with the overrides the environment gives (see the README).
    const MachinePaths paths = MachinePaths::fromEnvironment();
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() > 1) {
        if (const Subcommand *subcommand = findSubcommand(arguments.at(1)))
            return subcommand->run(arguments.mid(2), paths);
    }

    CommandLine command;
    QString error;
    if (!parseCommandLine(QCoreApplication::arguments(), paths, command, &error))
        usageError(error);
    if (command.help) {
        std::fputs(kCommandLineHelp, stdout);
        std::fputs(subcommandOverview().toLocal8Bit().constData(), stdout);
        return 0;
    }
    setVerboseLogging(command.verbose);
    if (command.command != CommandLine::Command::Download)
        return runUnitInfo(command, paths);
    if (command.ports.size() > 1) {
        MultiLineDownload lines(app, paths);
        return lines.run(command);
    }
    CliDownload download(app, paths);
    return download.run(command);
}
