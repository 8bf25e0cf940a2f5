#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace molvex {

class Census;
struct CensusRow;
class UnitTypeList;

// "Scan line": runs the census over a range with progress and a stop, shows the units
// found as a table, and turns the units of one type into the download set (after a
// question when the census was cut short).
class ScanDialog : public QDialog {
    Q_OBJECT
public:
    ScanDialog(Census &census, const UnitTypeList &types, QWidget *parent = nullptr);

    // Runs the census over the range text (download set syntax); the table shows it.
    void scan();

    QLineEdit *rangeEdit = nullptr;     // ScanRangeEdit
    QPushButton *scanButton = nullptr;  // ScanBtn
    QPushButton *stopButton = nullptr;  // ScanStopBtn
    QProgressBar *progressBar = nullptr; // ScanProgress
    QLabel *statusLabel = nullptr;      // ScanStatuslb
    QTableWidget *table = nullptr;      // ScanGrid
    QComboBox *typeBox = nullptr;       // ScanTypeBox: the type codes found
    QPushButton *useSetButton = nullptr; // ScanUseSetBtn
    QPushButton *closeButton = nullptr; // ScanCloseBtn

    // Closing the dialog (Esc, the title bar) stops a scan under way first.
    void reject() override;

signals:
    // The units of a type were chosen as the download set.
    void downloadSetChosen(const QString &setText, const QString &typeCode);

private:
    void onProgress(int index, int count, int sysNr);
    QString outcomeText() const;
    void addRow(const CensusRow &row);
    void showTypes();
    void useSet();
    void setScanning(bool scanning);

    Census &m_census;
    const UnitTypeList &m_types;
};

} // namespace molvex
