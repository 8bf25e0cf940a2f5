/*
 * Implements scan. parseScan resolves the port and expands --range into a list of numbers, each
 * once. CliScan then drives a Census over the link, ports and surface it inherits from CommandRun.
 * Afterwards the census is rendered either as JSON, which is passed to finish, or as a text table
 * printed after finish. The exit status depends on whether the census ran, whether it completed,
 * and whether a signal or a lost port cut it short. A signal reaches the census through
 * stopOnSignal, which asks it to stop between units.
 */
#include "cliscan.h"

#include "cliparsing.h"
#include "clisurface.h"
#include "commandline.h"
#include "commandrun.h"
#include "texttable.h"
#include "census/census.h"
#include "download/downloadset.h"
#include "download/unittypes.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>
#include <cstdio>

namespace molvex {

namespace {

const QString kDefaultRange = QStringLiteral("1-359");

const char kHelp[] = R"HELP(Usage: molvex-cli scan --port PORT [--range TEXT] [--json]

Asks every system number of the range once, at 9600 baud, for its version; each unit that
answers is also asked its serial number and its two check sums. Prints one row per unit
found: system number, code, serial number, type code, version, check sums and a remark on
anything odd (a reply that fails its check sum or comes back garbled, as two units with
the same number give, or a type code no unit type knows). Each number is asked once, however
often the range names it. A number that gives only noise is no unit: "line noisy" follows
the table instead. A scan cut short by a lost port or a signal ends with the line
"incomplete: stopped at number N"; the rows before it are whole.

  --port PORT       COM number, device path, stable name under /dev/serial/by-id, auto,
                    or a line behind the network (rfc2217://HOST:PORT, tcp://HOST:PORT)
  --range TEXT      system numbers in the download set's syntax (default 1-359)
  --json            print the table as JSON
  --help            this text

Exit status 0 when the scan asked every number, whatever it found; 1 when the port could
not be opened or was lost; 2 for a wrong command line; 128 + the signal number when a
signal stopped it (a second one quits at once).
)HELP";

struct ScanOptions {
    QString port;
    QList<int> numbers; // the range, each number once
    bool json = false;
};

// The options; why the command line is wrong, or nothing.
std::optional<QString> parseScan(const CommandCall &call, ScanOptions &options)
{
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("port"), QString(), QStringLiteral("PORT")},
                       {QStringLiteral("range"), QString(), QStringLiteral("TEXT"), kDefaultRange},
                       {QStringLiteral("json"), QString()}});
    if (const std::optional<QString> error = parseOwnCommandLine(parser, call.arguments))
        return error;
    QString error;
    // When --port names nothing usable, the reason is whatever portDevice put into error.
    const std::optional<QString> port = portDevice(parser.value(QStringLiteral("port")), call.paths, &error);
    if (!port)
        return error;
    options.port = *port;
    options.json = parser.isSet(QStringLiteral("json"));
    const QString range = parser.value(QStringLiteral("range"));
    // An empty set is refused as well as a malformed one, so the census always has at least one
    // number to ask.
    if (!parseDownloadSet(range, options.numbers) || options.numbers.isEmpty())
        return QStringLiteral("--range is not a set of system numbers: %1").arg(range);
    return std::nullopt;
}

QJsonValue textOrNull(const QString &text)
{
    return text.isEmpty() ? QJsonValue() : QJsonValue(text);
}

// {"complete": true, "lineNoisy": false, "units": [row, ...]}, and "stoppedAt": N when
// the census was cut short.
QJsonDocument jsonCensus(const Census &census)
{
    QJsonArray array;
    for (const CensusRow &r : census.rows())
        array << QJsonObject{{"sysNr", r.sysNr},
                             {"code", r.code},
                             {"serial", textOrNull(r.serial)},
                             {"type", textOrNull(r.typeCode)},
                             {"version", textOrNull(r.version)},
                             {"checksum1", textOrNull(r.storedChecksum)},
                             {"checksum2", textOrNull(r.calculatedChecksum)},
                             {"remark", textOrNull(r.remark)}};
    QJsonObject result{{"complete", census.isComplete()}, {"lineNoisy", census.lineNoisy()}, {"units", array}};
    // stoppedAt appears only when the census was cut short, so its presence alone marks an
    // incomplete scan.
    if (!census.isComplete())
        result.insert(QStringLiteral("stoppedAt"), census.stoppedAt());
    return QJsonDocument(result);
}

// The table, then what is to be said of the census as a whole, the last line saying
// where an incomplete one stopped.
QString textCensus(const Census &census)
{
    QList<QStringList> cells;
    for (const CensusRow &r : census.rows())
        cells << censusCells(r);
    // The footer lines come after the table, so the rows stay whole in front of them.
    QString text = formatTextTable(censusColumns(), cells);
    if (census.lineNoisy())
        text += QStringLiteral("line noisy\n");
    if (!census.isComplete())
        text += QStringLiteral("incomplete: stopped at number %1\n").arg(census.stoppedAt());
    return text;
}

class CliScan : private CommandRun {
public:
    // m_census is built from m_link, m_ports and m_surface of the private base, which C++
    // constructs before any member of this class.
    explicit CliScan(const MachinePaths &paths) : CommandRun(stderr, paths), m_census(m_link, m_ports, m_surface)
    {
        QStringList codes;
        // The known types are the codes of kBuiltInUnitTypes. A type code outside them gets a
        // remark in its row.
        for (const auto &type : kBuiltInUnitTypes)
            codes << QString::fromLatin1(type.code);
        m_census.setKnownTypes(codes);
    }

    int run(const ScanOptions &options)
    {
        m_ports.setComText(options.port);
        m_ports.applyComNumber();
        // A port text that names no port has been said; nothing else is opened instead.
        const bool ran = m_surface.errorCount() == 0 && m_census.run(options.numbers);
        // finish gets the JSON only when the census ran and --json was given. Its status is kept
        // for the signal case at the end.
        const int status = finish(false, ran && options.json ? std::optional(jsonCensus(m_census)) : std::nullopt);
        if (!ran)
            return kExitFailed;
        // Text output is printed only after finish has run.
        if (!options.json)
            printText(stdout, textCensus(m_census));
        // Standard output is flushed before the note below goes to standard error, so the two
        // streams keep their order.
        std::fflush(stdout);
        if (m_census.isComplete())
            return kExitDone;
        // In the JSON form the incomplete note goes to standard error. The document itself already
        // carries stoppedAt.
        if (options.json)
            m_surface.note(QStringLiteral("incomplete: stopped at number %1").arg(m_census.stoppedAt()));
        // Only a stop that a signal asked for is the signal's; a lost port is a failure.
        return m_census.wasStopped() && signalled() ? status : kExitFailed;
    }

private:
    // The first signal stops between two units (the rows so far are printed).
    QString stopNote() const override { return QStringLiteral("stopping after this unit (again to quit at once)"); }
    void stopOnSignal() override { m_census.stop(); }

    Census m_census;
};

} // namespace

QString scanHelp()
{
    return QString::fromUtf8(kHelp);
}

int runScan(const CommandCall &call)
{
    ScanOptions options;
    // A wrong command line returns here, before CliScan is constructed.
    if (const std::optional<QString> error = parseScan(call, options))
        return call.usageError(*error);
    CliScan scan(call.paths);
    return scan.run(options);
}

} // namespace molvex
