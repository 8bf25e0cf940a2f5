// The command lines of read and write.
#include "commandflags.h"
#include "unit/unitprotocol.h"

#include "download/downloadset.h"
#include "link/frames.h"

namespace molvex {

namespace {

// The flags of the download that read and write do not take, and --sys and --serial
// where the command has no use for them.
bool checkInfoFlags(const CommandLineFlags &f, const QString &command, bool takesSys, bool takesSerial, bool takesType,
                    QString *error)
{
    // The first option in this list that is set decides the message, so this order fixes which
    // option is named when several foreign ones are given.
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
    // A --port given only as blanks counts as missing.
    if (!f.isSet(f.port) || f.value(f.port).trimmed().isEmpty()) {
        *error = QStringLiteral("--port is required");
        return false;
    }
    // A repeated --port, or the worker option, would address more than one port, so both are
    // refused.
    if (f.parser.values(f.port).size() > 1 || f.isSet(f.worker)) {
        *error = QStringLiteral("%1 takes one --port").arg(command);
        return false;
    }
    return true;
}

// --sys as the Sys nr cell: "cc", or the decimal number of a number or a code, so that
// every read addresses that unit (the check-sum and resource reads take a code for "cc").
std::optional<QString> sysCellOf(const CommandLineFlags &f, QString *error)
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
    // unitAddress returns the code. "cc" stays as it is, and any other code becomes its decimal
    // system number through sysNrOfCode.
    if (*address == "cc")
        return QStringLiteral("cc");
    return QString::number(sysNrOfCode(*address));
}

// A WHAT of read, as the request keeps it ("res:03" becomes "res:3"); empty when it is none.
QString readItemOf(const QString &what)
{
    static const QStringList kNamed{"serial", "sysnr", "version", "checksum1", "checksum2", "resources"};
    // These names pass unchanged; anything else must have the form res:N.
    if (kNamed.contains(what))
        return what;
    if (!what.startsWith(QLatin1String("res:")))
        return QString();
    bool ok = false;
    const int n = what.mid(4).toInt(&ok);
    // The number must lie from 1 to kReadableResources with no blanks around it, so "res: 3" is
    // refused while "res:03" becomes "res:3".
    if (!ok || n < 1 || n > kReadableResources || what.mid(4).trimmed() != what.mid(4))
        return QString();
    return QStringLiteral("res:%1").arg(n);
}

bool parseRead(const CommandLineFlags &f, const QStringList &args, UnitInfoRequest &info, QString *error)
{
    // read accepts --sys but neither --serial nor --type.
    if (!checkInfoFlags(f, QStringLiteral("read"), true, false, false, error))
        return false;
    // args[0] is the command word itself, so at least one WHAT has to follow it.
    if (args.size() < 2) {
        *error = QStringLiteral("say what to read: serial, sysnr, version, checksum1, checksum2, res:N, resources");
        return false;
    }
    for (const QString &what : args.mid(1)) {
        const QString item = readItemOf(what);
        if (item.isEmpty()) {
            *error = what.startsWith(QLatin1String("res:"))
                         ? QStringLiteral("res:N needs a resource from 1 to %1, not \"%2\"").arg(kReadableResources).arg(what)
                         : QStringLiteral("nothing to read called \"%1\"").arg(what);
            return false;
        }
        // Duplicates are dropped while first-mention order is kept: "read serial version serial"
        // asks for serial, then version.
        if (!info.items.contains(item))
            info.items << item;
    }
    // --sys is checked only after every WHAT has passed, so a bad WHAT is reported first.
    const auto cell = sysCellOf(f, error);
    if (!cell)
        return false;
    info.sysNr = *cell;
    return true;
}

bool parseWrite(const CommandLineFlags &f, const QStringList &args, UnitInfoRequest &info, QString *error)
{
    // value(1) is empty when no WHAT was given, which selects the "say what to write" message.
    const QString what = args.value(1);
    if (what != QLatin1String("serial") && what != QLatin1String("sysnr")) {
        *error = what.isEmpty() ? QStringLiteral("say what to write: serial VALUE or sysnr NEW")
                                : QStringLiteral("nothing to write called \"%1\"").arg(what);
        return false;
    }
    info.writeSerial = what == QLatin1String("serial");
    const QString command = QStringLiteral("write ") + what;
    // write serial takes --sys only; write sysnr takes --serial and --type instead.
    if (!checkInfoFlags(f, command, info.writeSerial, !info.writeSerial, !info.writeSerial, error))
        return false;
    if (args.size() < 3) {
        *error = QStringLiteral("%1 needs its %2").arg(command, info.writeSerial ? "VALUE" : "NEW");
        return false;
    }
    // Exactly three positional arguments are allowed: the command word, serial or sysnr, and the
    // value.
    if (args.size() > 3) {
        *error = QStringLiteral("unexpected argument \"%1\"").arg(args.at(3));
        return false;
    }
    info.value = args.at(2);
    if (info.writeSerial) {
        // The value is taken as typed, without trimming, so blanks count toward the six
        // characters.
        if (info.value.isEmpty() || info.value.size() > 6) {
            *error = QStringLiteral("the serial number needs 1 to 6 characters, not \"%1\"").arg(info.value);
            return false;
        }
        // Unlike read, write serial does not fall back to "cc": --sys must be given, even if only
        // as cc.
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
    // systemNumberCode decides which new numbers are valid, but info.value keeps the text as
    // typed.
    if (!systemNumberCode(info.value)) {
        *error = QStringLiteral("the new system number needs 1 to %1 or its code, not \"%2\"").arg(kMaxSysNr).arg(info.value);
        return false;
    }
    // --serial may be padded with blanks but may not be only blanks; the stored value keeps the
    // blanks, and they count toward the six-character limit.
    info.serial = f.value(f.serial);
    if (!f.isSet(f.serial) || info.serial.trimmed().isEmpty()) {
        *error = QStringLiteral("write sysnr needs --serial, the unit's serial number");
        return false;
    }
    if (info.serial.size() > 6) {
        *error = QStringLiteral("--serial needs at most 6 characters, not \"%1\"").arg(info.serial);
        return false;
    }
    // The type code is stored trimmed and is not checked here.
    info.typeCode = f.value(f.type).trimmed();
    return true;
}

} // namespace

bool parseUnitInfoLine(const CommandLineFlags &f, CommandLine &out, QString *error)
{
    const QStringList args = f.parser.positionalArguments();
    UnitInfoRequest &info = out.info;
    // Any first word other than read is parsed as write.
    const bool read = args.first() == QLatin1String("read");
    out.command = read ? CommandLine::Command::Read : CommandLine::Command::Write;
    if (!(read ? parseRead(f, args, info, error) : parseWrite(f, args, info, error)))
        return false;
    if (f.isSet(f.baud)) {
        info.baud = f.value(f.baud).trimmed();
        // --baud must equal one of baudBoxSpeeds after trimming; the message quotes the untrimmed
        // text.
        if (!baudBoxSpeeds().contains(info.baud)) {
            *error = QStringLiteral("--baud needs one of %1, not \"%2\"")
                         .arg(baudBoxSpeeds().join(QStringLiteral(", ")), f.value(f.baud));
            return false;
        }
    }
    // The port is resolved last, through the machine's folders in paths, so flag and argument
    // errors are reported before any port lookup error.
    const auto device = portDevice(f.value(f.port), f.paths, error);
    if (!device)
        return false;
    info.port = *device;
    info.json = f.isSet(f.json);
    out.verbose = f.isSet(f.verbose);
    return true;
}

} // namespace molvex
