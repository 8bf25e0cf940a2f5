#pragma once

#include "commandline.h"

namespace molvex {

// molvex-cli read --help and write --help.
QString unitInfoHelp();

// Runs read or write: the operations of the page "Get/set information from Unit" on a
// grid of their own, one item after another; the activity log as download prints it,
// or the JSON object of the items. The exit status.
int runUnitInfo(const CommandLine &command, const MachinePaths &paths);

} // namespace molvex
