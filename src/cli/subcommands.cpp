/*
 * Runs the extra command-line commands by name from one static table and builds the help text's
 * list of them from the same table. It also sets the logging filter rules for --verbose. Each row
 * pairs a name and a one-line summary with the function that runs the command. findSubcommand and
 * subcommandOverview both walk the rows in order, so the help lists commands in table order and
 * the first row with a given name is the one run.
 */
#include "subcommands.h"

#include "clicalendar.h"
#include "clidoctor.h"
#include "clihistory.h"
#include "cliports.h"
#include "cliscan.h"

#include <QLoggingCategory>
#include <vector>

namespace molvex {

namespace {

// One row per command; keep them in the order the help lists them.
const std::vector<Subcommand> &subcommands()
{
    static const std::vector<Subcommand> table{
        {"setpoint", "day and night setpoints of a calendar resource (\"Send\", \"Reset\", \"Send all\")", runSetpointCommand},
        {"schedule", "a resource's week from a CSV file (\"Write calendar\"), or one period (\"Send single\")", runScheduleCommand},
        {"clock", "the units' clock (\"Set time\")", runClockCommand},
        {"values", "serial, version and the ten calendar resources' values (\"Read all values\")", runValuesCommand},
        {"ports", "list the serial ports, their stable names and who holds them", runPorts},
        {"doctor", "what keeps a serial port from working, and the fix", runDoctor},
        {"scan", "which units answer on the line, and what they run", runScan},
        {"history", "the service record of the download runs, as a table", runHistory},
    };
    return table;
}

} // namespace

const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &command : subcommands()) {
        // Names compare exactly, case included, against the Latin-1 text of each row's name.
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

QString subcommandOverview()
{
    QString text;
    // Each name is padded to 12 characters so the summaries line up; a longer name is not cut and
    // pushes its summary to the right.
    for (const Subcommand &command : subcommands())
        text += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(command.name).leftJustified(12), QLatin1String(command.summary));
    // With an empty table no heading is added and the overview stays empty.
    if (!text.isEmpty())
        text.prepend(QStringLiteral("\nMore commands (molvex-cli COMMAND --help for each):\n"));
    return text;
}

void setVerboseLogging(bool verbose)
{
    // Verbose turns off the debug output of every molvex category except the link one. Otherwise
    // both debug and info are off for all molvex categories, which leaves warnings.
    if (verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.link.debug=true"));
    else
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));
}

} // namespace molvex
