#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace molvex {

// Text on a stream, in the local encoding.
void printText(std::FILE *to, const QString &text);

// The common first step of a command that reads its own line with a QCommandLineParser
// offering --help and taking no positional argument: parses "molvex-cli NAME" and the
// arguments. Gives why the line is wrong ("unexpected argument: X" for a positional
// one), or nothing. With --help the parser's help text is printed on standard output and
// *helpShown set; the command then ends with kExitDone.
std::optional<QString> parseOwnCommandLine(QCommandLineParser &parser, const QString &name,
                                           const QStringList &arguments, bool *helpShown);

// "molvex-cli NAME: reason" on standard error; the exit status of a wrong command line.
int commandUsageError(const QString &name, const QString &reason);

} // namespace molvex
