// molvex-cli: the download without a window. Flags make a download request, the
// activity log goes to standard output, boxes to standard error; the exit status says
// whether every unit of the run was transferred and verified.
#include "clisurface.h"
#include "download/downloader.h"
#include "download/downloadset.h"
#include "download/unittypes.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "link/serialport.h"
#include "session/portcontrol.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace molvex;

namespace {

constexpr int kExitVerified = 0;
constexpr int kExitNotVerified = 1;
constexpr int kExitUsage = 2;

const char kHelp[] = R"HELP(Usage: molvex-cli download --port PORT --baud N --type CODE --version V
                          [--sys N | --set TEXT | --restart [--serial TEXT] | --rs232]
                          [--auto-reset] [--send-delay MS] [--repeat-delay MS]
                          [--return-delay MS] [--yes | --no] [--verbose]

Loads firmware into field controllers ("units") on an RS-485 bus or an RS-232 line,
as "Download to Unit" does in the window. Works in the current directory: the firmware
files (CODE followed by the version and ".HEX", any letter case) are found there, and
the download log file is written to log/ there (log/ is made when missing).

Choosing the firmware:
  --port PORT       COM number ("3": the link COM3 in the port directory, else
                    /dev/ttyS2) or a device path (/dev/ttyUSB0, a pseudo-terminal link)
  --baud N          download speed, as in the "Baud rate" box (9600 ... 230400); units
                    are always addressed at 9600 first (not needed with --rs232)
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
  --verbose         trace the frames sent (">>") on standard error
  --help            this text

Output: each line of the activity log on standard output as it is written; error and
warning boxes on standard error; a progress bar (lines, percent, time left) on standard
error while the file is sent, when standard error is a terminal.

Exit status: 0 when every unit of the run was transferred and verified (for one unit:
"File transfered OK"; for a set: each unit's "File transfered OK sysnr NN", and its
version and stored check sum read in the sweep); 1 when the run ended any other way
(refused, a unit failed, the port could not be opened, a link failure); 2 for a wrong
command line.
)HELP";

[[noreturn]] void usageError(const QString &reason)
{
    std::fprintf(stderr, "molvex-cli: %s (see --help)\n", reason.toLocal8Bit().constData());
    std::exit(kExitUsage);
}

int intOption(const QCommandLineParser &parser, const QCommandLineOption &option, int fallback, int min, int max)
{
    if (!parser.isSet(option))
        return fallback;
    bool ok = false;
    const int value = parser.value(option).trimmed().toInt(&ok);
    if (!ok || value < min || value > max)
        usageError(QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\"")
                       .arg(option.names().first())
                       .arg(min)
                       .arg(max)
                       .arg(parser.value(option)));
    return value;
}

// The FilBox row for --version: the exact version text, else the one that starts with it.
int versionRow(const QStringList &versions, const QString &wanted, QString *problem, bool *ambiguous)
{
    const int exact = int(versions.indexOf(wanted));
    if (exact >= 0)
        return exact;
    QList<int> rows;
    for (int i = 0; i < versions.size(); ++i)
        if (versions[i].startsWith(wanted))
            rows << i;
    if (rows.size() == 1)
        return rows.first();
    *ambiguous = rows.size() > 1;
    QStringList shown;
    for (const QString &v : versions)
        shown << (v.isEmpty() ? QStringLiteral("\"\"") : v);
    const QString found = shown.isEmpty() ? QStringLiteral("none") : shown.join(QStringLiteral(", "));
    *problem = rows.isEmpty() ? QStringLiteral("no firmware file of version %1 (versions found: %2)").arg(wanted, found)
                              : QStringLiteral("--version %1 matches more than one file (versions %2)").arg(wanted, found);
    return -1;
}

struct Flags {
    QCommandLineOption port{"port", "", "PORT"};
    QCommandLineOption baud{"baud", "", "N"};
    QCommandLineOption type{"type", "", "CODE"};
    QCommandLineOption version{"version", "", "V"};
    QCommandLineOption sys{"sys", "", "N"};
    QCommandLineOption set{"set", "", "TEXT"};
    QCommandLineOption restart{"restart", ""};
    QCommandLineOption serial{"serial", "", "TEXT"};
    QCommandLineOption rs232{"rs232", ""};
    QCommandLineOption autoReset{"auto-reset", ""};
    QCommandLineOption sendDelay{"send-delay", "", "MS"};
    QCommandLineOption repeatDelay{"repeat-delay", "", "MS"};
    QCommandLineOption returnDelay{"return-delay", "", "MS"};
    QCommandLineOption yes{"yes", ""};
    QCommandLineOption no{"no", ""};
    QCommandLineOption verbose{"verbose", ""};
    QCommandLineOption help{{"help", "h"}, ""};
    QCommandLineParser parser;

    Flags()
    {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({port, baud, type, version, sys, set, restart, serial, rs232, autoReset, sendDelay,
                           repeatDelay, returnDelay, yes, no, verbose, help});
    }
    bool isSet(const QCommandLineOption &option) const { return parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return parser.value(option); }
};

