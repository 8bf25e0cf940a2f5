/*
 * Turns a comma-separated list of key or key=value items into a UnitConfig and provides the
 * matching help text. parseUnitSpec applies items in order on top of whatever the config already
 * holds. It stops at the first bad item with a message, and items before it stay applied. Keys are
 * matched case-insensitively and values are kept as written. A repeated key overwrites its earlier
 * value, except mute, which appends.
 */
#include "unitoptions.h"

#include <QMap>

namespace molvex::sim {

namespace {

// Always returns false, so callers can write return fail(...) or chain it after || to both set the
// message and fail.
bool fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

// On a bad or out-of-range value, out is left unchanged.
bool readInt(const QString &value, int min, int max, int &out)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    out = v;
    return true;
}

bool readFlag(const QString &value, bool &out)
{
    // A null value, meaning the key came without '=', turns the flag on.
    if (value.isNull() || value == "1" || value == "yes" || value == "on") {
        out = true;
        return true;
    }
    if (value == "0" || value == "no" || value == "off") {
        out = false;
        return true;
    }
    return false;
}

// vanish=N (a firmware line) or one of its words; false when the value is neither.
bool vanishPoint(const QString &value, UnitFaults &faults)
{
    // The words are compared lowercased; any other value must be a firmware line index.
    static const QMap<QString, VanishPoint> kWords{
        {"reset", VanishPoint::Reset}, {"boot", VanishPoint::Boot}, {"checksum", VanishPoint::Checksum}};
    if (kWords.contains(value.toLower())) {
        faults.vanish = kWords.value(value.toLower());
        faults.vanishAtLine = -1;
        return true;
    }
    // A non-numeric value fails here and leaves vanish and vanishAtLine as they were.
    if (!readInt(value, 0, 1'000'000, faults.vanishAtLine))
        return false;
    faults.vanish = VanishPoint::Line;
    return true;
}

bool printable(const QString &text)
{
    // Only visible ASCII is allowed, with no spaces, so the Latin-1 bytes of a checked value equal
    // its characters.
    for (QChar c : text)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

} // namespace

bool parseUnitSpec(const QString &spec, UnitConfig &config, QString *error)
{
    // Empty items such as a trailing comma are skipped, and each item is trimmed before parsing.
    const QStringList items = spec.split(',', Qt::SkipEmptyParts);
    for (const QString &raw : items) {
        const QString item = raw.trimmed();
        const int eq = item.indexOf('=');
        // Without '=', the whole item is the key and the value is a null QString, which flag and
        // hexBytes read as "no value".
        const QString key = (eq < 0 ? item : item.left(eq)).toLower();
        const QString value = eq < 0 ? QString() : item.mid(eq + 1);
        const QByteArray bytes = value.toLatin1();
        // Lengths are counted in characters; the printable check guarantees that the same count
        // holds for the bytes stored.
        auto fixed = [&](int width, QByteArray &out) {
            if (value.size() != width || !printable(value))
                return fail(error, QStringLiteral("%1 needs %2 printable characters: %3").arg(key).arg(width).arg(value));
            out = bytes;
            return true;
        };
        auto number = [&](int min, int max, int &out) {
            if (!readInt(value, min, max, out))
                return fail(error, QStringLiteral("%1 needs a number from %2 to %3: %4").arg(key).arg(min).arg(max).arg(value));
            return true;
        };
        // Without '=', hexBytes uses the fault's default bytes.
        auto hexBytes = [&](const QByteArray &fallback, QByteArray &out) {
            if (value.isNull()) {
                out = fallback;
                return true;
            }
            const QByteArray hex = QByteArray::fromHex(bytes);
            // A round trip back to lowercase hex must reproduce the input exactly. This rejects
            // odd-length input such as "abc" (toHex always gives an even length) and any non-hex
            // character.
            if (hex.isEmpty() || hex.toHex() != bytes.toLower())
                return fail(error, QStringLiteral("%1 takes hex bytes such as 00ff7f: %2").arg(key, value));
            out = hex;
            return true;
        };
        auto flag = [&](bool &out) {
            if (!readFlag(value, out))
                return fail(error, QStringLiteral("%1 takes no value or 1/0: %2").arg(key, value));
            return true;
        };
        bool ok = true;
        if (key == "sys")
            ok = number(1, 359, config.sysNr);
        else if (key == "serial")
            ok = fixed(6, config.serial);
        else if (key == "type")
            ok = fixed(2, config.type);
        else if (key == "version")
            ok = fixed(4, config.version);
        else if (key == "bootver") {
            // A six-character bootver is stored as given; any other length must be exactly four
            // characters.
            if (value.size() == 6)
                ok = fixed(6, config.bootVersion);
            else
                ok = fixed(4, config.bootVersion);
        } else if (key == "stored")
            ok = fixed(6, config.storedChecksum);
        else if (key == "calc")
            ok = fixed(6, config.calculatedChecksum);
        else if (key == "boottime")
            ok = number(0, 3'600'000, config.bootTimeMs);
        else if (key == "resettime")
            ok = number(0, 3'600'000, config.resetTimeMs);
        else if (key == "delay")
            ok = number(0, 10'000, config.replyDelayMs);
        else if (key == "after")
            ok = fixed(4, config.versionAfterDownload);
        else if (key.startsWith("res") && key.size() == 5 && key[3].isDigit() && key[4].isDigit()) {
            // For example, "res25=ABCDEF" sets resource field "25". The key must be "res" followed
            // by exactly two digits.
            QByteArray v;
            ok = fixed(6, v);
            if (ok)
                config.resources.insert(key.mid(3).toLatin1(), v);
        } else if (key == "nocheck") {
            // nocheck and noclock turn their option off, so the flag value is inverted before it
            // is stored.
            bool on = false;
            ok = flag(on);
            config.checkFrames = !on;
        } else if (key == "noclock") {
            bool on = false;
            ok = flag(on);
            config.answerClock = !on;
        } else if (key == "silent")
            ok = flag(config.faults.silent);
        else if (key == "noreset")
            ok = flag(config.faults.noResetAnswer);
        else if (key == "noack")
            ok = number(0, 1'000'000, config.faults.neverAckLine);
        else if (key == "wrongtype")
            ok = fixed(2, config.faults.wrongType);
        else if (key == "badsum")
            ok = flag(config.faults.differingChecksums);
        else if (key == "echo")
            ok = flag(config.faults.echo);
        else if (key == "garbage")
            ok = hexBytes(QByteArray("\x00\xFF\x7F", 3), config.faults.garbage);
        else if (key == "acknoise")
            ok = hexBytes(QByteArray("\x7F\x00", 2), config.faults.ackNoise);
        else if (key == "vanish")
            ok = vanishPoint(value, config.faults) ||
                 fail(error, QStringLiteral("vanish takes a line number, reset, boot or checksum: %1").arg(value));
        else if (key == "startboot")
            ok = flag(config.faults.startInBoot);
        else if (key == "mute") {
            // Each code separated by '/' must be two printable characters. Codes listed before a
            // bad one are already appended when the error returns.
            for (const QString &f : value.split('/', Qt::SkipEmptyParts)) {
                if (f.size() != 2 || !printable(f)) {
                    ok = fail(error, QStringLiteral("mute takes two-character field codes separated by '/': %1").arg(value));
                    break;
                }
                config.faults.mutedFields << f.toLatin1();
            }
        } else if (key == "ackonly")
            ok = flag(config.faults.ackOnly);
        else if (key == "replyas")
            ok = fixed(2, config.faults.replyAs);
        else if (key == "wrongsum")
            ok = flag(config.faults.wrongReplySum);
        else if (key == "noise")
            ok = hexBytes(QByteArray("\x06\x73", 2), config.faults.noise);
        else if (key == "flood")
            ok = number(0, 1000, config.faults.flood);
        else
            ok = fail(error, QStringLiteral("unknown unit key: %1").arg(key));
        // Parsing stops at the first failing item.
        if (!ok)
            return false;
    }
    return true;
}

// Lists every key parseUnitSpec takes with its default in brackets, for a command line's usage
// text.
QString unitSpecHelp()
{
    return QStringLiteral(
        "  Identity (defaults in brackets):\n"
        "    sys=N          system number 1..359 [1]; answers to its code (sysNrCode) and \"cc\"\n"
        "    serial=XXXXXX  serial number, 6 characters [\"1\" + system number in 5 digits]\n"
        "    type=XX        type code [U4]\n"
        "    version=XXXX   program version; field 17 reports type + version [0305]\n"
        "    bootver=XXXX   bootloader version; \"#v\" reports type + it [0100]\n"
        "    bootver=XXXXXX \"#v\" reports these 6 characters as they are\n"
        "    stored=XXXXXX  stored check sum, field 11 [00AB12]\n"
        "    calc=XXXXXX    calculated check sum, field 12 [00AB12]\n"
        "    resNN=XXXXXX   value of the resource with field code NN [0000NN]\n"
        "    after=XXXX     program version after a download [the image's own mark: data bytes\n"
        "                   \"VERSION=\" + type + version, as in the sample files; else unchanged]\n"
        "  Timing:\n"
        "    boottime=MS    from the end record's ACK until the new program answers [5000]\n"
        "    resettime=MS   from \"sZ\" until the bootloader listens [50]\n"
        "    delay=MS       turnaround before every answer; \"#r\" sets the bootloader's [3]\n"
        "  Behaviour:\n"
        "    nocheck        answer frames whatever their check sum [frames with a wrong one get no answer]\n"
        "    noclock        do not answer the clock frame \"sU\" [answers it]\n"
        "  Faults (flags take no value, or =1 / =0):\n"
        "    silent         not on the line: hears and answers nothing\n"
        "    noreset        goes into its bootloader on \"sZ\" without answering it\n"
        "    noack=N        never acknowledges firmware line N (0 = the first line)\n"
        "    wrongtype=XX   its bootloader reports type code XX\n"
        "    badsum         after a download the stored check sum differs from the calculated\n"
        "    echo           half-duplex echo: every byte on the line comes back as it is sent\n"
        "    garbage[=HEX]  sends these bytes 2 ms after every answer [00ff7f]\n"
        "    acknoise[=HEX] sends these bytes right behind every ACK, in the same write [7f00]\n"
        "    vanish=WHEN    gone, and molvex-unitsim closes the terminal and exits, when\n"
        "                   N         firmware line N arrives (acknowledges lines 0..N-1)\n"
        "                   reset     it hears its restart frame \"sZ\" (no answer)\n"
        "                   boot      it is first asked its version (field 17) after a\n"
        "                             download, booted or still booting\n"
        "                   checksum  it is asked its stored check sum (field 11)\n"
        "    startboot      switched on in its bootloader (for \"Download by restart\")\n"
        "    mute=NN[/NN..] its program never answers reads of these field codes\n"
        "  Hostile answers of its program (to every text frame it takes):\n"
        "    ackonly        a lone ACK (and the acknoise bytes) instead of its reply\n"
        "    replyas=XX     its replies carry the code XX instead of its own\n"
        "    wrongsum       its replies carry a check sum one above the right one\n"
        "    noise[=HEX]    sends these bytes right in front of every answer, in the same write\n"
        "                   [0673: an ACK, then an 's' that swallows the reply behind it]\n"
        "    flood=N        sends every answer N more times, back to back\n");
}

} // namespace molvex::sim
