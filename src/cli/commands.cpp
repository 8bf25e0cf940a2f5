/*
 * Dispatches molvex-cli's command line through the kCommands table: runCommandLine looks up the
 * first argument, prints help when asked, strips --rs485 for commands that open a port and calls
 * the row's run function. A line whose first argument names no command is parsed as a download,
 * read or write line, the same path runNamedLine takes after it puts the name back.
 * commandLineHelp builds the top-level help from the table's rows.
 */
#include "commands.h"

#include "clicalendar.h"
#include "clidoctor.h"
#include "clidownload.h"
#include "clihistory.h"
#include "cliparsing.h"
#include "cliports.h"
#include "cliscan.h"
#include "cliunitinfo.h"
#include "commandline.h"
#include "commandrun.h"
#include "exitstatus.h"

#include <QLoggingCategory>
#include <array>
#include <cstdio>

namespace molvex {

namespace {

// Declared ahead because kCommands and runNamedLine refer to them before their definitions.
int runCommandLineOf(const CommandLine &command, const MachinePaths &paths);
int runNamedLine(const CommandCall &call);

// One row per command, in the order molvex-cli --help lists them. download, read and
// write share one command line (commandline.h); read and write share their help.
const std::array<Command, 11> kCommands{{
    {"download", "load firmware into the units (\"Download to Unit\")", downloadHelp, runNamedLine, true},
    {"read", "read a unit's identity and resources", unitInfoHelp, runNamedLine, true},
    {"write", "write a unit's serial or system number", unitInfoHelp, runNamedLine, true},
    {"setpoint", "day and night setpoints of a calendar resource (\"Send\", \"Reset\", \"Send all\")", setpointHelp,
     runSetpointCommand, true},
    {"schedule", "a resource's week from a CSV file (\"Write calendar\"), or one period (\"Send single\")",
     scheduleHelp, runScheduleCommand, true},
    {"clock", "the units' clock (\"Set time\")", clockHelp, runClockCommand, true},
    {"values", "serial, version and the ten calendar resources' values (\"Read all values\")", valuesHelp,
     runValuesCommand, true},
    {"ports", "list the serial ports, their stable names and who holds them", portsHelp, runPorts},
    {"doctor", "what keeps a serial port from working, and the fix", doctorHelp, runDoctor},
    {"scan", "which units answer on the line, and what they run", scanHelp, runScan, true},
    {"history", "the service record of the download runs, as a table", historyHelp, runHistory},
}};

// The rows whose whole help molvex-cli --help shows; the others get a line each.
constexpr std::size_t kWholeHelpRows = 3;

bool asksForHelp(const QStringList &arguments)
{
    // Any position counts, including the value of another option, so a line like "--port -h"
    // prints help too.
    return arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h")) ||
           arguments.contains(QLatin1String("-help"));
}

int usageError(const QString &reason)
{
    // Used only when no command was named; a named command reports through CommandCall::usageError
    // instead.
    printText(stderr, QStringLiteral("molvex-cli: %1 (see --help)\n").arg(reason));
    return kExitUsage;
}

int printHelp(const QString &text)
{
    printText(stdout, text);
    std::fflush(stdout);
    return kExitDone;
}

// download, read and write, named first on the line.
int runNamedLine(const CommandCall &call)
{
    CommandLine command;
    QString error;
    // parseCommandLine reads the line as main receives it, so the program and command names go
    // back in front: "read --port X" becomes "molvex-cli read --port X".
    const QStringList line = QStringList{QStringLiteral("molvex-cli"), QLatin1String(call.command.name)} + call.arguments;
    if (!parseCommandLine(line, call.paths, command, &error))
        return call.usageError(error);
    return runCommandLineOf(command, call.paths);
}

int runCommandLineOf(const CommandLine &command, const MachinePaths &paths)
{
    setVerboseLogging(command.verbose);
    // Every parsed command other than Download goes to runUnitInfo.
    if (command.command != CommandLine::Command::Download)
        return runUnitInfo(command, paths);
    return runDownloadCommandLine(command, paths);
}

} // namespace

int CommandCall::usageError(const QString &reason) const
{
    return commandUsageError(QLatin1String(command.name), reason);
}

const Command *findCommand(const QString &name)
{
    // Linear search; the first row with the name wins.
    for (const Command &command : kCommands)
        if (name == QLatin1String(command.name))
            return &command;
    return nullptr;
}

QString commandLineHelp()
{
    QString text;
    QString (*shown)() = nullptr;
    // write shares read's help function, so comparing against the last pointer shown skips it:
    // rows 0 to 2 give two help texts, joined by one blank line.
    for (std::size_t i = 0; i < kWholeHelpRows; ++i) {
        if (kCommands[i].help != shown)
            text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + kCommands[i].help();
        shown = kCommands[i].help;
    }
    text += lineModeHelp();
    text += QStringLiteral("\nMore commands (molvex-cli COMMAND --help for each):\n");
    // Each remaining row gets one line, its name padded to 12 columns, e.g. "  ports" followed by
    // seven spaces, a space and the summary.
    for (std::size_t i = kWholeHelpRows; i < kCommands.size(); ++i)
        text += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(kCommands[i].name).leftJustified(12),
                                               QLatin1String(kCommands[i].summary));
    return text;
}

int runCommandLine(const QStringList &arguments, const MachinePaths &paths)
{
    // value(1) gives an empty string when there is no argument, and no row has that name, so
    // command is null.
    const Command *command = findCommand(arguments.value(1));
    // Without a command name everything after the program name is kept, so "molvex-cli --port X"
    // leaves "--port X" to the parse below.
    QStringList rest = arguments.mid(command ? 2 : 1);
    if (asksForHelp(rest))
        return printHelp(command ? command->help() + (command->opensPort ? lineModeHelp() : QString())
                                 : commandLineHelp());
    // Options before the command's name name download, read or write: each opens a port.
    if (!command || command->opensPort)
        setRs485Wanted(rest.removeAll(QStringLiteral("--rs485")) > 0);
    // Commands that do not open a port keep --rs485 in rest, and the flag stays false.
    if (command)
        return command->run(CommandCall{*command, rest, paths});
    CommandLine line;
    QString error;
    // The line still starts with the program name so parseCommandLine sees it as it would with
    // download, read or write named.
    if (!parseCommandLine(QStringList{arguments.value(0)} + rest, paths, line, &error))
        return usageError(error);
    return runCommandLineOf(line, paths);
}

QString lineModeHelp()
{
    return QStringLiteral(
        "\nEvery command that talks to units over a port also takes:\n"
        "  --rs485           the kernel's RS-485 mode on the port (RTS drives the\n"
        "                    transceiver while sending), for the native UART of a\n"
        "                    gateway; put back as it was when the port closes. A port\n"
        "                    whose driver has no such mode says so and runs as it is\n");
}

void setVerboseLogging(bool verbose)
{
    // Later rules override earlier ones: verbose keeps only molvex.link's debug output among the
    // molvex categories; otherwise molvex debug and info are both off.
    if (verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.link.debug=true"));
    else
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));
}

} // namespace molvex
