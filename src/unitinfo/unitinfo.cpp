#include "unitinfo.h"

#include <QLoggingCategory>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcUnitInfo, "molvex.unitinfo", QtInfoMsg)

namespace molvex {

namespace {

constexpr int kReadAllPauseMs = 10;
constexpr int kCalculatedChecksumPauseMs = 200;

const QString kNeedSysNr = QStringLiteral("Need sysnr to write serienr");
const QString kChooseSerial = QStringLiteral("Choose Serienr");
const QString kSelectResource = QStringLiteral("You Need to select a res nr to read");
const QString kSerialTooLong = QStringLiteral("Serial nr has more than 6 characters");

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

// The version read: blank or "cc" asks any unit, a number or a code (as the system
// number read leaves it, "A3") its unit; nothing else (not even " cc").
std::optional<QByteArray> versionReadAddress(const QString &text)
{
    if (text.trimmed().isEmpty() || text == QLatin1String(kAnyUnit))
        return kAnyUnit;
    return systemNumberCode(text);
}

QByteArray serialValue(const QString &serial)
{
    return serial.rightJustified(kSerialLength, QLatin1Char('0')).toLatin1();
}

} // namespace

UnitInfo::UnitInfo(LinkEngine &link, PortControl &ports, UserSurface &surface, IdentityGrid &grid, QObject *parent)
    : QObject(parent),
      m_link(link),
      m_ports(ports),
      m_surface(surface),
      m_grid(grid),
      m_line(link, ports, surface, lcUnitInfo()),
      m_queries(link, surface)
{
}

std::optional<QByteArray> UnitInfo::valueOf(const ReplyVerdict &verdict)
{
    if (verdict.sound())
        return verdict.value;
    return std::nullopt;
}

void UnitInfo::setStatus(int row, const QString &status)
{
    m_grid.setText(row, IdentityGrid::Status, status);
}

// ---------------------------------------------------------------- operations of other pages

QString UnitInfo::readSerial(const QString &sysNr)
{
    return m_line.hold(kSerialError, [&](LineLease &line) { return unitreads::serial(line, sysNr); });
}

QString UnitInfo::readSystemNumber()
{
    return m_line.hold(kError, [](LineLease &line) { return unitreads::systemNumber(line); });
}

QString UnitInfo::readVersionNumber(const QString &sysNr, int sleepMs)
{
    return m_line.hold(kError, [&](LineLease &line) { return unitreads::version(line, sysNr, sleepMs); });
}

QString UnitInfo::readResource(const QString &sysNr, int resource, int sleepMs)
{
    if (!resourceCode(resource))
        return kError;
    return m_line.hold(kError,
                       [&](LineLease &line) { return unitreads::resource(line, sysNr, resource, sleepMs); });
}

// ---------------------------------------------------------------- identity rows

bool UnitInfo::readSerialRow()
{
    return m_line.hold(false, [this](LineLease &line) { return serialRow(line); });
}

bool UnitInfo::serialRow(LineLease &line)
{
    const QString result = unitreads::serial(line, cell(IdentityGrid::SysNrRow));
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
}

bool UnitInfo::readSysNrRow()
{
    return m_line.hold(false, [this](LineLease &line) { return sysNrRow(line); });
}

bool UnitInfo::sysNrRow(LineLease &line)
{
    bool answered = false;
    if (line.open()) {
        const auto code = valueOf(m_queries.systemNumber());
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
    line.close();
    return answered;
}

bool UnitInfo::readVersionRow()
{
    return m_line.hold(false, [this](LineLease &line) { return versionRow(line); });
}

bool UnitInfo::versionRow(LineLease &line)
{
    bool answered = false;
    if (line.open()) {
        if (const auto address = versionReadAddress(cell(IdentityGrid::SysNrRow))) {
            const auto version = valueOf(m_queries.version(*address));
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
    line.close();
    return answered;
}

bool UnitInfo::readStoredChecksumRow()
{
    return m_line.hold(false, [this](LineLease &line) { return checksumRow(line, false); });
}

bool UnitInfo::readCalculatedChecksumRow()
{
    return m_line.hold(false, [this](LineLease &line) { return checksumRow(line, true); });
}

// A reply with a blank check sum is an error too.
bool UnitInfo::checksumRow(LineLease &line, bool calculated)
{
    bool filled = false;
    if (line.open()) {
        if (const auto address = namedOrAnyUnit(cell(IdentityGrid::SysNrRow))) {
            const ReplyVerdict verdict =
                calculated ? m_queries.calculatedChecksum(*address) : m_queries.storedChecksum(*address);
            if (calculated)
                m_link.busyWaitMs(kCalculatedChecksumPauseMs);
            const auto value = valueOf(verdict);
            const int row = calculated ? IdentityGrid::Checksum2Row : IdentityGrid::Checksum1Row;
            filled = value && !trimControls(*value).isEmpty();
            if (filled)
                m_grid.setText(row, IdentityGrid::ReadString, latin1(*value));
            setStatus(row, filled ? IdentityGrid::kOk : IdentityGrid::kError);
        } else {
            m_grid.setInformation(kWrongSysNr);
        }
    }
    line.close();
    return filled;
}

bool UnitInfo::writeSerialRow()
{
    return m_line.hold(false, [this](LineLease &line) { return serialWrite(line); });
}

bool UnitInfo::serialWrite(LineLease &line)
{
    bool answered = false;
    if (line.open()) {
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
            answered = m_queries.write(kWriteSerialLetter, *address, unitfield::kSerial, serialValue(serial)).sound();
            if (answered)
                m_surface.logLine(QStringLiteral("Serial nr ") + latin1(m_link.lastReply()) +
                                  QStringLiteral("downloaded to unit OK "));
            else
                m_surface.logLine(QStringLiteral("Error writing Serial nr: "));
            line.restoreBaud();
        }
    }
    line.close();
    return answered;
}

bool UnitInfo::writeSysNrRow(const QString &typeCode)
{
    return m_line.hold(false, [&](LineLease &line) { return sysNrWrite(line, typeCode); });
}

bool UnitInfo::sysNrWrite(LineLease &line, const QString &typeCode)
{
    bool answered = false;
    if (line.open()) {
        const QString serial = cell(IdentityGrid::SerialRow);
        const auto newNumber = systemNumberCode(m_grid.text(IdentityGrid::SysNrRow, IdentityGrid::WriteString));
        if (serial.trimmed().isEmpty()) {
            m_surface.showError(kChooseSerial);
        } else if (serial.size() > kSerialLength) {
            m_surface.showError(kSerialTooLong);
        } else if (!newNumber) {
            m_grid.setInformation(kWrongSysNr);
        } else {
            // The D2 type takes its own letter and field code for the same write; the
            // unit answers under its new number.
            const bool d2 = typeCode == kD2Type;
            answered = m_queries
                           .write(d2 ? kWriteSysNrD2Letter : kWriteSysNrLetter, *newNumber,
                                  d2 ? unitfield::kNewSysNrD2 : unitfield::kNewSysNr, serialValue(serial))
                           .sound();
            if (answered) {
                setStatus(IdentityGrid::SysNrRow, IdentityGrid::kOk);
                m_surface.logLine(QStringLiteral("Sys nr: ") + latin1(*newNumber) +
                                  QStringLiteral("  downloaded to unit OK "));
            } else {
                m_surface.logLine(QStringLiteral("Error writing sys nr: "));
                setStatus(IdentityGrid::SysNrRow, IdentityGrid::kError);
            }
            line.restoreBaud();
        }
    }
    line.close();
    return answered;
}

// ---------------------------------------------------------------- resource rows

bool UnitInfo::readGridResource(int resource)
{
    return m_line.hold(false, [&](LineLease &line) { return gridResource(line, resource); });
}

bool UnitInfo::gridResource(LineLease &line, int resource)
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
    line.setExchangeSpeed();
    const auto value = valueOf(m_queries.resource(*address, *resourceCode(resource)));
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
    line.restoreBaud();
    return answered;
}

bool UnitInfo::readResourceRow(int resource)
{
    return m_line.hold(false, [&](LineLease &line) {
        bool answered = false;
        if (line.openPort())
            answered = gridResource(line, resource);
        line.close();
        return answered;
    });
}

bool UnitInfo::readAllResources()
{
    return m_line.hold(false, [this](LineLease &line) { return readAll(line); });
}

void UnitInfo::stop()
{
    if (isBusy())
        m_stopRequested = true;
}

bool UnitInfo::readAllEnds(LineLease &line, int n)
{
    const bool portGone = !line.link().port().isOpen();
    if (!m_stopRequested && !portGone)
        return false;
    m_surface.logLine(QStringLiteral("Read all resurses stopped before res nr %1%2")
                          .arg(n)
                          .arg(portGone ? QStringLiteral(": the port is closed") : QString()));
    return true;
}

bool UnitInfo::readAll(LineLease &line)
{
    bool allAnswered = false;
    m_stopRequested = false;
    if (line.openPort()) {
        m_grid.setInformation(QString());
        if (!namedOrAnyUnit(cell(IdentityGrid::SysNrRow))) {
            m_grid.setInformation(kWrongSysNr);
        } else {
            const auto done = qScopeGuard([this] { m_grid.setInformation(QString()); });
            allAnswered = true;
            for (int n = 1; n <= IdentityGrid::kResources; ++n) {
                if (readAllEnds(line, n)) {
                    allAnswered = false;
                    break;
                }
                emit progress(n, IdentityGrid::kResources);
                m_grid.setInformation(QStringLiteral("Res nr %1 of %2").arg(n).arg(IdentityGrid::kResources));
                if (!gridResource(line, n))
                    allAnswered = false;
                if (!m_link.waitMs(kReadAllPauseMs, true))
                    m_stopRequested = true; // the program is quitting
            }
        }
    }
    line.close();
    return allAnswered;
}

} // namespace molvex
