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
struct SettingsRules;
struct WindowSettings;

// "Download to Units": the unit type and version, the send type with its system
// numbers, and the run's buttons. The page builds and shows what it is given; the
// person's actions leave it as signals, which the download controller serves. Each
// widget's comment gives its objectName.
class DownloadPage : public QWidget {
    Q_OBJECT
public:
    explicit DownloadPage(QWidget *parent = nullptr);

    // Shows the unit types and the chosen type's firmware versions.
    void showUnitTypes(const UnitTypeList &types);
    // Checks the send type's button and shows its panel.
    void showSendType(SendType type, bool autoReset, const SendTypePanel &panel);
    // "Download to Unit" is enabled while the run allows it and no exchange handler is
    // under way; the "Com type" buttons wait for the end of a run.
    void showRun(const RunView &view, bool running, bool busy);

    // The send type of the checked "Com type" button.
    SendType checkedSendType() const;
    int sysNr() const;
    QString setText() const;
    bool autoReset() const;
    // The units of a census as the download set: the set, its send type (as if clicked)
    // and the unit type at typeIndex (as if chosen; -1 keeps the type).
    void chooseDownloadSet(const QString &setText, int typeIndex);

    // Its part of the settings file.
    void saveSettings(WindowSettings &settings) const;
    // Checks the "Com type" button of that objectName; false when there is none.
    bool restoreSendType(const QString &buttonName);
    // The system number, the set and "Automatic reset"; no signal.
    void restoreSettings(const WindowSettings &settings);
    void addSettingsRules(SettingsRules &rules) const;

signals:
    void unitTypeChosen(int index);
    void versionChosen(int index);
    void sendTypeClicked(SendType type);
    void autoResetClicked(bool checked);
    void downloadRequested();
    void stopRequested();
    void openLogDirRequested();

private:
    struct SendTypeButton {
        SendType type;
        QRadioButton *radio;
    };
    // The "Com type" buttons, top to bottom.
    std::array<SendTypeButton, 4> sendTypeButtons() const;
    void bindSignals();
    QLayout *buildChoice();
    QWidget *buildSendTypeGroup();
    QWidget *buildSysPanel();
    QLayout *buildSendRow();
    QLayout *buildButtons();

    QComboBox *m_unitTypeBox = nullptr;        // UnitTypeBox
    QComboBox *m_versionBox = nullptr;         // FilBox
    QLabel *m_typeCodeLabel = nullptr;         // Utypelb
    QLabel *m_fileSummaryLabel = nullptr;      // FileSummarylb: the chosen file's size or problem
    QGroupBox *m_sendTypeGroup = nullptr;      // ComTypeGroup, "Com type"
    QRadioButton *m_bySysNrRadio = nullptr;    // Rs485Sys
    QRadioButton *m_bySetRadio = nullptr;      // Rs485ManySys
    QRadioButton *m_byRestartRadio = nullptr;  // Rs485Serie
    QRadioButton *m_rs232Radio = nullptr;      // Rs232, never shown
    QFrame *m_sysPanel = nullptr;              // Psysnr
    QLabel *m_sysLabel = nullptr;              // SysLabel
    QSpinBox *m_sysNrSpinBox = nullptr;        // SysNum1
    QLineEdit *m_sysNrSetEdit = nullptr;       // SysnrSetEdit
    QLabel *m_setInfoLabel = nullptr;          // Infolb
    QCheckBox *m_autoResetCheckBox = nullptr;  // AutoReset
    QLabel *m_warningLabel = nullptr;          // Warninglb
    QLabel *m_warningTextLabel = nullptr;      // Warning2lb
    QPushButton *m_downloadButton = nullptr;   // LastBtn
    QPushButton *m_stopButton = nullptr;       // StoppBt
    QPushButton *m_openLogDirButton = nullptr; // AdvGlassButton1
};

} // namespace molvex
