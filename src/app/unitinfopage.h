#pragma once

#include <QWidget>

class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace molvex {

class IdentityGrid;

// "Get/set information from Unit": the identity grid and its buttons. Widgets are
// public, as in a designer form; each comment gives the objectName.
class UnitInfoPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGridRows = 41;
    static constexpr int kGridCols = 4;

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

    QTableWidget *identityGrid = nullptr;         // UnitStringGrid
    QPushButton *readSerialButton = nullptr;      // BitBtn1: row 1 "Serial nr", Read
    QPushButton *writeSerialButton = nullptr;     // writeSeriebtn: row 1, Write
    QPushButton *readSysNrButton = nullptr;       // BitBtn6: row 2 "Sys nr", Read
    QPushButton *writeSysNrButton = nullptr;      // writeSysbtn: row 2, Write
    QPushButton *readVersionButton = nullptr;     // BitBtn8: row 3 "Versjon nr", Read
    QPushButton *readChecksum1Button = nullptr;   // BitBtn3: row 4 "Checksum 1", Read
    QPushButton *readChecksum2Button = nullptr;   // BitBtn4: row 5 "Checksum 2", Read
    QPushButton *readEnteredResButton = nullptr;  // ReadresBtn, never shown
    QPushButton *writeEnteredResButton = nullptr; // BitBtn11, never shown
    QPushButton *readAllButton = nullptr;         // ReadAllbtn
    QPushButton *stopReadAllButton = nullptr;     // StopReadAllBtn, only while Read all runs
    QLabel *readWriteCaption = nullptr;           // Label9
    QLabel *readWriteInfoLabel = nullptr;         // Read_write_Informationlb
    QLabel *serialCaption = nullptr;              // Label3, never shown
    QLabel *noteLabel = nullptr;                  // Label6 "NB!", never shown
    QLabel *severalUnitsNote = nullptr;           // Label10, never shown
    QLineEdit *serialEdit = nullptr;              // SerieEdit, never shown; the restart's serial field

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildGrid();
    void buildRowButtons();
    QLayout *buildSide();
    void alignRowButtons();
    void keepFocusOnPage(QWidget *leaving);

    QWidget *m_rowButtons = nullptr;
    bool m_writeUnlocked = false;
    bool m_busy = false;
};

} // namespace molvex
