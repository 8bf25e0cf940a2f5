// molvex-cli download: the download without a window. The command line makes a download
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
#include "clidownload.h"

#include "cliparsing.h"
#include "commandrun.h"
#include "multilinedownload.h"
#include "workerprotocol.h"
#include "workerreport.h"
#include "download/downloader.h"
#include "download/downloadlog.h"
#include "download/runverdict.h"
#include "download/unittypes.h"
#include "records/servicerecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <unistd.h>

namespace molvex {

namespace {

const char kHelp[] = R"HELP(Usage: molvex-cli download --port PORT --baud N --type CODE --version V
                          [--sys N | --set TEXT | --restart [--serial TEXT] | --rs232]
                          [--auto-reset] [--send-delay MS] [--repeat-delay MS]
                          [--return-delay MS] [--yes | --no] [--force] [--verbose]

Loads firmware into field controllers ("units") on an RS-485 bus or an RS-232 line,
as "Download to Unit" does in the window. Works in the current directory: the firmware
files (CODE followed by the version and ".HEX", any letter case) are found there, and
the download log file is written to log/ there (log/ is made when missing).

Choosing the firmware:
  --port PORT       COM number ("3": the link COM3 in the port directory, else
                    /dev/ttyS2), a device path (/dev/ttyUSB0, a pseudo-terminal link),
                    an adapter's stable name in /dev/serial/by-id
                    (usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0), or "auto": the one
                    USB serial port present (molvex-cli ports lists them).
                    A line behind the network: rfc2217://HOST:PORT (an RFC 2217
                    server such as ser2net; it sets and confirms the speeds), or
                    tcp://HOST:PORT[?baud=N] (a raw server at its fixed speed, 9600
                    unless baud= says otherwise: a run that needs another speed is
                    refused before anything is sent).
                    Give it again for more lines at once (see "Several lines" below);
                    PORT:SET gives a port its own set (/dev/ttyUSB0:1-4,
                    rfc2217://gw:4001:1-4: a URL's own port number is never a set)
  --baud N          download speed, one of the "Baud rate" box's: 9600, 19200, 38400,
                    57600, 115200 or 230400; units are always addressed at 9600 first
                    (not needed with --rs232)
  --type CODE       unit type code: U2, U3, U4, U5, D2 or any other code as typed
  --version V       the firmware file whose version text is V, or the one file whose
                    version text starts with V (U40310.HEX has the version text 0310)

Which units (one of these; default --sys 1):
  --sys N           the unit with system number N (1..359)        "RS 485 sys nr."
  --set TEXT        the units of a set such as 1,3,4-7,10, one after another
                                                                  "RS 485 many sys nr."
  --restart         every unit on the line that restarts into its bootloader
                                                                  "Download by restart"
  --serial TEXT     with --restart: the 6-character serial field (default cccccc)
  --rs232           the one unit on a point-to-point RS-232 line; the line
                    stays at 9600 baud whatever --baud says      "RS 232 "cc""
Settings:
  --auto-reset      restart the units by command ("Automatic reset"); with --restart this
                    resets every unit on the line. --sys and --set always reset.
  --send-delay MS   "Send delay (ms)", default 3
  --repeat-delay MS "Repeat delay (ms)", default 100
  --return-delay MS "Return delay (ms)", default 3
  --yes, --no       the answer to "Unit and chosen vernr. is equal. Download anyway?";
                    without either the question is asked on the terminal (No when
                    standard input is not a terminal)
  --force           send a firmware file that is not a clean Intel HEX file (for units
                    that take another format); a line longer than the port's output
                    buffer is refused even then
  --verbose         trace the frames sent (">>") on standard error
  --help            this text

Output: each line of the activity log on standard output as it is written; error and
warning boxes on standard error; a progress bar (lines, percent, time left) on standard
error while the file is sent, when standard error is a terminal; at the end, the run's
result in one line on standard error ("2 of 3 units updated; failed: 09",
"Stopped: 0 of 1 unit updated", "Refused: Sett is wrong format").

Exit status: 0 when every unit of the run was transferred and verified (for one unit:
"File transfered OK"; for a set: each unit's "File transfered OK sysnr NN", and its
version and stored check sum read in the sweep); 1 when the run ended any other way
(refused, a unit failed, the port could not be opened, a link failure); 2 for a wrong
command line.

Several lines: with --port given more than once, each port runs its own whole
download of the same firmware, send type and units, all at the same time, each in a
worker process of its own (molvex-cli itself). PORT:SET: the set is what follows the
last ':' when that is made of digits, ',', '-' and blanks only; a device whose name
ends that way is given with one more ':' at its end (/dev/odd:1: is the device
/dev/odd:1). Own sets go with --set (the ports without one take --set) or alone (then
every port needs one). Two ports that are one device (after COM numbers and links are
resolved) are refused. Every line on standard output and standard error starts with
its port ("/dev/ttyUSB0: File transfered OK"); on a terminal one progress line per
port (port, unit, lines, percent, time left) stays under them. Each port's activity log
goes to log/ActivityYYYYMMDD_HHMMSS_PORT.txt as it is written, its download log file to
log/File_DownloadYYYYMM_HH_NN_PORT.txt (PORT: the device path, '/' and the like made
'_'). The version question is answered by --yes or --no, else No. A signal goes on to
every port (the first stops the runs, a second quits them at once). At the end a
summary on standard error lists each port's units with their verdicts (verified,
transferred, not verified, not transferred) and why a port failed. Exit status: 0 when
every unit on every port was transferred and verified, 128 + the signal when one
stopped the runs, 2 for a wrong command line, 1 otherwise.
)HELP";

