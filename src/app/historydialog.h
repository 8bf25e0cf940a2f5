#pragma once

#include <QDialog>

class QLabel;
class QTableWidget;

namespace molvex {

// "Service history": the service record as a table, sorted by time.
class HistoryDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the record at path.
    explicit HistoryDialog(const QString &path, QWidget *parent = nullptr);

    QTableWidget *table = nullptr; // ServiceHistoryGrid
    QLabel *noteLabel = nullptr;   // ServiceHistorylb: where the record is, lines skipped
};

} // namespace molvex
