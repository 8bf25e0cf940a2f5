// molvex-cli: the download without a window. Flags fill the form model, the activity
// log goes to standard output, boxes to standard error; the exit status says whether
// every unit of the run was transferred and verified.
#include "clisurface.h"
#include "download/downloader.h"
#include "download/downloadset.h"
#include "download/unittypes.h"
#include "link/komm.h"
#include "link/portcontrol.h"
#include "link/qtclock.h"
#include "link/serialport.h"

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
                    are always addressed at 9600 first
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
  --rs232           the one unit on a point-to-point RS-232 line, at 9600 baud
                                                                  "RS 232 "cc""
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

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("molvex-cli"));

    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption port("port", "", "PORT");
    const QCommandLineOption baud("baud", "", "N");
    const QCommandLineOption type("type", "", "CODE");
    const QCommandLineOption version("version", "", "V");
    const QCommandLineOption sys("sys", "", "N");
    const QCommandLineOption set("set", "", "TEXT");
    const QCommandLineOption restart("restart", "");
    const QCommandLineOption serial("serial", "", "TEXT");
    const QCommandLineOption rs232("rs232", "");
    const QCommandLineOption autoReset("auto-reset", "");
    const QCommandLineOption sendDelay("send-delay", "", "MS");
    const QCommandLineOption repeatDelay("repeat-delay", "", "MS");
    const QCommandLineOption returnDelay("return-delay", "", "MS");
    const QCommandLineOption yes("yes", "");
    const QCommandLineOption no("no", "");
    const QCommandLineOption verbose("verbose", "");
    const QCommandLineOption help({"help", "h"}, "");
    parser.addOptions({port, baud, type, version, sys, set, restart, serial, rs232, autoReset, sendDelay, repeatDelay,
                       returnDelay, yes, no, verbose, help});
    if (!parser.parse(QCoreApplication::arguments()))
        usageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    const QStringList args = parser.positionalArguments();
    if (args.isEmpty())
        usageError(QStringLiteral("say what to do: molvex-cli download ..."));
    if (args.first() != QLatin1String("download"))
        usageError(QStringLiteral("unknown command \"%1\"").arg(args.first()));
    if (args.size() > 1)
        usageError(QStringLiteral("unexpected argument \"%1\"").arg(args.at(1)));
    for (const QCommandLineOption &needed : {port, type, version})
        if (!parser.isSet(needed) || parser.value(needed).trimmed().isEmpty())
            usageError(QStringLiteral("--%1 is required").arg(needed.names().first()));
    const int chosen = int(parser.isSet(sys)) + int(parser.isSet(set)) + int(parser.isSet(restart)) + int(parser.isSet(rs232));
    if (chosen > 1)
        usageError(QStringLiteral("choose one of --sys, --set, --restart and --rs232"));
    if (parser.isSet(serial) && !parser.isSet(restart))
        usageError(QStringLiteral("--serial goes with --restart"));
    if (parser.isSet(yes) && parser.isSet(no))
        usageError(QStringLiteral("choose --yes or --no, not both"));
    if (!parser.isSet(baud) && !parser.isSet(rs232))
        usageError(QStringLiteral("--baud is required"));
    int baudRate = intOption(parser, baud, 9600, 1, 100'000'000);
    if (parser.isSet(rs232) && baudRate != 9600)
        usageError(QStringLiteral("--rs232 runs at 9600 baud"));
    const int sysNr = intOption(parser, sys, 1, 1, kMaxSysNr);
    const int sendDelayMs = intOption(parser, sendDelay, 3, 0, 60'000);
    const int repeatDelayMs = intOption(parser, repeatDelay, 100, 0, 60'000);
    const int returnDelayMs = intOption(parser, returnDelay, 3, 0, 60'000);
    if (parser.isSet(set) && parser.value(set).trimmed().isEmpty())
        usageError(QStringLiteral("--set needs a set such as 1,3,4-7,10"));

    if (parser.isSet(verbose))
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.link.debug=true"));
    else
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));

    QtClock clock;
    SerialPort serialPort;
    Komm komm(serialPort, clock);
    FormState form;
    Answer answer = Answer::Ask;
    if (parser.isSet(yes))
        answer = Answer::Yes;
    else if (parser.isSet(no))
        answer = Answer::No;
    CliSurface surface(answer);
    PortControl ports(serialPort, form, surface);
    Downloader downloader(komm, ports, form, surface);

    // The bottom panel.
    QString device = parser.value(port).trimmed();
    bool isNumber = false;
    device.toInt(&isNumber);
    if (!isNumber && !device.startsWith(QLatin1Char('/')))
        device = QFileInfo(device).absoluteFilePath();
    form.comBxText = device;
    ports.ApplyComNumber();
    form.baudBoxText = QString::number(baudRate);

    // The send type and its controls.
    form.rs485Sys = !parser.isSet(set) && !parser.isSet(restart) && !parser.isSet(rs232);
    form.rs485ManySys = parser.isSet(set);
    form.rs485Serie = parser.isSet(restart);
    form.rs232 = parser.isSet(rs232);
    form.sendtype = PortControl::sendTypeFromButtons(form);
    form.sysNum1 = sysNr;
    if (parser.isSet(set))
        form.sysnrSetEdit = parser.value(set);
    form.serieEdit = parser.isSet(serial) ? parser.value(serial) : QStringLiteral("cccccc");
    form.autoReset = parser.isSet(autoReset);
    ports.ApplySendType();
    downloader.AutoResetClick();

    // Advanced settings.
    form.sendTid = sendDelayMs;
    form.repittid = repeatDelayMs;
    form.retDelayEd = returnDelayMs;
    komm.SendDelayMs = sendDelayMs;
    komm.RepeatDelayMs = repeatDelayMs;
    komm.ReturnDelaySetting = returnDelayMs;

    // Unit type and version, from the current directory.
    QDir().mkpath(QStringLiteral("log"));
    downloader.buildUnitTypes();
    const QString code = parser.value(type).trimmed();
    int typeRow = -1;
    for (int i = 0; i < form.uStreng.size(); ++i)
        if (form.uStreng[i].compare(code, Qt::CaseInsensitive) == 0)
            typeRow = i;
    if (typeRow < 0) {
        downloader.addUnitType(code, code);
        typeRow = int(form.uStreng.size()) - 1;
    }
    form.unitTypeIndex = typeRow;
    downloader.UnitTypeBoxChange();
    bool ambiguous = false;
    QString problem;
    form.filIndex = versionRow(form.filBoxItems, parser.value(version).trimmed(), &problem, &ambiguous);
    if (form.filIndex < 0) {
        if (ambiguous)
            usageError(problem);
        // Nothing to send: said before the port is touched.
        surface.note(QStringLiteral("%1 for type %2 in %3").arg(problem, form.utypelb, QDir::currentPath()));
        return kExitNotVerified;
    }
    form.notify();

    QObject::connect(&serialPort, &Port::lost, &app,
                     [&](const QString &reason) { surface.note(QStringLiteral("the port went away: %1").arg(reason)); });
    surface.setBarEnabled(isatty(STDERR_FILENO));
    QObject::connect(&form, &FormState::changed, &app, [&] {
        if (downloader.sendRut() == sr_data)
            surface.showProgress(form.progressValue, form.progressMax);
    });
    QObject::connect(&downloader, &Downloader::runEnded, &app, [&] { QTimer::singleShot(0, &app, &QCoreApplication::quit); });

    downloader.LastBtnClick();
    if (downloader.isRunning())
        app.exec();
    clock.setQuitting(true);
    surface.clearBar();

    const RunOutcome &outcome = downloader.outcome();
    if (!outcome.logFile.isEmpty())
        surface.note(QStringLiteral("download log file %1").arg(outcome.logFile));
    return outcome.allVerified ? kExitVerified : kExitNotVerified;
}
