/*
 * Builds a read-only table of the service record: the record at path is read, counting skipped
 * lines and any read error, historyOf turns it into entries, and each entry's historyCells fill
 * one row under historyColumns. A note above the table names the path and tells why the table may
 * be empty or incomplete.
 */
#include "historydialog.h"

#include "widgethelpers.h"
#include "records/servicerecord.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

namespace molvex {

HistoryDialog::HistoryDialog(const QString &path, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ServiceHistoryDialog"));
    setWindowTitle(QStringLiteral("Service history"));
    resize(1000, 480);
    const QStringList columns = historyColumns();
    int skipped = 0;
    QString error;
    const QList<ServiceEntry> entries = historyOf(readServiceRecord(path, &skipped, &error), {});
    // The row count is fixed here from the entries, so the loop below only fills cells.
    table = named(new QTableWidget(int(entries.size()), int(columns.size()), this), "ServiceHistoryGrid");
    table->setHorizontalHeaderLabels(columns);
    table->verticalHeader()->hide();
    // The table is for reading only: no editing, and a click selects the whole row.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int r = 0; r < entries.size(); ++r) {
        const QStringList cells = historyCells(entries[r]);
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
    table->resizeColumnsToContents();
    QString note = path;
    // A read error wins over the empty-record note; the skipped count is added in both cases, e.g.
    // error empty, no entries, 2 skipped gives "path: no download runs recorded yet (2 line(s)
    // that are no entry skipped)".
    if (!error.isEmpty())
        note += QStringLiteral(": cannot be read: ") + error;
    else if (entries.isEmpty())
        note += QStringLiteral(": no download runs recorded yet");
    if (skipped > 0)
        note += QStringLiteral(" (%1 line(s) that are no entry skipped)").arg(skipped);
    noteLabel = plainLabel(note, "ServiceHistorylb", this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close emits rejected, so the dialog ends through reject.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(noteLabel);
    layout->addWidget(table, 1);
    layout->addWidget(buttons);
}

} // namespace molvex
