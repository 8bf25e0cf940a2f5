/*
 * Builds and drives the "Scan line" dialog: a range edit read with the download-set syntax, a
 * progress bar, a status line, a table of census rows and a box of type codes. scan calls
 * Census::run. During the run, the census's progress and unitFound signals move the bar and append
 * rows as they come. Once run returns, the table is rebuilt from the census's own rows.
 * setScanning switches the controls between running and idle. showTypes fills the type box from
 * the rows, and useSet turns the chosen type's units into set text that leaves through
 * downloadSetChosen.
 */
#include "scandialog.h"

#include "keyboard.h"
#include "widgethelpers.h"
#include "census/census.h"
#include "download/downloadset.h"
#include "download/unittypes.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace molvex {

namespace {

// The set edit of the download page holds this many characters.
constexpr int kSetTextLength = 20;

} // namespace

ScanDialog::ScanDialog(Census &census, const UnitTypeList &types, QWidget *parent)
    : QDialog(parent), m_census(census), m_types(types)
{
    setObjectName(QStringLiteral("ScanDialog"));
    setWindowTitle(QStringLiteral("Scan line"));
    resize(820, 480);

    // The default text is the range 1 to 359, written in the same syntax that parseDownloadSet
    // reads for the download page.
    rangeEdit = named(new QLineEdit(QStringLiteral("1-359"), this), "ScanRangeEdit");
    scanButton = plainButton(QStringLiteral("Scan"), "ScanBtn", this);
    stopButton = plainButton(QStringLiteral("Stop"), "ScanStopBtn", this);
    progressBar = named(new QProgressBar(this), "ScanProgress");
    statusLabel = plainLabel(QString(), "ScanStatuslb", this);
    // There is one column per census column name; addRow puts cell c into column c, so censusCells
    // must give its cells in the same order.
    table = named(new QTableWidget(0, int(censusColumns().size()), this), "ScanGrid");
    table->setHorizontalHeaderLabels(censusColumns());
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->horizontalHeader()->setStretchLastSection(true);
    leaveGridOnTab(table);
    typeBox = named(new QComboBox(this), "ScanTypeBox");
    useSetButton = plainButton(QStringLiteral("Make download set"), "ScanUseSetBtn", this);
    closeButton = plainButton(QStringLiteral("Close"), "ScanCloseBtn", this);

    auto *top = new QHBoxLayout;
    top->addWidget(plainLabel(QStringLiteral("Sys nr range"), "ScanRangeLabel", this));
    top->addWidget(rangeEdit);
    top->addWidget(scanButton);
    top->addWidget(stopButton);
    top->addWidget(progressBar, 1);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(plainLabel(QStringLiteral("Unit type"), "ScanTypeLabel", this));
    bottom->addWidget(typeBox);
    bottom->addWidget(useSetButton);
    bottom->addStretch(1);
    bottom->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(statusLabel);
    layout->addWidget(table, 1);
    layout->addLayout(bottom);

    connect(scanButton, &QPushButton::clicked, this, &ScanDialog::scan);
    // Stop only asks the census to stop; scan resets the controls itself once run has returned.
    connect(stopButton, &QPushButton::clicked, this, [this] { m_census.stop(); });
    connect(useSetButton, &QPushButton::clicked, this, &ScanDialog::useSet);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // Rows arrive here one by one while the census runs; scan afterwards replaces them with the
    // census's final row list.
    connect(&m_census, &Census::progress, this, &ScanDialog::onProgress);
    connect(&m_census, &Census::unitFound, this, &ScanDialog::addRow);
    // Starts idle; while the type box is empty, the set button stays disabled.
    setScanning(false);
    showTypes();
}

void ScanDialog::reject()
{
    // Any census under way is stopped before the dialog closes. The Close button also comes here,
    // since its connection to QDialog::reject dispatches to this override.
    m_census.stop();
    QDialog::reject();
}

void ScanDialog::setScanning(bool scanning)
{
    scanButton->setEnabled(!scanning);
    rangeEdit->setEnabled(!scanning);
    stopButton->setEnabled(scanning);
    closeButton->setEnabled(!scanning);
    // A set can only be made when at least one type code was found.
    useSetButton->setEnabled(!scanning && typeBox->count() > 0);
}

