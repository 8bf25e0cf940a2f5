#include "unitinfo.h"

#include "download/bootcommands.h"
#include "download/firmware.h"
#include "link/frames.h"
#include "session/abandoning.h"
#include "unit/replycheck.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QScopeGuard>
#include <array>

Q_LOGGING_CATEGORY(lcUnitInfo, "molvex.unitinfo", QtInfoMsg)

namespace molvex {

namespace {

constexpr int kUnitBaud = 9600;  // every exchange of these operations
constexpr int kSerialLength = 6;
constexpr int kHighestSysNr = 359;
constexpr int kReadAllPauseMs = 10;
constexpr int kCalculatedChecksumPauseMs = 200;
const QByteArray kAnyUnit = "cc";
const QByteArray kNoValue = "000000";
const QByteArray kResourceValue = "123456";

const QString kNeedSysNr = QStringLiteral("Need sysnr to write serienr");
const QString kChooseSerial = QStringLiteral("Choose Serienr");
const QString kSelectResource = QStringLiteral("You Need to select a res nr to read");
const QString kSerialTooLong = QStringLiteral("Serial nr has more than 6 characters");

// Field codes of the resources 1 to 35.
constexpr std::array<const char *, 35> kResourceCodes{
    "18", "19", "20", "21", "22", "23", "24", "26", "27", "31", "33", "28", "29", "25", "35", "30", "36", "37",
    "38", "39", "40", "41", "42", "43", "44", "45", "46", "47", "48", "49", "50", "51", "52", "53", "17"};

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// A decimal integer with blanks around it; 0 for one too long for any system number.
std::optional<qint64> typedNumber(const QString &text)
{
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const QString trimmed = text.trimmed();
    if (!kNumber.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 n = trimmed.toLongLong(&ok);
    return ok ? n : 0;
}

// "01".."99" or a capital letter and a digit ("A0".."Z9" are 100..359).
bool isSysNrCode(const QString &text)
{
    if (text.size() != 2)
        return false;
    const char16_t first = text[0].unicode();
    const char16_t second = text[1].unicode();
    if (second < u'0' || second > u'9')
        return false;
    if (first >= u'A' && first <= u'Z')
        return true;
    return first >= u'0' && first <= u'9' && !(first == u'0' && second == u'0');
}

// The operations other pages call: blank asks any unit.
std::optional<QByteArray> callerAddress(const QString &sysNr)
{
    return sysNr.trimmed().isEmpty() ? std::optional(kAnyUnit) : unitAddress(sysNr);
}

// The version read: blank or "cc" asks any unit, a number or a code (as the system
// number read leaves it, "A3") its unit; nothing else (not even " cc").
std::optional<QByteArray> versionReadAddress(const QString &text)
{
    if (text.trimmed().isEmpty() || text == QLatin1String("cc"))
        return kAnyUnit;
    return systemNumberCode(text);
}

// The check-sum and resource reads: a number or a code ("A3") names its unit, any other
// text asks any unit.
std::optional<QByteArray> namedOrAnyUnit(const QString &text)
{
    if (typedNumber(text) || isSysNrCode(text))
        return systemNumberCode(text);
    return kAnyUnit;
}

} // namespace

std::optional<QByteArray> systemNumberCode(const QString &text)
{
    if (const auto n = typedNumber(text)) {
        if (*n < 1 || *n > kHighestSysNr)
            return std::nullopt;
        return sysNrCode(int(*n));
    }
    if (isSysNrCode(text))
        return text.toLatin1();
    return std::nullopt;
}

std::optional<QByteArray> unitAddress(const QString &text)
{
    if (text == QLatin1String("cc"))
        return kAnyUnit;
    return systemNumberCode(text);
}

std::optional<QByteArray> resourceCode(int resource)
{
    if (resource == 0)
        return QByteArray("  ");
    if (resource < 1 || resource > int(kResourceCodes.size()))
        return std::nullopt;
    return QByteArray(kResourceCodes[size_t(resource - 1)]);
}

UnitInfo::UnitInfo(LinkEngine &link, PortControl &ports, UserSurface &surface, IdentityGrid &grid, QObject *parent)
    : QObject(parent), m_link(link), m_ports(ports), m_surface(surface), m_grid(grid)
{
}

// ---------------------------------------------------------------- bracket

template <typename T, typename Work>
T UnitInfo::guarded(const T &failed, Work &&work)
{
    if (m_busy)
        return failed;
    m_busy = true;
    const auto idle = qScopeGuard([this] { m_busy = false; });
    return runAbandoningOnFailure(failed, std::forward<Work>(work), lcUnitInfo(), m_surface, [this] { closePort(); });
}

bool UnitInfo::openAt9600()
{
    if (!m_ports.setPortOpen(true))
        return false;
    m_link.port().setBaud(kUnitBaud);
    return true;
}

void UnitInfo::closePort()
{
    m_ports.setPortOpen(false);
}

std::optional<QByteArray> UnitInfo::read(const QByteArray &request)
{
    return judged(readChecked(m_link, request));
}

std::optional<QByteArray> UnitInfo::read(const QByteArray &address, const QByteArray &field, const QByteArray &value)
{
    return read(buildTextFrame('R', address, field, value));
}

bool UnitInfo::write(char letter, const QByteArray &address, const QByteArray &field, const QByteArray &value)
{
    return judged(writeChecked(m_link, buildTextFrame(letter, address, field, value), address)).has_value();
}

std::optional<QByteArray> UnitInfo::judged(const ReplyVerdict &verdict)
{
    if (verdict.sound())
        return verdict.value;
    if (verdict.fault != ReplyFault::NoReply)
        m_surface.logLine(verdict.reason);
    return std::nullopt;
}

void UnitInfo::setStatus(int row, const QString &status)
{
    m_grid.setText(row, IdentityGrid::Status, status);
}

// ---------------------------------------------------------------- operations of other pages

QString UnitInfo::readSerial(const QString &sysNr)
{
    return guarded(kSerialError, [&] { return serialRead(sysNr); });
}

QString UnitInfo::serialRead(const QString &sysNr)
{
    QString result = kPortError;
    if (openAt9600()) {
        if (const auto address = callerAddress(sysNr.trimmed())) {
            const auto serial = read(*address, "15", kNoValue);
            result = serial ? latin1(*serial) : kSerialError;
            m_ports.applyBaud();
        } else {
            result = kWrongSysNr;
        }
    }
    closePort();
    return result;
}

QString UnitInfo::readSystemNumber()
{
    return guarded(kError, [this] {
        QString result = kError;
        if (openAt9600()) {
            if (const auto code = read(kAnyUnit, "16", kNoValue))
                result = latin1(*code);
            m_ports.applyBaud();
        }
        closePort();
        return result;
    });
}

QString UnitInfo::readVersionNumber(const QString &sysNr, int sleepMs)
{
    return guarded(kError, [&] {
        QString result = kPortError;
        if (openAt9600()) {
            if (const auto address = callerAddress(sysNr)) {
                const auto version = read(*address, "17", kNoValue);
                result = version ? latin1(*version) : kError;
                m_ports.applyBaud();
            } else {
                result = kWrongSysNr;
            }
        }
        closePort();
        m_link.busyWaitMs(sleepMs);
        return result;
    });
}

QString UnitInfo::readResource(const QString &sysNr, int resource, int sleepMs)
{
    const auto code = resourceCode(resource);
    if (!code)
        return kError;
    return guarded(kError, [&] {
        m_surface.logLine(QStringLiteral("SysNr: ") + sysNr + QStringLiteral(" Rnr: ") +
                          QString::number(resource).rightJustified(2, QLatin1Char('0')));
        QString result = kPortError;
        if (openAt9600()) {
            if (const auto address = callerAddress(sysNr)) {
                const QByteArray frame = buildTextFrame('R', *address, *code, kResourceValue);
                const auto value = read(frame);
                result = value ? latin1(*value) : kError;
                m_surface.logLine(QStringLiteral("Sendt: ") + latin1(frame) + QStringLiteral(" Recieved value: ") +
                                  result);
                m_ports.applyBaud();
            } else {
                result = kWrongSysNr;
            }
        }
        closePort();
        m_link.busyWaitMs(sleepMs);
        return result;
    });
}

// ---------------------------------------------------------------- identity rows

bool UnitInfo::readSerialRow()
{
    return guarded(false, [this] {
        const QString result = serialRead(cell(IdentityGrid::SysNrRow));
        if (result == kWrongSysNr) {
            m_grid.setInformation(kWrongSysNr);
            return false;
        }
        if (result == kSerialError || result == kPortError) {
            m_surface.logLine(QStringLiteral("Error reading Serial nr"));
            setStatus(IdentityGrid::SerialRow, IdentityGrid::kError);
            return false;
        }
        m_grid.setText(IdentityGrid::SerialRow, IdentityGrid::ReadString, result);
        m_surface.logLine(QStringLiteral("Serial nr: ") + result);
        setStatus(IdentityGrid::SerialRow, IdentityGrid::kOk);
        return true;
    });
}

bool UnitInfo::readSysNrRow()
{
    return guarded(false, [this] {
        bool answered = false;
        if (openAt9600()) {
            const auto code = read(kAnyUnit, "16", kNoValue);
            answered = code.has_value();
            if (answered) {
                const QString reply = latin1(*code);
                m_grid.setText(IdentityGrid::SysNrRow, IdentityGrid::ReadString, reply);
                setStatus(IdentityGrid::SysNrRow, IdentityGrid::kOk);
                m_surface.logLine(QStringLiteral("Sys nr: ") + reply);
            } else {
                m_surface.logLine(QStringLiteral("Error reading sys nr: "));
                setStatus(IdentityGrid::SysNrRow, IdentityGrid::kError);
            }
        }
        closePort();
        return answered;
    });
}

bool UnitInfo::readVersionRow()
{
    return guarded(false, [this] {
        bool answered = false;
        if (openAt9600()) {
            if (const auto address = versionReadAddress(cell(IdentityGrid::SysNrRow))) {
                const auto version = read(*address, "17", kNoValue);
                answered = version.has_value();
                if (answered) {
                    const QString reply = latin1(*version);
                    m_surface.logLine(QStringLiteral("Version no: ") + reply);
                    m_grid.setText(IdentityGrid::VersionRow, IdentityGrid::ReadString, reply);
                    setStatus(IdentityGrid::VersionRow, IdentityGrid::kOk);
                } else {
                    m_surface.logLine(QStringLiteral("Error reading version no: "));
                    setStatus(IdentityGrid::VersionRow, IdentityGrid::kError);
                }
            } else {
                m_grid.setInformation(kWrongSysNr);
            }
        }
        closePort();
        return answered;
    });
}

bool UnitInfo::readStoredChecksumRow()
{
    return guarded(false, [this] { return checksumRow(false); });
}

bool UnitInfo::readCalculatedChecksumRow()
{
    return guarded(false, [this] { return checksumRow(true); });
}

// The download's own check-sum read, its reply judged here as every read's is; a reply
// with a blank check sum is an error too.
bool UnitInfo::checksumRow(bool calculated)
{
    bool filled = false;
    if (openAt9600()) {
        if (const auto address = namedOrAnyUnit(cell(IdentityGrid::SysNrRow))) {
            DownloadCommands commands(m_link);
            m_link.clearReplyFlag(); // a command refused before it is sent leaves no answer
            try {
                if (calculated)
                    commands.readCalculatedChecksum(*address);
                else
                    commands.readStoredChecksum(*address);
            } catch (const PortLost &) {
                // The port went away under the exchange; what arrived before is looked at below.
            }
            if (calculated)
                m_link.busyWaitMs(kCalculatedChecksumPauseMs);
            const auto value = judged(checkReadReply(m_link.answer(), *address, calculated ? "12" : "11"));
            const int row = calculated ? IdentityGrid::Checksum2Row : IdentityGrid::Checksum1Row;
            filled = value && !trimControls(*value).isEmpty();
            if (filled)
                m_grid.setText(row, IdentityGrid::ReadString, latin1(*value));
            setStatus(row, filled ? IdentityGrid::kOk : IdentityGrid::kError);
        } else {
            m_grid.setInformation(kWrongSysNr);
        }
    }
    closePort();
    return filled;
}

bool UnitInfo::writeSerialRow()
{
    return guarded(false, [this] {
        bool answered = false;
        if (openAt9600()) {
            const QString serial = m_grid.text(IdentityGrid::SerialRow, IdentityGrid::WriteString);
            const QString sysNr = cell(IdentityGrid::SysNrRow);
            const auto address = unitAddress(sysNr);
            if (serial.size() > kSerialLength) {
                m_surface.showError(kSerialTooLong);
            } else if (sysNr.trimmed().isEmpty()) {
                m_surface.showError(kNeedSysNr);
            } else if (!address) {
                m_grid.setInformation(kWrongSysNr);
            } else {
                answered = write('N', *address, "15", serial.rightJustified(kSerialLength, QLatin1Char('0')).toLatin1());
                if (answered)
                    m_surface.logLine(QStringLiteral("Serial nr ") + latin1(m_link.lastReply()) +
                                      QStringLiteral("downloaded to unit OK "));
                else
                    m_surface.logLine(QStringLiteral("Error writing Serial nr: "));
                m_ports.applyBaud();
            }
        }
        closePort();
        return answered;
    });
}

bool UnitInfo::writeSysNrRow(const QString &typeCode)
{
    return guarded(false, [&] {
        bool answered = false;
        if (openAt9600()) {
            const QString serial = cell(IdentityGrid::SerialRow);
            const auto newNumber = systemNumberCode(m_grid.text(IdentityGrid::SysNrRow, IdentityGrid::WriteString));
            if (serial.trimmed().isEmpty()) {
                m_surface.showError(kChooseSerial);
            } else if (serial.size() > kSerialLength) {
                m_surface.showError(kSerialTooLong);
            } else if (!newNumber) {
                m_grid.setInformation(kWrongSysNr);
            } else {
                // The D2 type takes its own letter and field code for the same write.
                const bool d2 = typeCode == QLatin1String("D2");
                // The unit answers under its new number.
                answered = write(d2 ? 'o' : 'n', *newNumber, d2 ? "D2" : "39",
                                    serial.rightJustified(kSerialLength, QLatin1Char('0')).toLatin1());
                if (answered) {
                    setStatus(IdentityGrid::SysNrRow, IdentityGrid::kOk);
                    m_surface.logLine(QStringLiteral("Sys nr: ") + latin1(*newNumber) +
                                      QStringLiteral("  downloaded to unit OK "));
                } else {
                    m_surface.logLine(QStringLiteral("Error writing sys nr: "));
                    setStatus(IdentityGrid::SysNrRow, IdentityGrid::kError);
                }
                m_ports.applyBaud();
            }
        }
        closePort();
        return answered;
    });
}

// ---------------------------------------------------------------- resource rows

bool UnitInfo::readGridResource(int resource)
{
    return guarded(false, [&] { return gridResource(resource); });
}

bool UnitInfo::gridResource(int resource)
{
    if (resource < 1 || resource > IdentityGrid::kResources) {
        m_grid.setInformation(kSelectResource);
        return false;
    }
    const auto address = namedOrAnyUnit(cell(IdentityGrid::SysNrRow));
    if (!address) {
        m_grid.setInformation(kWrongSysNr);
        return false;
    }
    m_link.port().setBaud(kUnitBaud);
    const auto value = read(*address, *resourceCode(resource), kResourceValue);
    const bool answered = value.has_value();
    const int row = IdentityGrid::rowOfResource(resource);
    if (answered) {
        const QString reply = latin1(*value);
        m_grid.setText(row, IdentityGrid::ReadString, reply);
        setStatus(row, IdentityGrid::kOk);
        m_surface.logLine(QStringLiteral("Res nr") + QString::number(resource) + QStringLiteral(":") +
                          QStringLiteral("  Read value:") + reply);
    } else {
        m_surface.logLine(QStringLiteral("Error reading res nr:") + QString::number(resource));
        setStatus(row, IdentityGrid::kError);
    }
    m_ports.applyBaud();
    return answered;
}

bool UnitInfo::readResourceRow(int resource)
{
    return guarded(false, [&] {
        bool answered = false;
        if (m_ports.setPortOpen(true))
            answered = gridResource(resource);
        closePort();
        return answered;
    });
}

bool UnitInfo::readAllResources()
{
    return guarded(false, [this] { return readAll(); });
}

void UnitInfo::stop()
{
    if (m_readingAll)
        m_stopRequested = true;
}

bool UnitInfo::readAll()
{
    bool allAnswered = false;
    if (m_ports.setPortOpen(true)) {
        m_grid.setInformation(QString());
        if (!namedOrAnyUnit(cell(IdentityGrid::SysNrRow))) {
            m_grid.setInformation(kWrongSysNr);
        } else {
            m_stopRequested = false;
            m_readingAll = true;
            const auto done = qScopeGuard([this] {
                m_readingAll = false;
                m_grid.setInformation(QString());
            });
            allAnswered = true;
            for (int n = 1; n <= IdentityGrid::kResources; ++n) {
                const bool portGone = !m_link.port().isOpen();
                if (m_stopRequested || portGone) {
                    m_surface.logLine(QStringLiteral("Read all resurses stopped before res nr %1%2")
                                          .arg(n)
                                          .arg(portGone ? QStringLiteral(": the port is closed") : QString()));
                    allAnswered = false;
                    break;
                }
                emit progress(n, IdentityGrid::kResources);
                m_grid.setInformation(QStringLiteral("Res nr %1 of %2").arg(n).arg(IdentityGrid::kResources));
                if (!gridResource(n))
                    allAnswered = false;
                if (!m_link.waitMs(kReadAllPauseMs, true))
                    m_stopRequested = true; // the program is quitting
            }
        }
    }
    closePort();
    return allAnswered;
}

} // namespace molvex
