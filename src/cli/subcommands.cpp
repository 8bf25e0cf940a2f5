#include "subcommands.h"

#include "clihistory.h"
#include "cliscan.h"

#include <QLoggingCategory>
#include <vector>

namespace molvex {

namespace {

// One row per command; keep them in the order the help lists them.
const std::vector<Subcommand> &subcommands()
{
    static const std::vector<Subcommand> table{
        {"scan", "which units answer on the line, and what they run", runScan},
        {"history", "the service record of the download runs, as a table", runHistory},
    };
    return table;
}

} // namespace

const Subcommand *findSubcommand(const QString &name)
{
    for (const Subcommand &command : subcommands()) {
        if (name == QLatin1String(command.name))
            return &command;
    }
    return nullptr;
}

QString subcommandOverview()
{
    QString text;
    for (const Subcommand &command : subcommands())
        text += QStringLiteral("  %1 %2\n").arg(QString::fromLatin1(command.name).leftJustified(12), QLatin1String(command.summary));
    if (!text.isEmpty())
        text.prepend(QStringLiteral("\nMore commands (molvex-cli COMMAND --help for each):\n"));
    return text;
}

void setVerboseLogging(bool verbose)
{
    if (verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.link.debug=true"));
    else
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));
}

} // namespace molvex
