#include "cliscan.h"

#include "cliparsing.h"
#include "clisurface.h"
#include "commandline.h"
#include "exitstatus.h"
#include "texttable.h"
#include "census/census.h"
#include "download/downloadset.h"
#include "download/unittypes.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "ports/serialport.h"
#include "session/portcontrol.h"
#include "session/signalwatcher.h"

#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <optional>
#include <cstdio>

namespace molvex {

namespace {

const QString kDefaultRange = QStringLiteral("1-359");

struct ScanOptions {
    QString port;
    QString range = kDefaultRange;
    bool json = false;
};

// The options; exits with kExitUsage (after saying why) on a wrong command line, and
// with kExitDone after --help.
std::optional<int> parseScan(const QStringList &arguments, const MachinePaths &paths, ScanOptions &options)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Asks every system number of the range once, at 9600 baud, for its version; each unit that\n"
        "answers is also asked its serial number and its two check sums. Prints one row per unit\n"
        "found: system number, code, serial number, type code, version, check sums and a remark on\n"
        "anything odd (a reply that fails its check sum or comes back garbled, as two units with\n"
        "the same number give, or a type code no unit type knows). Each number is asked once, however\n"
        "often the range names it. A number that gives only noise is no unit: \"line noisy\" follows\n"
        "the table instead. A scan cut short by a lost port or a signal ends with the line\n"
        "\"incomplete: stopped at number N\"; the rows before it are whole.\n"
        "Exit status 0 when the scan asked every number, whatever it found; 1 when the port could\n"
        "not be opened or was lost; 2 for a wrong command line; 128 + the signal number when a\n"
        "signal stopped it."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"),
                      QStringLiteral("COM number, device path, stable name under /dev/serial/by-id or auto."),
                      QStringLiteral("PORT")});
    parser.addOption({QStringLiteral("range"), QStringLiteral("System numbers in the download set's syntax (default 1-359)."),
                      QStringLiteral("TEXT"), kDefaultRange});
    parser.addOption({QStringLiteral("json"), QStringLiteral("Print the table as JSON.")});
    bool help = false;
    std::optional<QString> error = parseOwnCommandLine(parser, QStringLiteral("scan"), arguments, &help);
    if (help)
        return kExitDone;
    QString portError;
    std::optional<QString> port;
    if (!error && !(port = portDevice(parser.value(QStringLiteral("port")), paths, &portError)))
        error = portError;
    if (!error) {
        options.port = *port;
        options.range = parser.value(QStringLiteral("range"));
        options.json = parser.isSet(QStringLiteral("json"));
        return std::nullopt;
    }
    return commandUsageError(QStringLiteral("scan"), *error);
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
    QString text = formatTextTable(censusColumns(), cells);
    if (census.lineNoisy())
        text += QStringLiteral("line noisy\n");
    if (!census.isComplete())
        text += QStringLiteral("incomplete: stopped at number %1\n").arg(census.stoppedAt());
    return text;
}

class CliScan {
public:
    explicit CliScan(const MachinePaths &paths)
        : m_port(paths), m_link(m_port, m_clock), m_ports(m_port, m_surface, paths), m_census(m_link, m_ports, m_surface),
          m_signals({SIGINT, SIGTERM, SIGHUP})
    {
        m_surface.setInterruptFd(m_signals.pendingFd());
        QObject::connect(&m_signals, &SignalWatcher::signalReceived, &m_census, [this](int signo) { onSignal(signo); });
        QStringList codes;
        for (const auto &type : kBuiltInUnitTypes)
            codes << QString::fromLatin1(type.code);
        m_census.setKnownTypes(codes);
    }

    int run(const ScanOptions &options, const QList<int> &numbers)
    {
        m_ports.setComText(options.port);
        m_ports.applyComNumber();
        // A port text that names no port has been said; nothing else is opened instead.
        const bool ran = m_surface.errorCount() == 0 && m_census.run(numbers);
        m_signals.deliverPending();
        if (ran && options.json)
            printJson(stdout, jsonCensus(m_census));
        else if (ran)
            printText(stdout, textCensus(m_census));
        std::fflush(stdout);
        if (!ran)
            return kExitFailed;
        if (m_census.isComplete())
            return kExitDone;
        if (options.json)
            m_surface.note(QStringLiteral("incomplete: stopped at number %1").arg(m_census.stoppedAt()));
        return m_census.wasStopped() && m_stopSignal != 0 ? kExitSignalBase + m_stopSignal : kExitFailed;
    }

private:
    // The first signal stops between two units (the rows so far are printed); a
    // second one quits at once.
    void onSignal(int signo)
    {
        if (m_stopSignal != 0)
            quitOnSecondSignal(m_surface, m_port, signo);
        m_stopSignal = signo;
        m_surface.note(QStringLiteral("%1: stopping after this unit (again to quit at once)")
                           .arg(SignalWatcher::signalName(signo)));
        m_census.stop();
    }

    QtClock m_clock;
    SerialPort m_port;
    CliSurface m_surface{stderr, stderr};
    LinkEngine m_link;
    PortControl m_ports;
    Census m_census;
    SignalWatcher m_signals;
    int m_stopSignal = 0;
};

} // namespace

int runScan(const QStringList &arguments, const MachinePaths &paths)
{
    ScanOptions options;
    if (const auto status = parseScan(arguments, paths, options))
        return *status;
    QList<int> numbers;
    if (!parseDownloadSet(options.range, numbers) || numbers.isEmpty()) {
        return commandUsageError(QStringLiteral("scan"),
                                 QStringLiteral("--range is not a set of system numbers: %1").arg(options.range));
    }
    CliScan scan(paths);
    return scan.run(options, numbers);
}

} // namespace molvex
