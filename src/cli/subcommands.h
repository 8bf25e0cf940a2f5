#pragma once

#include <QString>
#include <QStringList>

namespace molvex {

// The commands beyond download, read and write. Each reads its own command line (the
// arguments after its name), prints its own --help and returns the exit status.
struct Subcommand {
    const char *name;
    const char *summary;                      // one line for the overview in --help
    int (*run)(const QStringList &arguments); // the arguments after the command's name
};

// The command called name; nullptr when there is none.
const Subcommand *findSubcommand(const QString &name);

// One line per command, for the end of the help text.
QString subcommandOverview();

// --verbose: the frames sent (">>") traced on standard error; else only warnings.
void setVerboseLogging(bool verbose);

} // namespace molvex
