#pragma once

#include "ports/machinepaths.h"

#include <QStringList>

namespace molvex {

// molvex-cli doctor [--port PORT] [--baud N] [--json]: the exit status.
int runDoctor(const QStringList &arguments, const MachinePaths &paths);

} // namespace molvex
