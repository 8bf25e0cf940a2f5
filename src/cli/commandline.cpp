/*
 * Parses the molvex-cli command line. read and write are handed to parseUnitInfoLine. download is
 * checked in stages: the command and required flags, the set, each --port with its own set, the
 * baud and the numbers. Each stage stops at the first wrong thing and leaves its reason in *error.
 * The first port's device and set fill the DownloadRequest, while all ports stay in out.ports.
 * workerArguments turns a parsed command back into the arguments of one port's worker, and
 * versionRow picks the firmware row for --version.
 */
#include "commandline.h"

#include "commandflags.h"

#include "download/downloadset.h"
#include "link/frames.h"
#include "ports/networkaddress.h"
#include "ports/portenumerator.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <algorithm>
#include <optional>

namespace molvex {

const QStringList &baudBoxSpeeds()
{
    // A unit switched to any other speed could not be followed by anybody.
    static const QStringList kSpeeds{"9600", "19200", "38400", "57600", "115200", "230400"};
    return kSpeeds;
}

std::optional<QString> portDevice(const QString &value, const MachinePaths &paths, QString *error)
{
    // The machine's ports are listed by a SystemPortEnumerator over paths; a non-empty error wins
    // over any device.
    const PortChoice choice = choosePort(value, SystemPortEnumerator(paths), paths);
    if (!choice.error.isEmpty()) {
        *error = choice.error;
        return std::nullopt;
    }
    return choice.device;
}

int sysNrOfCode(const QByteArray &code)
{
    // Compares each number's code in turn and returns the first match. 0 means no match and is
    // never a valid number, since numbers start at 1.
    for (int n = 1; n <= kMaxSysNr; ++n)
        if (sysNrCode(n) == code)
            return n;
    return 0;
}

namespace {

// Bound to the function's static list, so the list is built on first use.
const QStringList &kBaudBoxSpeeds = baudBoxSpeeds();

// A whole number from min to max, the fallback when the flag is missing; nothing and a
// reason when it is something else.
std::optional<int> intOption(const CommandLineFlags &f, const QCommandLineOption &option, int fallback, int min, int max,
                             QString *error)
{
    // A missing flag gives the fallback without a range check.
    if (!f.isSet(option))
        return fallback;
    bool ok = false;
    // Trimmed, so " 42 " is accepted. "--sys 400" with max 359 gives: --sys needs a whole number
    // from 1 to 359, not "400".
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
bool checkChoices(const CommandLineFlags &f, QString *error)
{
    // Only "download" is accepted here, because parseCommandLine has already routed read and write
    // away.
    const QStringList args = f.parser.positionalArguments();
    if (args.isEmpty())
        *error = QStringLiteral("say what to do: molvex-cli download|read|write ...");
    else if (args.first() != QLatin1String("download"))
        *error = QStringLiteral("unknown command \"%1\"").arg(args.first());
    else if (args.size() > 1)
        *error = QStringLiteral("unexpected argument \"%1\"").arg(args.at(1));
    // Each required flag is checked only while no earlier error is set, so the first reason is
    // kept. A value of only blanks counts as missing.
    for (const QCommandLineOption &needed : {f.port, f.type, f.version})
        if (error->isEmpty() && (!f.isSet(needed) || f.value(needed).trimmed().isEmpty()))
            *error = QStringLiteral("--%1 is required").arg(needed.names().first());
    if (error->isEmpty() && f.isSet(f.json))
        *error = QStringLiteral("--json goes with read and write");
    if (!error->isEmpty())
        return false;
    // At most one send-type flag. With none the send type is BySysNr, unless a port's own set
    // decides it.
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

// A set must name at least one unit, each 1..359, as the window's set edit would.
bool checkSetText(const QString &text, const QString &flag, QString *error)
{
    QList<int> numbers;
    // The text must parse and yield at least one number, so "" or only separators is refused.
    if (parseDownloadSet(text, numbers) && !numbers.isEmpty())
        return true;
    *error = QStringLiteral("%1 needs a set such as 1,3,4-7,10 with numbers from 1 to %2, not \"%3\"")
                 .arg(flag)
                 .arg(kMaxSysNr)
                 .arg(text);
    return false;
}

bool checkSet(const CommandLineFlags &f, QString *error)
{
    return !f.isSet(f.set) || checkSetText(f.value(f.set), QStringLiteral("--set"), error);
}

// --baud is one of the box's speeds; RS-232 stays at 9600 whatever it says.
std::optional<QString> baudOf(const CommandLineFlags &f, QString *error)
{
    if (f.isSet(f.rs232))
        return QStringLiteral("9600");
    const QString baud = f.value(f.baud).trimmed();
    // An exact text match after trimming: "9600" is accepted, "09600" is not.
    if (kBaudBoxSpeeds.contains(baud))
        return baud;
    *error = QStringLiteral("--baud needs one of %1, not \"%2\"").arg(kBaudBoxSpeeds.join(QStringLiteral(", ")), f.value(f.baud));
    return std::nullopt;
}

SendType sendTypeOf(const CommandLineFlags &f)
{
    if (f.isSet(f.set))
        return SendType::BySet;
    if (f.isSet(f.restart))
        return SendType::ByRestart;
    if (f.isSet(f.rs232))
        return SendType::Rs232;
    return SendType::BySysNr;
}

// Every --port of a download with its own set, checked: no port twice, and a port's own
// set only where the command sends to a set (--set, or every port with its own).
bool readPorts(const CommandLineFlags &f, QList<LinePort> &ports, QString *error)
{
    // With --sys, --restart or --rs232 no port may carry its own set.
    const bool otherSendType = f.isSet(f.sys) || f.isSet(f.restart) || f.isSet(f.rs232);
    for (const QString &text : f.parser.values(f.port)) {
        LinePort choice = splitPortSet(text);
        if (choice.device.trimmed().isEmpty()) {
            *error = QStringLiteral("--port needs a COM number or a device path, not \"%1\"").arg(text);
            return false;
        }
        const std::optional<QString> device = portDevice(choice.device, f.paths, error);
        if (!device)
            return false;
        // Duplicates below are compared on the resolved device, not on the text as typed.
        choice.device = *device;
        const QString flag = QStringLiteral("--port ") + text;
        if (!choice.setText.isEmpty() && otherSendType) {
            *error = QStringLiteral("%1: a port's own set goes with --set or alone, not with --sys, --restart or --rs232").arg(flag);
            return false;
        }
        if (!choice.setText.isEmpty() && !checkSetText(choice.setText, flag, error))
            return false;
        for (const LinePort &earlier : std::as_const(ports))
            if (earlier.device == choice.device) {
                *error = QStringLiteral("--port %1 is given twice").arg(choice.device);
                return false;
            }
        ports.append(choice);
    }
    return true;
}

// The port's own sets decide the send type when the command names none; then every
// port needs one.
bool checkPortSets(const CommandLineFlags &f, const QList<LinePort> &ports, QString *error)
{
    // Nothing to check when no port has its own set or when --set covers the ports without one;
    // otherwise every port must have its own.
    const bool anyOwnSet = std::any_of(ports.begin(), ports.end(), [](const LinePort &p) { return !p.setText.isEmpty(); });
    if (!anyOwnSet || f.isSet(f.set))
        return true;
    for (const LinePort &port : ports)
        if (port.setText.isEmpty()) {
            *error = QStringLiteral("--port %1 has no set: give each port its own (PORT:SET) or --set for the others")
                         .arg(port.device);
            return false;
        }
    return true;
}

// The numbers of the request; false at the first one out of its range.
bool readNumbers(const CommandLineFlags &f, DownloadRequest &request, QString *error)
{
    // Defaults: sys 1 (1..kMaxSysNr); send delay 3, repeat delay 100 and return delay 3
    // milliseconds, each 0..60000.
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

bool parseCommandLine(const QStringList &arguments, const MachinePaths &paths, CommandLine &out, QString *error)
{
    CommandLineFlags f;
    f.paths = paths;
    // Cleared because the later checks take an empty *error to mean no error yet.
    error->clear();
    // Unknown options and missing option values are reported before any command check.
    if (!f.parser.parse(arguments)) {
        *error = f.parser.errorText();
        return false;
    }
    const QStringList args = f.parser.positionalArguments();
    // read and write leave here, so the download's requirements never apply to them.
    if (!args.isEmpty() && (args.first() == QLatin1String("read") || args.first() == QLatin1String("write")))
        return parseUnitInfoLine(f, out, error);
    if (!checkChoices(f, error) || !checkSet(f, error) || !readPorts(f, out.ports, error) ||
        !checkPortSets(f, out.ports, error))
        return false;
    const auto baud = baudOf(f, error);
    DownloadRequest &request = out.request;
    if (!baud || !readNumbers(f, request, error))
        return false;
    // checkChoices required --port, so out.ports has at least one entry here.
    const LinePort &first = out.ports.first();
    request.port = first.device;
    request.baud = *baud;
    // A first port with its own set sends by set whatever the flags say; otherwise the flags
    // decide.
    request.sendType = first.setText.isEmpty() ? sendTypeOf(f) : SendType::BySet;
    request.setText = first.setText.isEmpty() ? f.value(f.set) : first.setText;
    request.serialField = f.isSet(f.serial) ? f.value(f.serial) : QStringLiteral("cccccc");
    request.autoReset = f.isSet(f.autoReset);
    // With neither --yes nor --no, sameVersionAnswer keeps DownloadRequest's default.
    if (f.isSet(f.yes))
        request.sameVersionAnswer = PresetAnswer::Yes;
    else if (f.isSet(f.no))
        request.sameVersionAnswer = PresetAnswer::No;
    out.verbose = f.isSet(f.verbose);
    out.force = f.isSet(f.force);
    // --force answers the unchecked-file question Yes; without it the answer is No.
    request.uncheckedFileAnswer = out.force ? PresetAnswer::Yes : PresetAnswer::No;
    out.typeCode = f.value(f.type).trimmed();
    out.version = f.value(f.version).trimmed();
    out.workerTag = f.value(f.worker);
    // --worker goes only with a single port and a non-empty tag, which then becomes the request's
    // logTag.
    if (f.isSet(f.worker) && (out.ports.size() != 1 || out.workerTag.isEmpty())) {
        *error = QStringLiteral("--worker takes one --port and a tag");
        return false;
    }
    request.logTag = out.workerTag;
    return true;
}

LinePort splitPortSet(const QString &text)
{
    // A URL's own ":PORT" is never a set: the set is what follows it after one more ':'.
    if (isNetworkPortName(text)) {
        // A network name that does not split is taken whole as the device, with no set.
        const std::optional<NetworkNameSplit> split = splitNetworkName(text.trimmed());
        if (!split)
            return {text, QString()};
        return {split->url, split->tail.trimmed()};
    }
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {text, QString()};
    const QString tail = text.mid(colon + 1);
    // A trailing ':' is dropped and leaves no set.
    if (tail.isEmpty())
        return {text.left(colon), QString()}; // the escape of a device ending in ":1"
    // The tail must hold a digit and only digits, ',', '-' and blanks, with something before the
    // ':'. "/dev/ttyUSB0:1-3,5" gives device "/dev/ttyUSB0" and set "1-3,5"; a tail such as
    // "1.0-port0" fails, so the path is kept whole.
    static const QRegularExpression kSetText(QStringLiteral("^[0-9,\\- ]*[0-9][0-9,\\- ]*$"));
    if (colon == 0 || !kSetText.match(tail).hasMatch())
        return {text, QString()};
    return {text.left(colon), tail.trimmed()};
}

QStringList workerArguments(const CommandLine &command, int port, const QString &tag)
{
    const DownloadRequest &r = command.request;
    const LinePort &choice = command.ports.at(port);
    // Rebuilt in the form parseCommandLine accepts, so the worker parses the same choices back.
    QStringList args{"download", "--port", choice.device, "--type", command.typeCode, "--version", command.version};
    switch (r.sendType) {
    case SendType::BySysNr:
        args << "--sys" << QString::number(r.sysNr);
        break;
    case SendType::BySet:
        // The port's own set takes the place of the command's set.
        args << "--set" << (choice.setText.isEmpty() ? r.setText : choice.setText);
        break;
    case SendType::ByRestart:
        args << "--restart" << "--serial" << r.serialField;
        break;
    case SendType::Rs232:
        args << "--rs232";
        break;
    }
    // --rs232 goes without --baud, since checkChoices allows that and baudOf ignores --baud with
    // --rs232.
    if (r.sendType != SendType::Rs232)
        args << "--baud" << r.baud;
    if (r.autoReset)
        args << "--auto-reset";
    // All three delays are always passed, so the worker does not fall back on its own defaults.
    args << "--send-delay" << QString::number(r.delays.sendDelayMs) << "--repeat-delay"
         << QString::number(r.delays.repeatDelayMs) << "--return-delay" << QString::number(r.delays.returnDelay);
    // Ask passes neither --yes nor --no, so the worker keeps asking.
    if (r.sameVersionAnswer != PresetAnswer::Ask)
        args << (r.sameVersionAnswer == PresetAnswer::Yes ? "--yes" : "--no");
    if (command.force)
        args << "--force";
    if (command.verbose)
        args << "--verbose";
    return args << "--worker" << tag;
}

int versionRow(const QStringList &versions, const QString &wanted, QString *problem, bool *ambiguous)
{
    // An exact match wins before any prefix: "1.2" picks "1.2" over "1.20".
    const int exact = int(versions.indexOf(wanted));
    if (exact >= 0)
        return exact;
    QList<int> rows;
    for (int i = 0; i < versions.size(); ++i)
        if (versions[i].startsWith(wanted))
            rows << i;
    // With versions "1.20" and "1.21", wanted "1.2" matches two rows, which is ambiguous and gives
    // -1.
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
