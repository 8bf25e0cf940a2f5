/*
 * Connects the "Get/set information from Unit" page to the core's identity grid and unit-info
 * operations. Grid changes reach the page cell by cell, and the page's edits reach the grid only
 * for cells the grid lets edit. Every button and "Read all resurses" runs through the runner as an
 * exchange. Each progress emission updates the stored position for the window's bar. While a
 * reading runs, a per-run connection tracks the last resource begun, so that a summary result is
 * emitted when it ends.
 */
#include "identitycontroller.h"

#include "appcore.h"
#include "handlerrunner.h"

#include <QScopeGuard>
#include <QStringList>

namespace molvex {

IdentityController::IdentityController(AppCore &core, HandlerRunner &runner, UnitInfoPage &page, QObject *parent)
    : QObject(parent), m_core(core), m_runner(runner), m_page(page)
{
    // The page is filled from the grid before any connection exists, so later cell signals only
    // ever update a grid the page already shows.
    bindGrid();
    connect(&page, &UnitInfoPage::operationRequested, this, &IdentityController::runOperation);
    connect(&page, &UnitInfoPage::readAllRequested, this, &IdentityController::onReadAll);
    // Not an exchange: it must reach a run under way.
    connect(&page, &UnitInfoPage::stopReadAllRequested, this, [this] { m_core.unitInfo().stop(); });
    // This connection lasts as long as the controller, so m_readAllAt and m_readAllOf follow every
    // progress emission. Only clearReadAllProgress sets them back to zero.
    connect(&core.unitInfo(), &UnitInfo::progress, this, [this](int resource, int of) {
        m_readAllAt = resource;
        m_readAllOf = of;
        emit readAllProgressed();
    });
}

void IdentityController::bindGrid()
{
    IdentityGrid &grid = m_core.identityGrid();
    m_page.showGrid(grid);
    connect(&grid, &IdentityGrid::cellChanged, this,
            [this, &grid](int row, int column) { m_page.showGridCell(grid, row, column); });
    connect(&grid, &IdentityGrid::informationChanged, this, [this, &grid] { m_page.showInformation(grid.information()); });
    connect(&m_page, &UnitInfoPage::cellEdited, this, &IdentityController::onCellEdited);
    connect(&m_page, &UnitInfoPage::cellSelected, this, [&grid](int row, int column) {
        // A negative row means nothing is selected; it is ignored, so the grid keeps its previous
        // selection.
        if (row >= 0)
            grid.selectCell(row, column);
    });
}

// The person's edits go into the model; a cell it does not let edit shows its text again.
void IdentityController::onCellEdited(int row, int column, const QString &text)
{
    IdentityGrid &grid = m_core.identityGrid();
    // canEdit is static, so whether a cell is editable depends only on its position. A refused
    // edit is repainted from the model, so the page never keeps text the grid does not hold.
    if (IdentityGrid::canEdit(row, column))
        grid.setText(row, column, text);
    else
        m_page.showGridCell(grid, row, column);
}

void IdentityController::runOperation(UnitInfoPage::Operation operation)
{
    using Op = UnitInfoPage::Operation;
    UnitInfo &unitInfo = m_core.unitInfo();
    // The switch handles each Operation value, and each one calls a single UnitInfo method inside
    // the exchange.
    m_runner.runExchange([this, operation, &unitInfo] {
        switch (operation) {
        case Op::ReadSerial: unitInfo.readSerialRow(); break;
        case Op::WriteSerial: unitInfo.writeSerialRow(); break;
        case Op::ReadSysNr: unitInfo.readSysNrRow(); break;
        case Op::WriteSysNr: {
            const UnitTypeList &types = m_core.unitTypes();
            // QList::value gives a default-constructed code when the type index is out of range,
            // for example -1 with no type chosen, instead of failing.
            unitInfo.writeSysNrRow(types.codes().value(types.typeIndex()));
            break;
        }
        case Op::ReadVersion: unitInfo.readVersionRow(); break;
        case Op::ReadChecksum1: unitInfo.readStoredChecksumRow(); break;
        case Op::ReadChecksum2: unitInfo.readCalculatedChecksumRow(); break;
        case Op::ReadEnteredRes: unitInfo.readResourceRow(m_core.identityGrid().selectedResource()); break;
        // "Write entered resurs" reads the serial number, as it always has.
        case Op::WriteEnteredRes: unitInfo.readSerialRow(); break;
        }
    });
}

// "Read all resurses": the page offers "Stop reading" while it runs.
void IdentityController::onReadAll()
{
    m_runner.runExchange([this] {
        // The page switches to its "Stop reading" state inside the handler, so this happens only
        // when the runner actually runs the reading.
        m_page.setReadingAll(true);
        // The bar keeps showing where the reading ended.
        int reached = 0; // the last resource this reading began
        // The lambda takes only the first argument. Because reached starts at 0, readAllStarted
        // fires on the first progress only. Capturing reached by reference works because the guard
        // disconnects before this frame ends.
        const auto begun = connect(&m_core.unitInfo(), &UnitInfo::progress, this, [this, &reached](int resource) {
            if (reached == 0)
                emit readAllStarted();
            reached = resource;
        });
        // The guard also runs when readAllResources throws, so the connection is dropped and the
        // page leaves its reading state either way. With no progress received, neither
        // readAllStarted nor readAllEnded is emitted.
        const auto done = qScopeGuard([this, begun, &reached] {
            disconnect(begun);
            m_page.setReadingAll(false);
            if (reached > 0)
                emit readAllEnded(readAllResult(reached));
        });
        m_core.unitInfo().readAllResources();
    });
}

// What the rows of the resources read say: each is "OK" or not.
RunResult IdentityController::readAllResult(int reached) const
{
    constexpr int kNamedFailures = 4; // more are counted, not named
    const IdentityGrid &grid = m_core.identityGrid();
    const int of = IdentityGrid::kResources;
    QStringList failed;
    // Resources are numbered from 1. Each resource's row comes from rowOfResource, and any Status
    // text other than kOk counts as failed.
    for (int resource = 1; resource <= reached; ++resource) {
        if (grid.text(IdentityGrid::rowOfResource(resource), IdentityGrid::Status) != IdentityGrid::kOk)
            failed << QString::number(resource);
    }
    const int read = reached - int(failed.size());
    QString text = QStringLiteral("%1 of %2 resources read").arg(read).arg(of);
    // For example, with reached 11 and resources 3 and 7 failing, the text reads "9 of <of>
    // resources read; failed: res nr 3, 7". With five or more failures, only their count is given.
    if (failed.size() > kNamedFailures)
        text += QStringLiteral("; failed: %1 resources").arg(failed.size());
    else if (!failed.isEmpty())
        text += QStringLiteral("; failed: res nr ") + failed.join(QStringLiteral(", "));
    // A reading that ended before the last resource is Stopped, whatever failed. A complete one is
    // Updated only when no row failed.
    if (reached < of)
        return {RunResult::Kind::Stopped, QStringLiteral("Stopped: ") + text};
    return {failed.isEmpty() ? RunResult::Kind::Updated : RunResult::Kind::Failed, text};
}

void IdentityController::clearReadAllProgress()
{
    m_readAllAt = 0;
    m_readAllOf = 0;
}

} // namespace molvex
