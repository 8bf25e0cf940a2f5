#pragma once

#include <QStringList>

namespace molvex {

// molvex-cli doctor [--port PORT] [--baud N] [--json]: the exit status.
int runDoctor(const QStringList &arguments);

} // namespace molvex
