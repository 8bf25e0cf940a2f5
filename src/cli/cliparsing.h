#pragma once

#include <QCommandLineParser>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <optional>

namespace molvex {

// Text as it may reach a terminal: every control character (C0 but line feed and tab,
// DEL, C1) shown as <hh>, as the port trace shows bytes, so that nothing from a unit's
// reply, a port name or a file name can move the cursor or clear the screen. With
// wholeLine, line feed and tab too (a table cell, one line of several).
QString terminalText(const QString &text, bool wholeLine = false);

// Text on a stream, in the local encoding, its control characters shown (terminalText).
void printText(std::FILE *to, const QString &text);

// A JSON document on a stream, UTF-8, followed by a line feed. Qt escapes the C0
// controls; DEL and C1 are escaped here too (\u009b), which leaves every value the same.
void printJson(std::FILE *to, const QJsonDocument &document, bool indented = false);

// The common first step of a command that reads its own line with a QCommandLineParser
// and takes no positional argument: parses the arguments after the command's name.
// Gives why the line is wrong ("unexpected argument: X" for a positional one), or
// nothing.
std::optional<QString> parseOwnCommandLine(QCommandLineParser &parser, const QStringList &arguments);

// "molvex-cli NAME: reason (see molvex-cli NAME --help)" on standard error; the exit
// status of a wrong command line.
int commandUsageError(const QString &name, const QString &reason);

} // namespace molvex
