#pragma once

#include "link/linkengine.h"

#include <QWidget>

class QCheckBox;
class QLayout;
class QListWidget;
class QSpinBox;

namespace molvex {

struct SettingsRules;
struct WindowSettings;

// "Advanced settings": the three link delays and the port capture switches. Each
// widget's comment gives its objectName.
class AdvancedSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedSettingsPage(QWidget *parent = nullptr);

    // The three delays as the spin boxes hold them.
    LinkDelays delays() const;
    // "Comport log" (the port's trace) and "Advance Comport log" (its log).
    bool traceChecked() const;
    bool logChecked() const;
    // "RS-485 mode (native UART)": the kernel's RS-485 mode on the port at its next open.
    bool rs485Checked() const;

    // Its part of the settings file.
    void saveSettings(WindowSettings &settings) const;
    void restoreSettings(const WindowSettings &settings);
    void addSettingsRules(SettingsRules &rules) const;

signals:
    void traceClicked(bool checked);
    void logClicked(bool checked);
    void rs485Clicked(bool checked);

private:
    QLayout *buildDelays();

    QSpinBox *m_repeatDelaySpinBox = nullptr;          // Repittid, "Repeat delay (ms)"
    QSpinBox *m_sendDelaySpinBox = nullptr;            // SendTid, "Send delay (ms)"
    QSpinBox *m_returnDelaySpinBox = nullptr;          // RetDelayEd, "Return delay (ms)"
    QCheckBox *m_comportLogCheckBox = nullptr;         // LogCheckBox, "Comport log": the trace
    QCheckBox *m_advancedComportLogCheckBox = nullptr; // AdvanceCheckBox, "Advance Comport log": the log
    QCheckBox *m_rs485CheckBox = nullptr;              // Rs485CheckBox, "RS-485 mode (native UART)"
    QListWidget *m_hiddenList = nullptr;               // ListBox1, never shown
};

} // namespace molvex
