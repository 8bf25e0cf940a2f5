#pragma once

// The flags of download, read and write, shared by their parsers (commandline.cpp,
// unitinfoline.cpp); for src/cli only.
#include "commandline.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace molvex {

// Every flag of the three commands: read and write refuse those of the download by name.
struct CommandLineFlags {
    QCommandLineOption port{"port", "", "PORT"};
    QCommandLineOption baud{"baud", "", "N"};
    QCommandLineOption type{"type", "", "CODE"};
    QCommandLineOption version{"version", "", "V"};
    QCommandLineOption sys{"sys", "", "N"};
    QCommandLineOption set{"set", "", "TEXT"};
    QCommandLineOption restart{"restart", ""};
    QCommandLineOption serial{"serial", "", "TEXT"};
    QCommandLineOption rs232{"rs232", ""};
    QCommandLineOption autoReset{"auto-reset", ""};
    QCommandLineOption sendDelay{"send-delay", "", "MS"};
    QCommandLineOption repeatDelay{"repeat-delay", "", "MS"};
    QCommandLineOption returnDelay{"return-delay", "", "MS"};
    QCommandLineOption yes{"yes", ""};
    QCommandLineOption no{"no", ""};
    QCommandLineOption force{"force", ""};
    QCommandLineOption verbose{"verbose", ""};
    QCommandLineOption json{"json", ""};
    QCommandLineOption worker{"worker", "", "TAG"}; // not in the help: the supervisor's own
    QCommandLineParser parser;
    MachinePaths paths; // where --port looks for ports

    CommandLineFlags()
    {
        parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
        parser.addOptions({port, baud, type, version, sys, set, restart, serial, rs232, autoReset, sendDelay,
                           repeatDelay, returnDelay, yes, no, force, verbose, json, worker});
    }
    bool isSet(const QCommandLineOption &option) const { return parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return parser.value(option); }
};

// read and write: their own flags, WHAT and the values. False for a wrong command line,
// with the reason in *error.
bool parseUnitInfoLine(const CommandLineFlags &f, CommandLine &out, QString *error);

} // namespace molvex
