#pragma once

#include "commandline.h"
#include "commands.h"

namespace molvex {

// molvex-cli download --help.
QString downloadHelp();

// Runs a download: one port in this process, several in a worker process each
// (MultiLineDownload). The exit status.
int runDownloadCommandLine(const CommandLine &command, const MachinePaths &paths);

} // namespace molvex
