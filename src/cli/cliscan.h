#pragma once

#include "commands.h"

namespace molvex {

// molvex-cli scan --port PORT [--range TEXT] [--json]: which units answer on the line.
// 0 when the scan asked every number (whatever it found), 1 when the port did not open,
// was lost or the link failed, 2 for a wrong command line, 128 + n when signal n stopped
// it.
int runScan(const CommandCall &call);
QString scanHelp();

} // namespace molvex
