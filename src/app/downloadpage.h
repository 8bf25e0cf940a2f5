#pragma once

#include "session/sendtype.h"

#include <QWidget>
#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace molvex {

class UnitTypeList;
struct RunView;

// "Download to Units": the unit type and version, the send type with its system
// numbers, and the run's buttons. The page builds and shows; the main window wires
// the person's edits into the core. Widgets are public, as in a designer form; each
// comment gives the objectName.
class DownloadPage : public QWidget {
    Q_OBJECT
public:
    explicit DownloadPage(QWidget *parent = nullptr);

    struct SendTypeButton {
        SendType type;
        QRadioButton *radio;
    };
    // The "Com type" buttons, top to bottom.
    std::array<SendTypeButton, 4> sendTypeButtons() const;

    // Shows the unit types and the chosen type's firmware versions.
    void showUnitTypes(const UnitTypeList &types);
    // Checks the send type's button and shows its panel.
    void showSendType(SendType type, bool autoReset, const SendTypePanel &panel);
    // "Download to Unit" is enabled while the run allows it and no exchange handler is
    // under way; the "Com type" buttons wait for the end of a run.
    void showRun(const RunView &view, bool running, bool busy);

    QComboBox *unitTypeBox = nullptr;        // UnitTypeBox
    QComboBox *versionBox = nullptr;         // FilBox
    QLabel *typeCodeLabel = nullptr;         // Utypelb
    QLabel *fileSummaryLabel = nullptr;      // FileSummarylb: the chosen file's size or problem
    QGroupBox *sendTypeGroup = nullptr;      // ComTypeGroup, "Com type"
    QRadioButton *bySysNrRadio = nullptr;    // Rs485Sys
    QRadioButton *bySetRadio = nullptr;      // Rs485ManySys
    QRadioButton *byRestartRadio = nullptr;  // Rs485Serie
    QRadioButton *rs232Radio = nullptr;      // Rs232, never shown
    QFrame *sysPanel = nullptr;              // Psysnr
    QLabel *sysLabel = nullptr;              // SysLabel
    QSpinBox *sysNrSpinBox = nullptr;        // SysNum1
    QLineEdit *sysNrSetEdit = nullptr;       // SysnrSetEdit
    QLabel *setInfoLabel = nullptr;          // Infolb
    QCheckBox *autoResetCheckBox = nullptr;  // AutoReset
    QLabel *warningLabel = nullptr;          // Warninglb
    QLabel *warningTextLabel = nullptr;      // Warning2lb
    QPushButton *downloadButton = nullptr;   // LastBtn
    QPushButton *stopButton = nullptr;       // StoppBt
    QPushButton *openLogDirButton = nullptr; // AdvGlassButton1

private:
    QLayout *buildChoice();
    QWidget *buildSendTypeGroup();
    QWidget *buildSysPanel();
    QLayout *buildSendRow();
    QLayout *buildButtons();
};

} // namespace molvex
