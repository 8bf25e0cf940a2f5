#pragma once

#include "ports/machinepaths.h"

#include <QStringList>

namespace molvex {

// molvex-cli history [--since DATE] [--sys N] [--json]: the service record as a table,
// sorted by time. 0 when it was printed (an empty or missing record prints no rows),
// 2 for a wrong command line.
int runHistory(const QStringList &arguments, const MachinePaths &paths);

} // namespace molvex