enum class Firmware { Chosen, Missing, Ambiguous };

// The unit type and the firmware file, from the current directory. Missing (after a
// note) when there is no such file, Ambiguous when --version names more than one:
// nothing is sent then. *problemOut says why.
Firmware chooseFirmware(const CommandLine &command, UnitTypeList &types, DownloadRequest &request, CliSurface &surface,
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
    if (row < 0 && ambiguous) {
        *problemOut = problem;
        return Firmware::Ambiguous;
    }
    if (row < 0) {
        *problemOut = QStringLiteral("%1 for type %2 in %3").arg(problem, types.typeCode(), QDir::currentPath());
        surface.note(*problemOut);
        return Firmware::Missing;
    }
    types.chooseFile(row);
    request.setFirmware(types);
    return Firmware::Chosen;
}

// One download from the command line: the objects of a run, the signals that stop it,
// the progress bar, and what is said and returned when it is over.
class CliDownload : private CommandRun {
public:
    CliDownload(QCoreApplication &app, const MachinePaths &paths)
        : CommandRun(stdout, paths), m_app(app), m_downloader(m_link, m_ports, m_surface)
    {
    }

    ~CliDownload() override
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
        const Firmware firmware = chooseFirmware(command, unitTypes, request, m_surface, &problem);
        if (firmware == Firmware::Ambiguous)
            return commandUsageError(QStringLiteral("download"), problem);
        if (firmware == Firmware::Missing) {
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
        const int status = endRun();
        if (m_report)
            m_report->end(m_downloader.outcome(),
                          runFailure(m_downloader.outcome(), signalled() ? SignalWatcher::signalName(stopSignal()) : QString(),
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

    // The first signal is "Stop Sending"; before a run (a question on the terminal) or
    // after it, it quits.
    QString stopNote() const override
    {
        return m_downloader.isRunning() ? QStringLiteral("stopping the download (again to quit at once)")
                                        : QStringLiteral("quitting");
    }
    void stopOnSignal() override
    {
        if (!m_downloader.isRunning()) {
            QTimer::singleShot(0, &m_app, &QCoreApplication::quit);
            return;
        }
        m_runStopped = true;
        m_downloader.stop(); // runEnded follows once the run's handlers have returned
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
    int endRun()
    {
        const RunOutcome &outcome = m_downloader.outcome();
        QString logFile = outcome.logFile;
        if (m_runStopped && logFile.isEmpty()) {
            m_surface.logLine(QStringLiteral("Stopped by ") + SignalWatcher::signalName(stopSignal()));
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
        // The run in one line; a worker's supervisor sums up every port itself.
        if (!m_report)
            m_surface.note(runResult(outcome).text);
        return m_signals.exitStatus(outcome.allVerified);
    }

    QCoreApplication &m_app;
    Downloader m_downloader;
    ServiceRecorder m_record{m_downloader, m_surface};
    bool m_runStopped = false; // the first signal stopped a run under way
    bool m_stopQueued = false;
    std::optional<WorkerReport> m_report; // set: a worker of a command of several ports
    bool m_wasTransferring = false;
    std::FILE *m_logCopy = nullptr;
    QString m_logTag; // the download log file's name ends in it
};

} // namespace

QString downloadHelp()
{
    return QString::fromUtf8(kHelp);
}

int runDownloadCommandLine(const CommandLine &command, const MachinePaths &paths)
{
    QCoreApplication &app = *QCoreApplication::instance();
    if (command.ports.size() > 1) {
        MultiLineDownload lines(app, paths);
        return lines.run(command);
    }
    CliDownload download(app, paths);
    return download.run(command);
}

} // namespace molvex
