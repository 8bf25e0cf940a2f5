#pragma once

#include "commands.h"

namespace molvex {

// molvex-cli doctor [--port PORT] [--baud N] [--json]: the exit status.
int runDoctor(const CommandCall &call);
QString doctorHelp();

} // namespace molvex
