#pragma once

#include "ports/portenumerator.h"

#include <QList>
#include <QString>

namespace molvex {

// One entry of the COM box: what it puts into the box when chosen (a COM number, a
// stable by-id name or a device path), what the list shows, and the port's facts.
struct ComBoxEntry {
    QString value;
    QString label;
    QString toolTip;
    bool operator==(const ComBoxEntry &) const = default;
};

// The COM box's entries for the ports found (probed):
// - the COM numbers first, as "3" for a free port and "Occupied3" for a held one; COM
//   numbers whose device fails otherwise are left out;
// - then every other port, by its device path followed by its product and stable name,
//   "Occupied" when held. Choosing it puts its stable name into the box where it has one
//   (the adapter is found again under another ttyUSB number), else its path;
// - last, the chosen text when no port answers to it: "<text>  missing"; a network URL
//   as "<url>  network" (never looked at: that would connect to its server).
QList<ComBoxEntry> comBoxEntries(const QList<PortFacts> &ports, const QString &chosen);

// The facts of a port as tooltip lines ("Device: /dev/ttyUSB0", ...).
QString portToolTip(const PortFacts &facts);

// Whether the box text names one of the ports (a COM number, a stable name, a device
// path); a path that exists counts too (a simulator's link).
bool choiceIsPresent(const QList<PortFacts> &ports, const QString &chosen);

} // namespace molvex
