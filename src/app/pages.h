#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace molvex {

class FormState;

// The pages of the main window's pager. Each builds its controls (named as the
// operations and the tests know them), copies the user's edits into FormState and
// refreshes itself from FormState. Clicks that start work are wired by the window.

// "Download to Units".
class TDownloadPage : public QWidget {
    Q_OBJECT
public:
    explicit TDownloadPage(QWidget *parent = nullptr);
    void bind(FormState &form);
    void refresh(const FormState &form, bool busy);

    QComboBox *UnitTypeBox = nullptr;
    QComboBox *FilBox = nullptr;
    QLabel *Utypelb = nullptr;
    QGroupBox *ComTypeGroup = nullptr;
    QRadioButton *Rs485Sys = nullptr;
    QRadioButton *Rs485ManySys = nullptr;
    QRadioButton *Rs485Serie = nullptr;
    QRadioButton *Rs232 = nullptr;
    QFrame *Psysnr = nullptr;
    QLabel *SysLabel = nullptr;
    QSpinBox *SysNum1 = nullptr;
    QLineEdit *SysnrSetEdit = nullptr;
    QLabel *Infolb = nullptr;
    QCheckBox *AutoReset = nullptr;
    QLabel *Warninglb = nullptr;
    QLabel *Warning2lb = nullptr;
    QPushButton *LastBtn = nullptr;
    QPushButton *StoppBt = nullptr;
    QPushButton *AdvGlassButton1 = nullptr;
};

// "Get/set information from Unit": the identity grid and its buttons.
class TResusPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kGridRows = 41;
    static constexpr int kGridCols = 4;

    explicit TResusPage(QWidget *parent = nullptr);
    void bind(FormState &form);
    void refresh(const FormState &form, bool busy);

    // The two "Write" buttons: disabled unless the service chord unlocked them.
    void setWriteUnlocked(bool unlocked);
    bool writeUnlocked() const { return m_writeUnlocked; }

    QTableWidget *UnitStringGrid = nullptr;
    QPushButton *BitBtn1 = nullptr;        // row 1 "Serial nr": Read
    QPushButton *writeSeriebtn = nullptr;  // row 1: Write
    QPushButton *BitBtn6 = nullptr;        // row 2 "Sys nr": Read
    QPushButton *writeSysbtn = nullptr;    // row 2: Write
    QPushButton *BitBtn8 = nullptr;        // row 3 "Versjon nr": Read
    QPushButton *BitBtn3 = nullptr;        // row 4 "Checksum 1": Read
    QPushButton *BitBtn4 = nullptr;        // row 5 "Checksum 2": Read
    QPushButton *ReadresBtn = nullptr;
    QPushButton *BitBtn11 = nullptr;
    QPushButton *ReadAllbtn = nullptr;
    QLabel *Label9 = nullptr;
    QLabel *Read_write_Informationlb = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label6 = nullptr;
    QLabel *Label10 = nullptr;
    QLineEdit *SerieEdit = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void alignRowButtons();
    QWidget *m_rowButtons = nullptr;
    bool m_writeUnlocked = false;
    bool m_busy = false;
};

// "Advanced settings": the three link delays and the port capture switches.
class TAdvanceSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit TAdvanceSettingsPage(QWidget *parent = nullptr);
    void bind(FormState &form);
    void refresh(const FormState &form);

    QSpinBox *Repittid = nullptr;
    QSpinBox *SendTid = nullptr;
    QSpinBox *RetDelayEd = nullptr;
    QCheckBox *LogCheckBox = nullptr;
    QCheckBox *AdvanceCheckBox = nullptr;
    QListWidget *ListBox1 = nullptr;
};

// "Calendar testing".
class TCalendarPage : public QWidget {
    Q_OBJECT
public:
    explicit TCalendarPage(QWidget *parent = nullptr);
};

} // namespace molvex
