/*
 * Makes text and JSON safe to show on a terminal, and provides the shared first and last steps of
 * a command's own command line. terminalText filters per character and sits under printText.
 * printJson works on the bytes Qt has already serialised. parseOwnCommandLine and
 * commandUsageError pair up: one gives the reason a line is wrong, the other prints it and gives
 * the exit status of a wrong command line.
 */
#include "cliparsing.h"

#include "exitstatus.h"

namespace molvex {

QString terminalText(const QString &text, bool wholeLine)
{
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Line feed and tab pass only without wholeLine. Any other character passes when it is
        // printable ASCII (0x20..0x7e) or from U+00A0 on, so U+001B prints as <1b> and U+009B as
        // <9b>.
        const bool kept = u == u'\n' || u == u'\t' ? !wholeLine : u >= 0x20 && (u < 0x7f || u >= 0xa0);
        if (kept)
            shown += c;
        else
            shown += QStringLiteral("<%1>").arg(int(u), 2, 16, QLatin1Char('0'));
    }
    return shown;
}

void printText(std::FILE *to, const QString &text)
{
    std::fputs(terminalText(text).toLocal8Bit().constData(), to);
}

void printJson(std::FILE *to, const QJsonDocument &document, bool indented)
{
    const QByteArray json = document.toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
    QByteArray escaped;
    escaped.reserve(json.size() + 1);
    for (qsizetype i = 0; i < json.size(); ++i) {
        const auto b = quint8(json[i]);
        // U+0080..U+009F are C2 80..C2 9F in UTF-8; C2 is never a continuation byte.
        if (b == 0x7f) {
            escaped += "\\u007f";
        } else if (b == 0xc2 && i + 1 < json.size() && quint8(json[i + 1]) >= 0x80 && quint8(json[i + 1]) <= 0x9f) {
            escaped += "\\u00" + QByteArray::number(quint8(json[i + 1]), 16);
            ++i;
        } else {
            escaped += char(b);
        }
    }
    // A line feed is added only when the serialised text lacks one, so the output ends in exactly
    // one.
    if (!escaped.endsWith('\n'))
        escaped += '\n';
    std::fwrite(escaped.constData(), 1, size_t(escaped.size()), to);
}

std::optional<QString> parseOwnCommandLine(QCommandLineParser &parser, const QStringList &arguments)
{
    // QCommandLineParser takes the first entry as the program name, so one is put in front of the
    // arguments that follow the command's name.
    if (!parser.parse(QStringList{QStringLiteral("molvex-cli")} + arguments))
        return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first());
    return std::nullopt;
}

int commandUsageError(const QString &name, const QString &reason)
{
    // The command name fills both %1 places: the prefix and the help hint.
    printText(stderr, QStringLiteral("molvex-cli %1: %2 (see molvex-cli %1 --help)\n").arg(name, reason));
    return kExitUsage;
}

} // namespace molvex
