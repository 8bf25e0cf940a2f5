#include "commandline.h"

#include "download/downloadset.h"
#include "link/frames.h"
#include "ports/portenumerator.h"
#include "unitinfo/identitygrid.h"
#include "unitinfo/unitinfo.h"

#include <QCommandLineParser>
#include <QFileInfo>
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
    const PortChoice choice = choosePort(value, SystemPortEnumerator(paths), paths);
    if (!choice.error.isEmpty()) {
        *error = choice.error;
        return std::nullopt;
    }
    return choice.device;
}

int sysNrOfCode(const QByteArray &code)
{
    for (int n = 1; n <= kMaxSysNr; ++n)
        if (sysNrCode(n) == code)
            return n;
    return 0;
}

namespace {

const QStringList &kBaudBoxSpeeds = baudBoxSpeeds();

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
    QCommandLineOption json{"json", ""};
    QCommandLineOption worker{"worker", "", "TAG"}; // not in the help: the supervisor's own
    QCommandLineParser parser;
    MachinePaths paths; // where --port looks for ports

    Flags()
    {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({port, baud, type, version, sys, set, restart, serial, rs232, autoReset, sendDelay,
                           repeatDelay, returnDelay, yes, no, force, verbose, json, worker});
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
        *error = QStringLiteral("say what to do: molvex-cli download|read|write ...");
    else if (args.first() != QLatin1String("download"))
        *error = QStringLiteral("unknown command \"%1\"").arg(args.first());
    else if (args.size() > 1)
        *error = QStringLiteral("unexpected argument \"%1\"").arg(args.at(1));
    for (const QCommandLineOption &needed : {f.port, f.type, f.version})
        if (error->isEmpty() && (!f.isSet(needed) || f.value(needed).trimmed().isEmpty()))
            *error = QStringLiteral("--%1 is required").arg(needed.names().first());
    if (error->isEmpty() && f.isSet(f.json))
        *error = QStringLiteral("--json goes with read and write");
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

// A set must name at least one unit, each 1..359, as the window's set edit would.
bool checkSetText(const QString &text, const QString &flag, QString *error)
{
    QList<int> numbers;
    if (parseDownloadSet(text, numbers) && !numbers.isEmpty())
        return true;
    *error = QStringLiteral("%1 needs a set such as 1,3,4-7,10 with numbers from 1 to %2, not \"%3\"")
                 .arg(flag)
                 .arg(kMaxSysNr)
                 .arg(text);
    return false;
}

bool checkSet(const Flags &f, QString *error)
{
    return !f.isSet(f.set) || checkSetText(f.value(f.set), QStringLiteral("--set"), error);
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

// Every --port of a download with its own set, checked: no port twice, and a port's own
// set only where the command sends to a set (--set, or every port with its own).
bool readPorts(const Flags &f, QList<LinePort> &ports, QString *error)
{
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
bool checkPortSets(const Flags &f, const QList<LinePort> &ports, QString *error)
{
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

// The flags of the download that read and write do not take, and --sys and --serial
// where the command has no use for them.
bool checkInfoFlags(const Flags &f, const QString &command, bool takesSys, bool takesSerial, bool takesType,
                    QString *error)
{
    QList<const QCommandLineOption *> foreign{&f.version, &f.set, &f.restart, &f.rs232, &f.autoReset,
                                              &f.sendDelay, &f.repeatDelay, &f.returnDelay, &f.yes,
                                              &f.no, &f.force};
    if (!takesSys)
        foreign << &f.sys;
    if (!takesSerial)
        foreign << &f.serial;
    if (!takesType)
        foreign << &f.type;
    for (const QCommandLineOption *option : foreign)
        if (f.isSet(*option)) {
            *error = QStringLiteral("--%1 does not go with %2").arg(option->names().first(), command);
            return false;
        }
    if (!f.isSet(f.port) || f.value(f.port).trimmed().isEmpty()) {
        *error = QStringLiteral("--port is required");
        return false;
    }
    if (f.parser.values(f.port).size() > 1 || f.isSet(f.worker)) {
        *error = QStringLiteral("%1 takes one --port").arg(command);
        return false;
    }
    return true;
}

// --sys as the Sys nr cell: "cc", or the decimal number of a number or a code, so that
// every read addresses that unit (the check-sum and resource reads take a code for "cc").
std::optional<QString> sysCellOf(const Flags &f, QString *error)
{
    if (!f.isSet(f.sys))
        return QStringLiteral("cc");
    const QString text = f.value(f.sys).trimmed();
    const auto address = unitAddress(text);
    if (!address) {
        *error = QStringLiteral("--sys needs a system number from 1 to %1, its code (07, C3) or cc, not \"%2\"")
                     .arg(kMaxSysNr)
                     .arg(f.value(f.sys));
        return std::nullopt;
    }
    if (*address == "cc")
        return QStringLiteral("cc");
    return QString::number(sysNrOfCode(*address));
}

// A WHAT of read, as the request keeps it ("res:03" becomes "res:3"); empty when it is none.
QString readItemOf(const QString &what)
{
    static const QStringList kNamed{"serial", "sysnr", "version", "checksum1", "checksum2", "resources"};
    if (kNamed.contains(what))
        return what;
    if (!what.startsWith(QLatin1String("res:")))
        return QString();
    bool ok = false;
    const int n = what.mid(4).toInt(&ok);
    if (!ok || n < 1 || n > IdentityGrid::kResources || what.mid(4).trimmed() != what.mid(4))
        return QString();
    return QStringLiteral("res:%1").arg(n);
}

bool parseRead(const Flags &f, const QStringList &args, UnitInfoRequest &info, QString *error)
{
    if (!checkInfoFlags(f, QStringLiteral("read"), true, false, false, error))
        return false;
    if (args.size() < 2) {
        *error = QStringLiteral("say what to read: serial, sysnr, version, checksum1, checksum2, res:N, resources");
        return false;
    }
    for (const QString &what : args.mid(1)) {
        const QString item = readItemOf(what);
        if (item.isEmpty()) {
            *error = what.startsWith(QLatin1String("res:"))
                         ? QStringLiteral("res:N needs a resource from 1 to %1, not \"%2\"").arg(IdentityGrid::kResources).arg(what)
                         : QStringLiteral("nothing to read called \"%1\"").arg(what);
            return false;
        }
        if (!info.items.contains(item))
            info.items << item;
    }
    const auto cell = sysCellOf(f, error);
    if (!cell)
        return false;
    info.sysNr = *cell;
    return true;
}

bool parseWrite(const Flags &f, const QStringList &args, UnitInfoRequest &info, QString *error)
{
    const QString what = args.value(1);
    if (what != QLatin1String("serial") && what != QLatin1String("sysnr")) {
        *error = what.isEmpty() ? QStringLiteral("say what to write: serial VALUE or sysnr NEW")
                                : QStringLiteral("nothing to write called \"%1\"").arg(what);
        return false;
    }
    info.writeSerial = what == QLatin1String("serial");
    const QString command = QStringLiteral("write ") + what;
    if (!checkInfoFlags(f, command, info.writeSerial, !info.writeSerial, !info.writeSerial, error))
        return false;
    if (args.size() < 3) {
        *error = QStringLiteral("%1 needs its %2").arg(command, info.writeSerial ? "VALUE" : "NEW");
        return false;
    }
    if (args.size() > 3) {
        *error = QStringLiteral("unexpected argument \"%1\"").arg(args.at(3));
        return false;
    }
    info.value = args.at(2);
    if (info.writeSerial) {
        if (info.value.isEmpty() || info.value.size() > 6) {
            *error = QStringLiteral("the serial number needs 1 to 6 characters, not \"%1\"").arg(info.value);
            return false;
        }
        if (!f.isSet(f.sys)) {
            *error = QStringLiteral("write serial needs --sys (cc for any unit)");
            return false;
        }
        const auto cell = sysCellOf(f, error);
        if (!cell)
            return false;
        info.sysNr = *cell;
        return true;
    }
    if (!systemNumberCode(info.value)) {
        *error = QStringLiteral("the new system number needs 1 to %1 or its code, not \"%2\"").arg(kMaxSysNr).arg(info.value);
        return false;
    }
    info.serial = f.value(f.serial);
    if (!f.isSet(f.serial) || info.serial.trimmed().isEmpty()) {
        *error = QStringLiteral("write sysnr needs --serial, the unit's serial number");
        return false;
    }
    if (info.serial.size() > 6) {
        *error = QStringLiteral("--serial needs at most 6 characters, not \"%1\"").arg(info.serial);
        return false;
    }
    info.typeCode = f.value(f.type).trimmed();
    return true;
}

// read and write: their own flags, WHAT and the values.
bool parseInfoCommand(const Flags &f, CommandLine &out, QString *error)
{
    const QStringList args = f.parser.positionalArguments();
    UnitInfoRequest &info = out.info;
    const bool read = args.first() == QLatin1String("read");
    out.command = read ? CommandLine::Command::Read : CommandLine::Command::Write;
    if (!(read ? parseRead(f, args, info, error) : parseWrite(f, args, info, error)))
        return false;
    if (f.isSet(f.baud)) {
        info.baud = f.value(f.baud).trimmed();
        if (!kBaudBoxSpeeds.contains(info.baud)) {
            *error = QStringLiteral("--baud needs one of %1, not \"%2\"")
                         .arg(kBaudBoxSpeeds.join(QStringLiteral(", ")), f.value(f.baud));
            return false;
        }
    }
    const auto device = portDevice(f.value(f.port), f.paths, error);
    if (!device)
        return false;
    info.port = *device;
    info.json = f.isSet(f.json);
    out.verbose = f.isSet(f.verbose);
    return true;
}

} // namespace

bool parseCommandLine(const QStringList &arguments, const MachinePaths &paths, CommandLine &out, QString *error)
{
    Flags f;
    f.paths = paths;
    error->clear();
    if (!f.parser.parse(arguments)) {
        *error = f.parser.errorText();
        return false;
    }
    const QStringList args = f.parser.positionalArguments();
    if (!args.isEmpty() && (args.first() == QLatin1String("read") || args.first() == QLatin1String("write")))
        return parseInfoCommand(f, out, error);
    if (!checkChoices(f, error) || !checkSet(f, error) || !readPorts(f, out.ports, error) ||
        !checkPortSets(f, out.ports, error))
        return false;
    const auto baud = baudOf(f, error);
    DownloadRequest &request = out.request;
    if (!baud || !readNumbers(f, request, error))
        return false;
    const LinePort &first = out.ports.first();
    request.port = first.device;
    request.baud = *baud;
    request.sendType = first.setText.isEmpty() ? sendTypeOf(f) : SendType::BySet;
    request.setText = first.setText.isEmpty() ? f.value(f.set) : first.setText;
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
    out.workerTag = f.value(f.worker);
    if (f.isSet(f.worker) && (out.ports.size() != 1 || out.workerTag.isEmpty())) {
        *error = QStringLiteral("--worker takes one --port and a tag");
        return false;
    }
    request.logTag = out.workerTag;
    return true;
}

LinePort splitPortSet(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return {text, QString()};
    const QString tail = text.mid(colon + 1);
    if (tail.isEmpty())
        return {text.left(colon), QString()}; // the escape of a device ending in ":1"
    static const QRegularExpression kSetText(QStringLiteral("^[0-9,\\- ]*[0-9][0-9,\\- ]*$"));
    if (colon == 0 || !kSetText.match(tail).hasMatch())
        return {text, QString()};
    return {text.left(colon), tail.trimmed()};
}

QStringList workerArguments(const CommandLine &command, int port, const QString &tag)
{
    const DownloadRequest &r = command.request;
    const LinePort &choice = command.ports.at(port);
    QStringList args{"download", "--port", choice.device, "--type", command.typeCode, "--version", command.version};
    switch (r.sendType) {
    case SendType::BySysNr:
        args << "--sys" << QString::number(r.sysNr);
        break;
    case SendType::BySet:
        args << "--set" << (choice.setText.isEmpty() ? r.setText : choice.setText);
        break;
    case SendType::ByRestart:
        args << "--restart" << "--serial" << r.serialField;
        break;
    case SendType::Rs232:
        args << "--rs232";
        break;
    }
    if (r.sendType != SendType::Rs232)
        args << "--baud" << r.baud;
    if (r.autoReset)
        args << "--auto-reset";
    args << "--send-delay" << QString::number(r.delays.sendDelayMs) << "--repeat-delay"
         << QString::number(r.delays.repeatDelayMs) << "--return-delay" << QString::number(r.delays.returnDelay);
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
