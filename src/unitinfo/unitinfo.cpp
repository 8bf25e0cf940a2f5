/*
 * Runs the identity page's reads and writes through m_line, whose hold gets the operation's
 * failure result first and the exchange as a lambda. Grid reads pass their IdentityOutcome to show
 * or showResource, which fill the Read String and Status cells or the information label. Writes
 * set only what each one names. Most grid operations address the unit by row 2's Read String, read
 * inside the lambda. readAllResources and stop share m_stopRequested, which the run's hooks check
 * between reads.
 */
#include "unitinfo.h"

namespace molvex {

UnitInfo::UnitInfo(LinkEngine &link, PortControl &ports, UserSurface &surface, IdentityGrid &grid, QObject *parent)
    : QObject(parent),
      m_grid(grid),
      m_line(link, ports, surface, lcIdentity())
{
}

void UnitInfo::setStatus(int row, const QString &status)
{
    m_grid.setText(row, IdentityGrid::Status, status);
}

bool UnitInfo::show(int row, const IdentityOutcome &outcome)
{
    using State = IdentityOutcome::State;
    // PortRefused and Refused fall through to false without touching the grid. showResource
    // catches Refused before it gets here.
    switch (outcome.state) {
    case State::Answered:
        m_grid.setText(row, IdentityGrid::ReadString, outcome.value);
        setStatus(row, IdentityGrid::kOk);
        return true;
    case State::NotAnswered:
        setStatus(row, IdentityGrid::kError);
        return false;
    // A wrong address goes only to the information label; the row's cells keep their earlier text.
    case State::WrongSysNr:
        m_grid.setInformation(kWrongSysNr);
        return false;
    case State::PortRefused:
    case State::Refused:
        break;
    }
    return false;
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
    // A resource without a code is rejected before hold, so the line is not taken, nothing is sent
    // and sleepMs is not waited.
    if (!resourceCode(resource))
        return kError;
    return m_line.hold(kError,
                       [&](LineLease &line) { return unitreads::resource(line, sysNr, resource, sleepMs); });
}

// ---------------------------------------------------------------- identity rows

bool UnitInfo::readSerialRow()
{
    return m_line.hold(false, [this](LineLease &line) {
        // The address is read when the lambda runs, so it is row 2's Read String at the moment the
        // line is held.
        return show(IdentityGrid::SerialRow, identityitems::readSerial(line, cell(IdentityGrid::SysNrRow)));
    });
}

bool UnitInfo::readSysNrRow()
{
    return m_line.hold(false, [this](LineLease &line) {
        return show(IdentityGrid::SysNrRow, identityitems::readSystemNumber(line));
    });
}

bool UnitInfo::readVersionRow()
{
    return m_line.hold(false, [this](LineLease &line) {
        return show(IdentityGrid::VersionRow, identityitems::readVersion(line, cell(IdentityGrid::SysNrRow)));
    });
}

bool UnitInfo::readStoredChecksumRow()
{
    return m_line.hold(false, [this](LineLease &line) {
        return show(IdentityGrid::Checksum1Row,
                    identityitems::readChecksum(line, cell(IdentityGrid::SysNrRow), false));
    });
}

bool UnitInfo::readCalculatedChecksumRow()
{
    return m_line.hold(false, [this](LineLease &line) {
        return show(IdentityGrid::Checksum2Row,
                    identityitems::readChecksum(line, cell(IdentityGrid::SysNrRow), true));
    });
}

bool UnitInfo::writeSerialRow()
{
    return m_line.hold(false, [this](LineLease &line) {
        const IdentityOutcome written = identityitems::writeSerial(
            line, cell(IdentityGrid::SysNrRow), m_grid.text(IdentityGrid::SerialRow, IdentityGrid::WriteString));
        // The grid's Status column is not touched.
        if (written.state == IdentityOutcome::State::WrongSysNr)
            m_grid.setInformation(kWrongSysNr);
        return written.answered();
    });
}

bool UnitInfo::writeSysNrRow(const QString &typeCode)
{
    return m_line.hold(false, [&](LineLease &line) {
        // Addressed by the serial number in row 1's Read String rather than by row 2's address;
        // the new number comes from row 2's Write String.
        const IdentityOutcome written = identityitems::writeSysNr(
            line, cell(IdentityGrid::SerialRow), m_grid.text(IdentityGrid::SysNrRow, IdentityGrid::WriteString),
            typeCode);
        // The Read String of row 2 is not changed.
        if (written.state == IdentityOutcome::State::Answered)
            setStatus(IdentityGrid::SysNrRow, IdentityGrid::kOk);
        else
            show(IdentityGrid::SysNrRow, written);
        return written.answered();
    });
}

// ---------------------------------------------------------------- resource rows

bool UnitInfo::showResource(int resource, const IdentityOutcome &outcome)
{
    // A refused resource is reported in the label, since show does nothing for Refused and no row
    // is written.
    if (outcome.state == IdentityOutcome::State::Refused) {
        m_grid.setInformation(identityitems::kSelectResource);
        return false;
    }
    return show(IdentityGrid::rowOfResource(resource), outcome);
}

bool UnitInfo::readGridResource(int resource)
{
    // The port is expected to be open already; resourceOnOpenPort does not open or close it.
    return m_line.hold(false, [&](LineLease &line) {
        return showResource(resource,
                            identityitems::resourceOnOpenPort(line, cell(IdentityGrid::SysNrRow), resource));
    });
}

bool UnitInfo::readResourceRow(int resource)
{
    return m_line.hold(false, [&](LineLease &line) {
        return showResource(resource, identityitems::readResource(line, cell(IdentityGrid::SysNrRow), resource));
    });
}

bool UnitInfo::readAllResources()
{
    return m_line.hold(false, [this](LineLease &line) {
        // Cleared at the start of each run, so a flag left from an earlier run cannot end this one
        // before its first read.
        m_stopRequested = false;
        identityitems::ReadAllHooks hooks;
        // The hooks capture this object, so each call reads the current stop flag and row 2's
        // address, and each read's outcome lands in its row through showResource.
        hooks.stopRequested = [this] { return m_stopRequested; };
        hooks.sysNr = [this] { return cell(IdentityGrid::SysNrRow); };
        hooks.inform = [this](const QString &text) { m_grid.setInformation(text); };
        hooks.progress = [this](int n) { emit progress(n, IdentityGrid::kResources); };
        hooks.after = [this](int n, const IdentityOutcome &read) { showResource(n, read); };
        return identityitems::readAllResources(line, hooks).answered();
    });
}

void UnitInfo::stop()
{
    // A stop while nothing holds the line is dropped, so it cannot carry over into a later run.
    if (isBusy())
        m_stopRequested = true;
}

} // namespace molvex
