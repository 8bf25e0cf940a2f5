#pragma once

#include "ports/machinepaths.h"

#include <QString>
#include <QStringList>

namespace molvex {

struct Command;

// What a command is run with.
struct CommandCall {
    const Command &command;
    QStringList arguments; // those after the command's name
    MachinePaths paths;    // where ports are looked for

    // "molvex-cli NAME: reason (see molvex-cli NAME --help)" on standard error; the exit
    // status of a wrong command line.
    int usageError(const QString &reason) const;
};

// A row of molvex-cli's command table. --help (or -h) anywhere on a command's line
// prints its help and nothing else is done; every other argument is the command's own.
struct Command {
    const char *name;
    const char *summary; // one line for the list of commands in molvex-cli --help
    QString (*help)();   // molvex-cli NAME --help
    int (*run)(const CommandCall &call); // the exit status
    // It talks to units over a port: it takes --rs485 (taken off its line before it runs).
    bool opensPort = false;
};

// The row called name; nullptr when there is none.
const Command *findCommand(const QString &name);

// molvex-cli --help: the whole help of download, read and write, then one line for
// each other command.
QString commandLineHelp();

// Runs the command line (the program name first, as QCoreApplication::arguments()
// gives it); the exit status.
int runCommandLine(const QStringList &arguments, const MachinePaths &paths);

// The help of --rs485, which every command that opens a port takes.
QString lineModeHelp();

// --verbose: the frames sent (">>") traced on standard error; else only warnings.
void setVerboseLogging(bool verbose);

} // namespace molvex