void ScanDialog::scan()
{
    // A second start while a census runs is ignored; scan is public, so a disabled button alone
    // would not prevent it.
    if (m_census.isBusy())
        return;
    QList<int> numbers;
    // A text that does not parse, or that yields no numbers, is refused before the table or type
    // box is cleared, so the last result stays visible.
    if (!parseDownloadSet(rangeEdit->text(), numbers) || numbers.isEmpty()) {
        statusLabel->setText(QStringLiteral("Sett is wrong format"));
        return;
    }
    table->setRowCount(0);
    typeBox->clear();
    // The bar's maximum starts at the count of numbers asked; onProgress resets it to whatever
    // count the census reports.
    progressBar->setRange(0, int(numbers.size()));
    progressBar->setValue(0);
    setScanning(true);
    const bool ran = m_census.run(numbers);
    // In the order of the range, though a unit asked again was found later.
    table->setRowCount(0);
    for (const CensusRow &row : m_census.rows())
        addRow(row);
    // The bar jumps to full only for a run that returned true and is complete; a stopped run keeps
    // the last index reported.
    progressBar->setValue(ran && m_census.isComplete() ? progressBar->maximum() : progressBar->value());
    // A false return from run is reported as a port that could not be opened; otherwise the
    // outcome summary is shown.
    statusLabel->setText(ran ? outcomeText() : QStringLiteral("The port could not be opened"));
    showTypes();
    setScanning(false);
}

// "3 unit(s) found", then whatever is to be said of the census as a whole.
QString ScanDialog::outcomeText() const
{
    // For 3 rows, a noisy line and a stop at 120, the parts join into "3 unit(s) found, line
    // noisy, incomplete: stopped at number 120".
    QStringList parts{QStringLiteral("%1 unit(s) found").arg(m_census.rows().size())};
    if (m_census.lineNoisy())
        parts << QStringLiteral("line noisy");
    if (!m_census.isComplete())
        parts << QStringLiteral("incomplete: stopped at number %1").arg(m_census.stoppedAt());
    return parts.join(QStringLiteral(", "));
}

void ScanDialog::onProgress(int index, int count, int sysNr)
{
    // index is zero-based, hence index + 1 in the text: index 0 of 5 reads "(1 of 5)". The maximum
    // is set on every step, so the bar follows the census's own count.
    progressBar->setMaximum(count);
    progressBar->setValue(index);
    statusLabel->setText(QStringLiteral("Sys nr %1 (%2 of %3)").arg(sysNr).arg(index + 1).arg(count));
}

void ScanDialog::addRow(const CensusRow &row)
{
    const int r = table->rowCount();
    table->insertRow(r);
    const QStringList cells = censusCells(row);
    for (int c = 0; c < cells.size(); ++c)
        table->setItem(r, c, new QTableWidgetItem(cells[c]));
    // Column widths are refitted after each row, so wide cells stay readable as rows stream in.
    table->resizeColumnsToContents();
}

// The type codes found, the download page's type first when it is among them.
void ScanDialog::showTypes()
{
    QStringList codes;
    for (const CensusRow &row : m_census.rows())
        if (!row.typeCode.isEmpty() && !codes.contains(row.typeCode) && !unitsOfType({row}, row.typeCode).isEmpty())
            codes << row.typeCode;
    // The list is sorted before the download page's type is looked up, so the index found matches
    // the box's order.
    codes.sort();
    typeBox->clear();
    typeBox->addItems(codes);
    const int chosen = int(codes.indexOf(m_types.typeCode()));
    // When the download page's type is not among the codes, the box keeps its first item.
    if (chosen >= 0)
        typeBox->setCurrentIndex(chosen);
}

void ScanDialog::useSet()
{
    const QString code = typeBox->currentText();
    const QString text = downloadSetText(unitsOfType(m_census.rows(), code));
    // An empty set text returns without any message, and the dialog stays open.
    if (text.isEmpty())
        return;
    // The download page's set field holds 20 characters. A longer text is refused with a warning
    // rather than cut, since cutting would change the set.
    if (text.size() > kSetTextLength) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("The units of type %1 make the set %2, longer than the %3 characters "
                                            "of the set field. Scan a smaller range.")
                                 .arg(code, text)
                                 .arg(kSetTextLength));
        return;
    }
    // After a stopped census the person must confirm; any answer but Yes keeps the dialog open and
    // emits nothing.
    if (!m_census.isComplete() &&
        QMessageBox::question(this, windowTitle(),
                              QStringLiteral("The scan is incomplete: stopped at number %1. Make the download set "
                                             "%2 of the units found before it?")
                                  .arg(m_census.stoppedAt())
                                  .arg(text)) != QMessageBox::Yes)
        return;
    // The set and its type code leave through the signal before the dialog closes as accepted.
    emit downloadSetChosen(text, code);
    accept();
}

} // namespace molvex
