#pragma once

#include <QString>

namespace molvex {

// How a download finds its units, in the order of the "Com type" buttons' enumeration.
enum class SendType {
    ByRestart, // "Download by restart": every unit that restarts into its bootloader
    BySysNr,   // "RS 485 sys nr.": one unit by its system number
    BySet,     // "RS 485 many sys nr.": a set of system numbers, one after another
    Rs232,     // "RS 232 "cc"": the one unit of a point-to-point line, at 9600 baud
};

// How the download page shows the send type's controls.
struct SendTypePanel {
    QString sysLabel{"Download sett"}; // caption of the system-number panel
    bool sysPanelVisible = true;       // the panel with the system number or the set
    bool sysNrVisible = true;          // the system-number edit
    bool setEditVisible = true;        // the set edit
    bool setInfoVisible = true;        // the set's help text
    bool autoResetVisible = true;      // "Automatic reset"
    bool warningsVisible = false;      // the two warnings of a reset of every unit
    bool operator==(const SendTypePanel &) const = default;
};

// The panel for a send type. The caption changes only for the two types that show
// it; the others keep the one given.
SendTypePanel sendTypePanel(SendType type, bool autoReset, const QString &sysLabel);

} // namespace molvex
