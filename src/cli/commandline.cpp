#include "commandline.h"

#include "download/downloadset.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <optional>

namespace molvex {

const char kCommandLineHelp[] = R"HELP(Usage: molvex-cli download --port PORT --baud N --type CODE --version V
                          [--sys N | --set TEXT | --restart [--serial TEXT] | --rs232]
                          [--auto-reset] [--send-delay MS] [--repeat-delay MS]
                          [--return-delay MS] [--yes | --no] [--force] [--verbose]

Loads firmware into field controllers ("units") on an RS-485 bus or an RS-232 line,
as "Download to Unit" does in the window. Works in the current directory: the firmware
files (CODE followed by the version and ".HEX", any letter case) are found there, and
the download log file is written to log/ there (log/ is made when missing).

Choosing the firmware:
  --port PORT       COM number ("3": the link COM3 in the port directory, else
                    /dev/ttyS2) or a device path (/dev/ttyUSB0, a pseudo-terminal link)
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
error while the file is sent, when standard error is a terminal.

Exit status: 0 when every unit of the run was transferred and verified (for one unit:
"File transfered OK"; for a set: each unit's "File transfered OK sysnr NN", and its
version and stored check sum read in the sweep); 1 when the run ended any other way
(refused, a unit failed, the port could not be opened, a link failure); 2 for a wrong
command line.
)HELP";

namespace {

// The speeds of the "Baud rate" box: a unit switched to any other speed could not be
// followed by anybody.
const QStringList kBaudBoxSpeeds{"9600", "19200", "38400", "57600", "115200", "230400"};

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
    QCommandLineOption force{"force", ""};
    QCommandLineOption verbose{"verbose", ""};
    QCommandLineOption help{{"help", "h"}, ""};
    QCommandLineParser parser;

    Flags()
    {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({port, baud, type, version, sys, set, restart, serial, rs232, autoReset, sendDelay,
                           repeatDelay, returnDelay, yes, no, force, verbose, help});
    }
    bool isSet(const QCommandLineOption &option) const { return parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return parser.value(option); }
};

// A whole number from min to max, the fallback when the flag is missing; nothing and a
// reason when it is something else.
std::optional<int> intOption(const Flags &f, const QCommandLineOption &option, int fallback, int min, int max,
                             QString *error)
{
    if (!f.isSet(option))
        return fallback;
    bool ok = false;
    const int value = f.value(option).trimmed().toInt(&ok);
    if (ok && value >= min && value <= max)
        return value;
    *error = QStringLiteral("--%1 needs a whole number from %2 to %3, not \"%4\"")
                 .arg(option.names().first())
                 .arg(min)
                 .arg(max)
                 .arg(f.value(option));
    return std::nullopt;
}

// The command, the required flags and the flags that exclude each other.
bool checkChoices(const Flags &f, QString *error)
{
    const QStringList args = f.parser.positionalArguments();
    if (args.isEmpty())
        *error = QStringLiteral("say what to do: molvex-cli download ...");
    else if (args.first() != QLatin1String("download"))
        *error = QStringLiteral("unknown command \"%1\"").arg(args.first());
    else if (args.size() > 1)
        *error = QStringLiteral("unexpected argument \"%1\"").arg(args.at(1));
    for (const QCommandLineOption &needed : {f.port, f.type, f.version})
        if (error->isEmpty() && (!f.isSet(needed) || f.value(needed).trimmed().isEmpty()))
            *error = QStringLiteral("--%1 is required").arg(needed.names().first());
    if (!error->isEmpty())
        return false;
    const int chosen = int(f.isSet(f.sys)) + int(f.isSet(f.set)) + int(f.isSet(f.restart)) + int(f.isSet(f.rs232));
    if (chosen > 1)
        *error = QStringLiteral("choose one of --sys, --set, --restart and --rs232");
    else if (f.isSet(f.serial) && !f.isSet(f.restart))
        *error = QStringLiteral("--serial goes with --restart");
    else if (f.isSet(f.yes) && f.isSet(f.no))
        *error = QStringLiteral("choose --yes or --no, not both");
    else if (!f.isSet(f.baud) && !f.isSet(f.rs232))
        *error = QStringLiteral("--baud is required");
    return error->isEmpty();
}

// --set must name at least one unit, each 1..359, as the window's set edit would.
bool checkSet(const Flags &f, QString *error)
{
    if (!f.isSet(f.set))
        return true;
    QList<int> numbers;
    if (parseDownloadSet(f.value(f.set), numbers) && !numbers.isEmpty())
        return true;
    *error = QStringLiteral("--set needs a set such as 1,3,4-7,10 with numbers from 1 to %1, not \"%2\"")
                 .arg(kMaxSysNr)
                 .arg(f.value(f.set));
    return false;
}

// --baud is one of the box's speeds; RS-232 stays at 9600 whatever it says.
std::optional<QString> baudOf(const Flags &f, QString *error)
{
    if (f.isSet(f.rs232))
        return QStringLiteral("9600");
    const QString baud = f.value(f.baud).trimmed();
    if (kBaudBoxSpeeds.contains(baud))
        return baud;
    *error = QStringLiteral("--baud needs one of %1, not \"%2\"").arg(kBaudBoxSpeeds.join(QStringLiteral(", ")), f.value(f.baud));
    return std::nullopt;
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

QString deviceOf(const Flags &f)
{
    QString device = f.value(f.port).trimmed();
    bool isNumber = false;
    device.toInt(&isNumber);
    if (!isNumber && !device.startsWith(QLatin1Char('/')))
        device = QFileInfo(device).absoluteFilePath();
    return device;
}

// The numbers of the request; false at the first one out of its range.
bool readNumbers(const Flags &f, DownloadRequest &request, QString *error)
{
    const auto sysNr = intOption(f, f.sys, 1, 1, kMaxSysNr, error);
    const auto send = intOption(f, f.sendDelay, 3, 0, 60'000, error);
    const auto repeat = intOption(f, f.repeatDelay, 100, 0, 60'000, error);
    const auto ret = intOption(f, f.returnDelay, 3, 0, 60'000, error);
    if (!sysNr || !send || !repeat || !ret)
        return false;
    request.sysNr = *sysNr;
    request.delays = LinkDelays{*send, *repeat, *ret};
    return true;
}

} // namespace

bool parseCommandLine(const QStringList &arguments, CommandLine &out, QString *error)
{
    Flags f;
    error->clear();
    if (!f.parser.parse(arguments)) {
        *error = f.parser.errorText();
        return false;
    }
    out.help = f.isSet(f.help);
    if (out.help)
        return true;
    if (!checkChoices(f, error) || !checkSet(f, error))
        return false;
    const auto baud = baudOf(f, error);
    DownloadRequest &request = out.request;
    if (!baud || !readNumbers(f, request, error))
        return false;
    request.port = deviceOf(f);
    request.baud = *baud;
    request.sendType = sendTypeOf(f);
    request.setText = f.value(f.set);
    request.serialField = f.isSet(f.serial) ? f.value(f.serial) : QStringLiteral("cccccc");
    request.autoReset = f.isSet(f.autoReset);
    if (f.isSet(f.yes))
        request.sameVersionAnswer = PresetAnswer::Yes;
    else if (f.isSet(f.no))
        request.sameVersionAnswer = PresetAnswer::No;
    out.verbose = f.isSet(f.verbose);
    out.force = f.isSet(f.force);
    request.uncheckedFileAnswer = out.force ? PresetAnswer::Yes : PresetAnswer::No;
    out.typeCode = f.value(f.type).trimmed();
    out.version = f.value(f.version).trimmed();
    return true;
}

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

} // namespace molvex
