#include "identitycontroller.h"

#include "appcore.h"
#include "handlerrunner.h"

#include <QScopeGuard>

namespace molvex {

IdentityController::IdentityController(AppCore &core, HandlerRunner &runner, UnitInfoPage &page, QObject *parent)
    : QObject(parent), m_core(core), m_runner(runner), m_page(page)
{
    bindGrid();
    connect(&page, &UnitInfoPage::operationRequested, this, &IdentityController::runOperation);
    connect(&page, &UnitInfoPage::readAllRequested, this, &IdentityController::onReadAll);
    // Not an exchange: it must reach a run under way.
    connect(&page, &UnitInfoPage::stopReadAllRequested, this, [this] { m_core.unitInfo().stop(); });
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
        if (row >= 0)
            grid.selectCell(row, column);
    });
}

// The person's edits go into the model; a cell it does not let edit shows its text again.
void IdentityController::onCellEdited(int row, int column, const QString &text)
{
    IdentityGrid &grid = m_core.identityGrid();
    if (IdentityGrid::canEdit(row, column))
        grid.setText(row, column, text);
    else
        m_page.showGridCell(grid, row, column);
}

void IdentityController::runOperation(UnitInfoPage::Operation operation)
{
    using Op = UnitInfoPage::Operation;
    UnitInfo &unitInfo = m_core.unitInfo();
    m_runner.runExchange([this, operation, &unitInfo] {
        switch (operation) {
        case Op::ReadSerial: unitInfo.readSerialRow(); break;
        case Op::WriteSerial: unitInfo.writeSerialRow(); break;
        case Op::ReadSysNr: unitInfo.readSysNrRow(); break;
        case Op::WriteSysNr: {
            const UnitTypeList &types = m_core.unitTypes();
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
        m_page.setReadingAll(true);
        // The bar keeps showing where the reading ended.
        const auto done = qScopeGuard([this] { m_page.setReadingAll(false); });
        m_core.unitInfo().readAllResources();
    });
}

void IdentityController::clearReadAllProgress()
{
    m_readAllAt = 0;
    m_readAllOf = 0;
}

} // namespace molvex