// Refuses what cannot make a download, with exit status 2.
void checkCommandLine(const Flags &f)
{
    const QStringList args = f.parser.positionalArguments();
    if (args.isEmpty())
        usageError(QStringLiteral("say what to do: molvex-cli download ..."));
    if (args.first() != QLatin1String("download"))
        usageError(QStringLiteral("unknown command \"%1\"").arg(args.first()));
    if (args.size() > 1)
        usageError(QStringLiteral("unexpected argument \"%1\"").arg(args.at(1)));
    for (const QCommandLineOption &needed : {f.port, f.type, f.version})
        if (!f.isSet(needed) || f.value(needed).trimmed().isEmpty())
            usageError(QStringLiteral("--%1 is required").arg(needed.names().first()));
    const int chosen = int(f.isSet(f.sys)) + int(f.isSet(f.set)) + int(f.isSet(f.restart)) + int(f.isSet(f.rs232));
    if (chosen > 1)
        usageError(QStringLiteral("choose one of --sys, --set, --restart and --rs232"));
    if (f.isSet(f.serial) && !f.isSet(f.restart))
        usageError(QStringLiteral("--serial goes with --restart"));
    if (f.isSet(f.yes) && f.isSet(f.no))
        usageError(QStringLiteral("choose --yes or --no, not both"));
    if (!f.isSet(f.baud) && !f.isSet(f.rs232))
        usageError(QStringLiteral("--baud is required"));
    if (f.isSet(f.set) && f.value(f.set).trimmed().isEmpty())
        usageError(QStringLiteral("--set needs a set such as 1,3,4-7,10"));
}

SendType sendTypeOf(const Flags &f)
{
    if (f.isSet(f.set))
        return SendType::BySet;
    if (f.isSet(f.restart))
        return SendType::ByRestart;
    if (f.isSet(f.rs232))
        return SendType::Rs232;
    return SendType::BySysNr;
}

// Everything of the request that the flags say; the firmware is chosen later.
DownloadRequest requestFromFlags(const Flags &f)
{
    DownloadRequest request;
    QString device = f.value(f.port).trimmed();
    bool isNumber = false;
    device.toInt(&isNumber);
    if (!isNumber && !device.startsWith(QLatin1Char('/')))
        device = QFileInfo(device).absoluteFilePath();
    request.port = device;
    // RS-232 holds the line at 9600, as the window's baud box does.
    request.baud = QString::number(intOption(f.parser, f.baud, 9600, 1, 100'000'000));
    request.sendType = sendTypeOf(f);
    request.sysNr = intOption(f.parser, f.sys, 1, 1, kMaxSysNr);
    request.setText = f.value(f.set);
    request.serialField = f.isSet(f.serial) ? f.value(f.serial) : QStringLiteral("cccccc");
    request.autoReset = f.isSet(f.autoReset);
    request.delays.sendDelayMs = intOption(f.parser, f.sendDelay, 3, 0, 60'000);
    request.delays.repeatDelayMs = intOption(f.parser, f.repeatDelay, 100, 0, 60'000);
    request.delays.returnDelay = intOption(f.parser, f.returnDelay, 3, 0, 60'000);
    if (f.isSet(f.yes))
        request.sameVersionAnswer = SameVersionAnswer::Yes;
    else if (f.isSet(f.no))
        request.sameVersionAnswer = SameVersionAnswer::No;
    return request;
}

// The unit type and the firmware file, from the current directory. False (after a
// note) when there is no such file: nothing is sent then.
bool chooseFirmware(const Flags &f, DownloadRequest &request, CliSurface &surface)
{
    UnitTypeList types;
    types.buildBuiltIns();
    const QString code = f.value(f.type).trimmed();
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
    const int row = versionRow(types.versions(), f.value(f.version).trimmed(), &problem, &ambiguous);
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

    Flags flags;
    if (!flags.parser.parse(QCoreApplication::arguments()))
        usageError(flags.parser.errorText());
    if (flags.isSet(flags.help)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    checkCommandLine(flags);
    DownloadRequest request = requestFromFlags(flags);
    if (flags.isSet(flags.verbose))
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.link.debug=true"));
    else
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));

    QtClock clock;
    SerialPort serialPort;
    LinkEngine link(serialPort, clock);
    CliSurface surface;
    PortControl ports(serialPort, surface);
    Downloader downloader(link, ports, surface);

    QDir().mkpath(QStringLiteral("log"));
    if (!chooseFirmware(flags, request, surface))
        return kExitNotVerified;

    QObject::connect(&serialPort, &Port::lost, &app,
                     [&](const QString &reason) { surface.note(QStringLiteral("the port went away: %1").arg(reason)); });
    surface.setBarEnabled(isatty(STDERR_FILENO));
    QObject::connect(&downloader, &Downloader::viewChanged, &app, [&] {
        if (downloader.step() == RunStep::Transfer)
            surface.showProgress(downloader.view().linesSent, downloader.view().lineCount);
    });
    QObject::connect(&downloader, &Downloader::runEnded, &app, [&] { QTimer::singleShot(0, &app, &QCoreApplication::quit); });

    downloader.start(request);
    if (downloader.isRunning())
        app.exec();
    clock.setQuitting(true);
    surface.clearBar();

    const RunOutcome &outcome = downloader.outcome();
    if (!outcome.logFile.isEmpty())
        surface.note(QStringLiteral("download log file %1").arg(outcome.logFile));
    return outcome.allVerified ? kExitVerified : kExitNotVerified;
}
