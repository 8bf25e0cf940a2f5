#pragma once

#include "commands.h"

namespace molvex {

// molvex-cli history [--since DATE] [--sys N] [--json]: the service record as a table,
// sorted by time. 0 when it was printed (an empty or missing record prints no rows),
// 2 for a wrong command line.
int runHistory(const CommandCall &call);
QString historyHelp();

} // namespace molvex
