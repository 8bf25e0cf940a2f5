#pragma once

#include "link/linkengine.h"

#include <QWidget>

class QCheckBox;
class QLayout;
class QListWidget;
class QSpinBox;

namespace molvex {

// "Advanced settings": the three link delays and the port capture switches. Widgets
// are public, as in a designer form; each comment gives the objectName.
class AdvancedSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit AdvancedSettingsPage(QWidget *parent = nullptr);

    // The three delays as the spin boxes hold them.
    LinkDelays delays() const;

    QSpinBox *repeatDelaySpinBox = nullptr;          // Repittid, "Repeat delay (ms)"
    QSpinBox *sendDelaySpinBox = nullptr;            // SendTid, "Send delay (ms)"
    QSpinBox *returnDelaySpinBox = nullptr;          // RetDelayEd, "Return delay (ms)"
    QCheckBox *comportLogCheckBox = nullptr;         // LogCheckBox, "Comport log": the trace
    QCheckBox *advancedComportLogCheckBox = nullptr; // AdvanceCheckBox, "Advance Comport log": the log
    QListWidget *hiddenList = nullptr;               // ListBox1, never shown

private:
    QLayout *buildDelays();
};

} // namespace molvex
