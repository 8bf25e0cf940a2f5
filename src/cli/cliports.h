#pragma once

#include "commands.h"
#include "ports/portenumerator.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

namespace molvex {

// molvex-cli ports [--json]: the serial ports with all their facts and whether each is
// free, locked (by which process) or not accessible. The exit status.
int runPorts(const CommandCall &call);
QString portsHelp();

// The listing as text: per port a line with the device and its state, then its facts
// indented, one per line.
QString portsText(const QList<PortFacts> &ports);
// The listing as JSON: one object per port.
QJsonArray portsJson(const QList<PortFacts> &ports);

} // namespace molvex
