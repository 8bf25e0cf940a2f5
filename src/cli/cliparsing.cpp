#include "cliparsing.h"

#include "exitstatus.h"

namespace molvex {

void printText(std::FILE *to, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), to);
}

std::optional<QString> parseOwnCommandLine(QCommandLineParser &parser, const QString &name,
                                           const QStringList &arguments, bool *helpShown)
{
    *helpShown = false;
    if (!parser.parse(QStringList{QStringLiteral("molvex-cli ") + name} + arguments))
        return parser.errorText();
    if (parser.isSet(QStringLiteral("help"))) {
        printText(stdout, parser.helpText());
        *helpShown = true;
        return std::nullopt;
    }
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
    return std::nullopt;
}

int commandUsageError(const QString &name, const QString &reason)
{
    printText(stderr, QStringLiteral("molvex-cli %1: %2\n").arg(name, reason));
    return kExitUsage;
}

} // namespace molvex
