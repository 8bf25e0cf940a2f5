#pragma once

#include <QWidget>

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace molvex {

class IdentityGrid;

// "Get/set information from Unit": the identity grid and its buttons. The page shows
// what it is given; the person's actions leave it as signals, which the identity
// controller serves. Each widget's comment gives its objectName.
class UnitInfoPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGridRows = 41;
    static constexpr int kGridCols = 4;

    // The buttons that each start one exchange of their row.
    enum class Operation {
        ReadSerial,      // BitBtn1
        WriteSerial,     // writeSeriebtn
        ReadSysNr,       // BitBtn6
        WriteSysNr,      // writeSysbtn
        ReadVersion,     // BitBtn8
        ReadChecksum1,   // BitBtn3
        ReadChecksum2,   // BitBtn4
        ReadEnteredRes,  // ReadresBtn
        WriteEnteredRes, // BitBtn11
    };
    Q_ENUM(Operation)

    explicit UnitInfoPage(QWidget *parent = nullptr);

    // The two "Write" buttons: disabled unless the service chord unlocked them.
    void setWriteUnlocked(bool unlocked);
    bool writeUnlocked() const { return m_writeUnlocked; }
    // While an exchange handler is under way no button starts another.
    void setBusy(bool busy);
    // "Stop reading" is shown only while "Read all resurses" runs.
    void setReadingAll(bool reading);

    // Shows every cell of the grid model, headers included; the cells the model does not
    // let the person edit are read-only. Emits no signal of the table.
    void showGrid(const IdentityGrid &grid);
    // Shows one cell of the model; emits no signal of the table.
    void showGridCell(const IdentityGrid &grid, int row, int column);
    // The text under "Read/write information:".
    void showInformation(const QString &text);

    // The restart's serial field (SerieEdit), kept in the settings file.
    QString serialField() const;
    void setSerialField(const QString &text);

signals:
    void operationRequested(UnitInfoPage::Operation operation);
    void readAllRequested();
    void stopReadAllRequested();
    // The person changed a cell's text.
    void cellEdited(int row, int column, const QString &text);
    // The current cell moved (row -1: none).
    void cellSelected(int row, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildGrid();
    void buildRowButtons();
    QLayout *buildSide();
    void alignRowButtons();
    void keepFocusOnPage(QWidget *leaving);
    void bindSignals();

    QTableWidget *m_identityGrid = nullptr;         // UnitStringGrid
    QPushButton *m_readSerialButton = nullptr;      // BitBtn1: row 1 "Serial nr", Read
    QPushButton *m_writeSerialButton = nullptr;     // writeSeriebtn: row 1, Write
    QPushButton *m_readSysNrButton = nullptr;       // BitBtn6: row 2 "Sys nr", Read
    QPushButton *m_writeSysNrButton = nullptr;      // writeSysbtn: row 2, Write
    QPushButton *m_readVersionButton = nullptr;     // BitBtn8: row 3 "Versjon nr", Read
    QPushButton *m_readChecksum1Button = nullptr;   // BitBtn3: row 4 "Checksum 1", Read
    QPushButton *m_readChecksum2Button = nullptr;   // BitBtn4: row 5 "Checksum 2", Read
    QPushButton *m_readEnteredResButton = nullptr;  // ReadresBtn, never shown
    QPushButton *m_writeEnteredResButton = nullptr; // BitBtn11, never shown
    QPushButton *m_readAllButton = nullptr;         // ReadAllbtn
    QPushButton *m_stopReadAllButton = nullptr;     // StopReadAllBtn, only while Read all runs
    QLabel *m_readWriteCaption = nullptr;           // Label9
    QLabel *m_readWriteInfoLabel = nullptr;         // Read_write_Informationlb
    QLabel *m_serialCaption = nullptr;              // Label3, never shown
    QLabel *m_noteLabel = nullptr;                  // Label6 "NB!", never shown
    QLabel *m_severalUnitsNote = nullptr;           // Label10, never shown
    QLineEdit *m_serialEdit = nullptr;              // SerieEdit, never shown; the restart's serial field

    QWidget *m_rowButtons = nullptr;
    bool m_writeUnlocked = false;
    bool m_busy = false;
};

} // namespace molvex
