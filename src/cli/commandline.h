#pragma once

#include "download/downloadrequest.h"

#include <QString>
#include <QStringList>

namespace molvex {

// What molvex-cli was asked to do.
struct CommandLine {
    bool help = false;
    bool verbose = false;
    bool force = false;      // send a firmware file that fails the check
    DownloadRequest request; // everything but the firmware, which is found later
    QString typeCode;        // --type
    QString version;         // --version
};

// The help text (--help).
extern const char kCommandLineHelp[];

// Reads the arguments (the program name first). False for a wrong command line, with
// the reason in *error; nothing is opened or read to decide.
bool parseCommandLine(const QStringList &arguments, CommandLine &out, QString *error);

// The row of the firmware list for --version: the exact version text, else the one that
// starts with it. -1 when there is none, or more than one (*ambiguous), with the
// reason in *problem.
int versionRow(const QStringList &versions, const QString &wanted, QString *problem, bool *ambiguous);

} // namespace molvex
