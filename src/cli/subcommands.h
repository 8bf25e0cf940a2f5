#pragma once

#include "ports/machinepaths.h"

#include <QString>
#include <QStringList>

namespace molvex {

// The commands beyond download, read and write. Each reads its own command line (the
// arguments after its name), prints its own --help and returns the exit status. The
// machine's folders are where it looks for ports.
struct Subcommand {
    const char *name;
    const char *summary; // one line for the overview in --help
    // The arguments after the command's name.
    int (*run)(const QStringList &arguments, const MachinePaths &paths);
};

// The command called name; nullptr when there is none.
const Subcommand *findSubcommand(const QString &name);

// One line per command, for the end of the help text.
QString subcommandOverview();

// --verbose: the frames sent (">>") traced on standard error; else only warnings.
void setVerboseLogging(bool verbose);

} // namespace molvex
