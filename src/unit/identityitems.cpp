/*
 * Reads and writes a unit's identity (serial number, system number, version, check sums,
 * resources) over a leased line, turning each exchange into an IdentityOutcome and activity-log
 * lines. Most functions start from PortRefused, open the line, send one query through UnitQueries
 * and close the line on every path, so an input refused after the open still ends with the port
 * closed. readSerial leaves all of that to unitreads::serial. readResource and readAllResources
 * open with openPort and leave the speed to resourceOnOpenPort, which sets the exchange speed and
 * restores the baud box around each resource.
 */
#include "identityitems.h"

#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcIdentity, "molvex.unitinfo", QtInfoMsg)

namespace molvex::identityitems {

namespace {

using State = IdentityOutcome::State;

constexpr int kResources = kReadableResources;
// Pause after each resource in readAllResources; waitMs handles events during it.
constexpr int kReadAllPauseMs = 10;
// Blocking pause after a calculated check sum query, taken whether or not the reply was sound.
constexpr int kCalculatedChecksumPauseMs = 200;

const QString kNeedSysNr = QStringLiteral("Need sysnr to write serienr");
const QString kChooseSerial = QStringLiteral("Choose Serienr");
const QString kSerialTooLong = QStringLiteral("Serial nr has more than 6 characters");

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

IdentityOutcome answered(const QString &value)
{
    return {State::Answered, value};
}

IdentityOutcome outcome(State state)
{
    return {state, QString()};
}

// The version read: blank or "cc" asks any unit, a number or a code (as the system
// number read leaves it, "A3") its unit; nothing else (not even " cc").
std::optional<QByteArray> versionReadAddress(const QString &text)
{
    // Only the blank test trims; the "cc" test compares the text exactly as typed.
    if (text.trimmed().isEmpty() || text == QLatin1String(kAnyUnit))
        return kAnyUnit;
    return systemNumberCode(text);
}

QByteArray serialValue(const QString &serial)
{
    // Pads on the left with zeros to kSerialLength; rightJustified does not cut a longer text.
    // With kSerialLength 6, "123" gives "000123".
    return serial.rightJustified(kSerialLength, QLatin1Char('0')).toLatin1();
}

// Whether readAllResources is to end before resource n, said in the log when so.
bool readAllEnds(LineLease &line, bool stopRequested, int n)
{
    // Checked before every resource because the port can close while events are handled in the
    // pause between reads.
    const bool portGone = !line.link().port().isOpen();
    if (!stopRequested && !portGone)
        return false;
    // With the port closed before resource 5: "Read all resurses stopped before res nr 5: the port
    // is closed"; a stop alone has no suffix.
    line.surface().logLine(QStringLiteral("Read all resurses stopped before res nr %1%2")
                               .arg(n)
                               .arg(portGone ? QStringLiteral(": the port is closed") : QString()));
    return true;
}

} // namespace

IdentityOutcome readSerial(LineLease &line, const QString &sysNr)
{
    const QString result = unitreads::serial(line, sysNr);
    // unitreads::serial reports failures as fixed texts; any other text is taken as the serial
    // number.
    if (result == unitreads::kWrongSysNr)
        return outcome(State::WrongSysNr);
    // A serial error and a port error both give one log line and NotAnswered, so a port that did
    // not open is not told apart here.
    if (result == unitreads::kSerialError || result == unitreads::kPortError) {
        line.surface().logLine(QStringLiteral("Error reading Serial nr"));
        return outcome(State::NotAnswered);
    }
    line.surface().logLine(QStringLiteral("Serial nr: ") + result);
    return answered(result);
}

IdentityOutcome readSystemNumber(LineLease &line)
{
    // PortRefused stays only when open() fails; every other path overwrites it.
    IdentityOutcome result = outcome(State::PortRefused);
    if (line.open()) {
        UnitQueries queries(line.link(), line.surface());
        const ReplyVerdict verdict = queries.systemNumber();
        if (verdict.sound()) {
            result = answered(latin1(verdict.value));
            line.surface().logLine(QStringLiteral("Sys nr: ") + result.value);
        } else {
            line.surface().logLine(QStringLiteral("Error reading sys nr: "));
            result = outcome(State::NotAnswered);
        }
    }
    // close() runs even after a failed open: it resets the whole-replies setting and asks the port
    // control to close.
    line.close();
    return result;
}

IdentityOutcome readVersion(LineLease &line, const QString &sysNr)
{
    IdentityOutcome result = outcome(State::PortRefused);
    if (line.open()) {
        // An empty optional means the text is no address: WrongSysNr, and nothing is sent.
        if (const auto address = versionReadAddress(sysNr)) {
            UnitQueries queries(line.link(), line.surface());
            const ReplyVerdict verdict = queries.version(*address);
            if (verdict.sound()) {
                result = answered(latin1(verdict.value));
                line.surface().logLine(QStringLiteral("Version no: ") + result.value);
            } else {
                line.surface().logLine(QStringLiteral("Error reading version no: "));
                result = outcome(State::NotAnswered);
            }
        } else {
            result = outcome(State::WrongSysNr);
        }
    }
    line.close();
    return result;
}

IdentityOutcome readChecksum(LineLease &line, const QString &sysNr, bool calculated)
{
    IdentityOutcome result = outcome(State::PortRefused);
    if (line.open()) {
        // An empty optional gives WrongSysNr without any exchange.
        if (const auto address = namedOrAnyUnit(sysNr)) {
            UnitQueries queries(line.link(), line.surface());
            const ReplyVerdict verdict =
                calculated ? queries.calculatedChecksum(*address) : queries.storedChecksum(*address);
            if (calculated)
                line.link().busyWaitMs(kCalculatedChecksumPauseMs);
            // A reply with a blank check sum is an error too.
            if (verdict.sound() && !trimControls(verdict.value).isEmpty())
                result = answered(latin1(verdict.value));
            else
                result = outcome(State::NotAnswered);
        } else {
            result = outcome(State::WrongSysNr);
        }
    }
    line.close();
    return result;
}

IdentityOutcome resourceOnOpenPort(LineLease &line, const QString &sysNr, int resource)
{
    // The range is checked before the address and before resourceCode is dereferenced below; an
    // out-of-range number sends nothing and logs nothing.
    if (resource < 1 || resource > kResources)
        return outcome(State::Refused);
    const auto address = namedOrAnyUnit(sysNr);
    if (!address)
        return outcome(State::WrongSysNr);
    // Needed because readResource and readAllResources open with openPort, which leaves the port's
    // speed as it was.
    line.setExchangeSpeed();
    UnitQueries queries(line.link(), line.surface());
    const ReplyVerdict verdict = queries.resource(*address, *resourceCode(resource));
    IdentityOutcome result = outcome(State::NotAnswered);
    if (verdict.sound()) {
        result = answered(latin1(verdict.value));
        line.surface().logLine(QStringLiteral("Res nr") + QString::number(resource) + QStringLiteral(":") +
                               QStringLiteral("  Read value:") + result.value);
    } else {
        line.surface().logLine(QStringLiteral("Error reading res nr:") + QString::number(resource));
    }
    // Runs after a failed read as well, so the baud box's speed is back before the next resource
    // or the close.
    line.restoreBaud();
    return result;
}

IdentityOutcome readResource(LineLease &line, const QString &sysNr, int resource)
{
    IdentityOutcome result = outcome(State::PortRefused);
    if (line.openPort())
        result = resourceOnOpenPort(line, sysNr, resource);
    line.close();
    return result;
}

IdentityOutcome readAllResources(LineLease &line, const ReadAllHooks &hooks)
{
    IdentityOutcome result = outcome(State::PortRefused);
    // Latched when the pause reports quitting; the next pass of the loop then ends through
    // readAllEnds.
    bool quitting = false;
    if (line.openPort()) {
        hooks.inform(QString());
        // The address is checked once here; a later change of the text that is no address makes
        // only the reads that follow come back WrongSysNr, which counts as unanswered.
        if (!namedOrAnyUnit(hooks.sysNr())) {
            hooks.inform(unitreads::kWrongSysNr);
            result = outcome(State::WrongSysNr);
        } else {
            // Clears the label on every way out of this branch: the loop's end, a stop, or an
            // exception.
            const auto done = qScopeGuard([&] { hooks.inform(QString()); });
            // Starts as answered with an empty value; any unanswered read or a stop turns it to
            // NotAnswered, so it stays answered only when every one of the kResources reads was
            // answered.
            result = answered(QString());
            for (int n = 1; n <= kResources; ++n) {
                if (readAllEnds(line, quitting || hooks.stopRequested(), n)) {
                    result = outcome(State::NotAnswered);
                    break;
                }
                hooks.progress(n);
                hooks.inform(QStringLiteral("Res nr %1 of %2").arg(n).arg(kResources));
                const IdentityOutcome read = resourceOnOpenPort(line, hooks.sysNr(), n);
                hooks.after(n, read);
                if (!read.answered())
                    result = outcome(State::NotAnswered);
                // The true argument has events handled during the wait; false from it means the
                // program is quitting.
                if (!line.link().waitMs(kReadAllPauseMs, true))
                    quitting = true; // the program is quitting
            }
        }
    }
    line.close();
    return result;
}

IdentityOutcome writeSerial(LineLease &line, const QString &sysNr, const QString &serial)
{
    IdentityOutcome result = outcome(State::PortRefused);
    if (line.open()) {
        // Computed first but used only in the last branch; the length and blank checks come before
        // it, each with its own error box, while a bad address is WrongSysNr with no box.
        const auto address = unitAddress(sysNr);
        if (serial.size() > kSerialLength) {
            line.surface().showError(kSerialTooLong);
            result = outcome(State::Refused);
        } else if (sysNr.trimmed().isEmpty()) {
            line.surface().showError(kNeedSysNr);
            result = outcome(State::Refused);
        } else if (!address) {
            result = outcome(State::WrongSysNr);
        } else {
            const QByteArray value = serialValue(serial);
            UnitQueries queries(line.link(), line.surface());
            if (queries.write(kWriteSerialLetter, *address, unitfield::kSerial, value).sound()) {
                result = answered(latin1(value));
                // The log shows the link's last reply, not the padded value sent.
                line.surface().logLine(QStringLiteral("Serial nr ") + latin1(line.link().lastReply()) +
                                       QStringLiteral("downloaded to unit OK "));
            } else {
                line.surface().logLine(QStringLiteral("Error writing Serial nr: "));
                result = outcome(State::NotAnswered);
            }
            // Only the branch that exchanged restores the baud box; the refused branches go
            // straight to close.
            line.restoreBaud();
        }
    }
    line.close();
    return result;
}

IdentityOutcome writeSysNr(LineLease &line, const QString &serial, const QString &newNumber, const QString &typeCode)
{
    IdentityOutcome result = outcome(State::PortRefused);
    if (line.open()) {
        // The new number is the address of the write; the serial number, padded, is its value, and
        // it picks out the unit.
        const auto code = systemNumberCode(newNumber);
        if (serial.trimmed().isEmpty()) {
            line.surface().showError(kChooseSerial);
            result = outcome(State::Refused);
        } else if (serial.size() > kSerialLength) {
            line.surface().showError(kSerialTooLong);
            result = outcome(State::Refused);
        } else if (!code) {
            result = outcome(State::WrongSysNr);
        } else {
            // The D2 type takes its own letter and field code for the same write; the
            // unit answers under its new number.
            const bool d2 = typeCode == kD2Type;
            UnitQueries queries(line.link(), line.surface());
            if (queries
                    .write(d2 ? kWriteSysNrD2Letter : kWriteSysNrLetter, *code,
                           d2 ? unitfield::kNewSysNrD2 : unitfield::kNewSysNr, serialValue(serial))
                    .sound()) {
                // The outcome carries the code written, not the number as typed.
                result = answered(latin1(*code));
                line.surface().logLine(QStringLiteral("Sys nr: ") + latin1(*code) +
                                       QStringLiteral("  downloaded to unit OK "));
            } else {
                line.surface().logLine(QStringLiteral("Error writing sys nr: "));
                result = outcome(State::NotAnswered);
            }
            line.restoreBaud();
        }
    }
    line.close();
    return result;
}

} // namespace molvex::identityitems
