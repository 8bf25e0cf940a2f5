#include "multilinedownload.h"

#include "cliparsing.h"
#include "exitstatus.h"
#include "progressestimate.h"
#include "workerprotocol.h"
#include "commandrun.h"
#include "ports/comports.h"

#include <QProcess>
#include <algorithm>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace molvex {

namespace {

constexpr qint64 kRedrawMs = 100;
constexpr int kQuitGraceMs = 3000; // after a second signal

// Descriptors the supervisor holds for each worker: its output and error pipes and
// QProcess's own, with room to spare.
constexpr rlim_t kDescriptorsPerLine = 8;
constexpr rlim_t kDescriptorsBesides = 64;

// Many lines at once need more descriptors than a login's soft limit may allow: it is
// raised as far as the hard limit lets it, never lowered.
void allowDescriptorsFor(qsizetype lines)
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    const rlim_t wanted = kDescriptorsBesides + kDescriptorsPerLine * rlim_t(lines);
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return;
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
}

// Text for the terminal: control characters shown, not obeyed.
QByteArray local(const QString &text) { return terminalText(text).toLocal8Bit(); }

} // namespace

struct MultiLineDownload::Line {
    QString label; // the port as the command names it
    QProcess process;
    QByteArray pending[2]; // standard output, standard error: a line not yet ended
    QByteArray unit;
    int linesSent = 0;
    int lineCount = 0;
    ProgressEstimate estimate;
    QList<UnitResult> units; // the worker's verdicts, at the end of its run
    // The units the worker was heard starting, and whether their whole file went: the
    // summary's word on them when the worker says nothing more (it quit at once, or died).
    QList<UnitResult> heard;
    QString failure;
    QString lastLog; // the last activity-log line, shown while no file is sent
    int exitCode = -1;
    bool ended = false;
};

QString portFileTag(const QString &device)
{
    QString tag = device;
    while (tag.startsWith(QLatin1Char('/')))
        tag.remove(0, 1);
    for (QChar &c : tag)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('.') && c != QLatin1Char('-') &&
            c != QLatin1Char('_'))
            c = QLatin1Char('_');
    return tag.isEmpty() ? QStringLiteral("port") : tag;
}

MultiLineDownload::MultiLineDownload(QCoreApplication &app, const MachinePaths &paths)
    : m_app(app), m_paths(paths), m_signals([this](int signo) { onSignal(signo, false); },
                                            [this](int signo) { onSignal(signo, true); })
{
    m_redraw.setSingleShot(true);
    QObject::connect(&m_redraw, &QTimer::timeout, this, [this] { drawBoard(); });
    m_killTimer.setSingleShot(true);
    QObject::connect(&m_killTimer, &QTimer::timeout, this, [this] {
        for (const auto &line : m_lines)
            if (!line->ended)
                line->process.kill();
    });
}

MultiLineDownload::~MultiLineDownload() = default;

// No two ports may be one device: a COM number, a link and the device itself are the
// same port once resolved.
bool MultiLineDownload::checkDevices(const CommandLine &command)
{
    QStringList seen;
    for (const LinePort &port : command.ports) {
        const QString device = canonicalDevice(devicePathFor(m_paths, port.device));
        const qsizetype earlier = seen.indexOf(device);
        if (earlier >= 0) {
            std::fprintf(stderr, "molvex-cli: --port %s and --port %s are the same device %s (see --help)\n",
                         local(command.ports.at(earlier).device).constData(), local(port.device).constData(),
                         local(device).constData());
            return false;
        }
        seen << device;
    }
    return true;
}

int MultiLineDownload::run(const CommandLine &command)
{
    if (!checkDevices(command))
        return kExitUsage;
    QStringList tags;
    for (const LinePort &port : command.ports) {
        QString tag = portFileTag(port.device);
        for (int n = 2; tags.contains(tag); ++n)
            tag = portFileTag(port.device) + QStringLiteral("_%1").arg(n);
        tags << tag;
        m_labelWidth = std::max(m_labelWidth, int(port.device.size()));
    }
    m_board = isatty(STDERR_FILENO);
    allowDescriptorsFor(command.ports.size());
    for (int i = 0; i < command.ports.size(); ++i) {
        m_lines.push_back(std::make_unique<Line>());
        m_lines.back()->label = command.ports.at(i).device;
    }
    for (int i = 0; i < command.ports.size(); ++i)
        startLine(*m_lines[i], workerArguments(command, i, tags.at(i)) +
                                   (rs485Wanted() ? QStringList{QStringLiteral("--rs485")} : QStringList{}));
    drawBoard();
    if (std::any_of(m_lines.begin(), m_lines.end(), [](const auto &line) { return !line->ended; }))
        m_app.exec();
    eraseBoard();
    printSummary();
    return exitStatus();
}

void MultiLineDownload::startLine(Line &line, const QStringList &arguments)
{
    QProcess &p = line.process;
    p.setProgram(QCoreApplication::applicationFilePath());
    p.setArguments(arguments);
    p.setStandardInputFile(QProcess::nullDevice());
    // Its own process group: a Ctrl+C on the terminal reaches it once, through us. It
    // stops its run when this command goes away without passing a signal on.
    p.setChildProcessModifier([] {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    });
    QObject::connect(&p, &QProcess::readyReadStandardOutput, this, [this, &line] { readOutput(line, false); });
    QObject::connect(&p, &QProcess::readyReadStandardError, this, [this, &line] { readOutput(line, true); });
    QObject::connect(&p, &QProcess::finished, this, [this, &line](int code, QProcess::ExitStatus status) {
        onFinished(line, code, status == QProcess::CrashExit);
    });
    QObject::connect(&p, &QProcess::errorOccurred, this, [this, &line](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            onFinished(line, -1, true);
    });
    p.start();
}

void MultiLineDownload::readOutput(Line &line, bool fromStdErr)
{
    QByteArray &pending = line.pending[fromStdErr ? 1 : 0];
    pending += fromStdErr ? line.process.readAllStandardError() : line.process.readAllStandardOutput();
    qsizetype from = 0;
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n', from)) {
        takeLine(line, pending.mid(from, end - from), fromStdErr);
        from = end + 1;
    }
    pending.remove(0, from);
}

// A record feeds the progress line and the summary; any other line is printed with its
// port in front, where the worker printed it.
void MultiLineDownload::takeLine(Line &line, const QByteArray &text, bool fromStdErr)
{
    const std::optional<WorkerRecord> record = fromStdErr ? std::nullopt : parseWorkerRecord(text);
    if (!record) {
        if (!fromStdErr)
            line.lastLog = QString::fromLocal8Bit(text);
        printLine(fromStdErr ? stderr : stdout, line.label + QStringLiteral(": ") + QString::fromLocal8Bit(text));
        return;
    }
    switch (record->kind) {
    case WorkerRecord::Kind::Start:
        noteHeard(line, record->unit, false);
        break;
    case WorkerRecord::Kind::Progress:
        if (record->unit != line.unit)
            line.estimate = ProgressEstimate();
        line.unit = record->unit;
        line.linesSent = record->linesSent;
        line.lineCount = record->lineCount;
        line.estimate.update(record->linesSent);
        noteHeard(line, record->unit, record->linesSent >= record->lineCount);
        drawBoardSoon();
        break;
    case WorkerRecord::Kind::Unit:
        line.units.append({record->unit, record->verdict});
        break;
    case WorkerRecord::Kind::Failure:
        line.failure = record->text;
        break;
    }
}

void MultiLineDownload::noteHeard(Line &line, const QByteArray &unit, bool transferred)
{
    const auto known = std::find_if(line.heard.begin(), line.heard.end(),
                                    [&unit](const UnitResult &u) { return u.sysNr == unit; });
    const UnitVerdict verdict = transferred ? UnitVerdict::NotVerified : UnitVerdict::NotTransferred;
    if (known == line.heard.end())
        line.heard.append({unit, verdict});
    else if (transferred)
        known->verdict = verdict;
}

void MultiLineDownload::onFinished(Line &line, int exitCode, bool crashed)
{
    if (line.ended)
        return;
    readOutput(line, false);
    readOutput(line, true);
    for (int channel = 0; channel < 2; ++channel)
        if (!line.pending[channel].isEmpty())
            takeLine(line, std::exchange(line.pending[channel], QByteArray()), channel == 1);
    line.ended = true;
    line.exitCode = crashed ? -1 : exitCode;
    // A worker that quit at once (a second signal) or died says nothing more itself.
    if (line.failure.isEmpty() && line.exitCode != kExitDone)
        line.failure = line.process.error() == QProcess::FailedToStart
                           ? QStringLiteral("the worker could not be started: ") + line.process.errorString()
                       : crashed ? QStringLiteral("the worker ended abnormally")
                                 : QStringLiteral("the worker ended with exit status %1").arg(exitCode);
    drawBoard();
    if (std::all_of(m_lines.begin(), m_lines.end(), [](const auto &l) { return l->ended; }))
        QTimer::singleShot(0, &m_app, &QCoreApplication::quit);
}

// Every signal goes on to the workers: the first stops their runs, a later one quits
// them at once (and those that do not are killed after a grace).
void MultiLineDownload::onSignal(int signo, bool again)
{
    const QString name = SignalWatcher::signalName(signo);
    if (!again) {
        printLine(stderr, QStringLiteral("molvex-cli: %1: stopping the downloads (again to quit at once)").arg(name));
    } else {
        printLine(stderr, QStringLiteral("molvex-cli: %1 again: quitting at once").arg(name));
        m_killTimer.start(kQuitGraceMs);
    }
    for (const auto &line : m_lines)
        if (!line->ended && line->process.processId() > 0)
            ::kill(pid_t(line->process.processId()), signo);
}

// ---------------------------------------------------------------- the progress lines

void MultiLineDownload::printLine(std::FILE *to, const QString &text)
{
    eraseBoard();
    std::fprintf(to, "%s\n", local(text).constData());
    std::fflush(to);
    drawBoardSoon();
}

void MultiLineDownload::eraseBoard()
{
    if (m_boardRows == 0)
        return;
    std::fprintf(stderr, "\033[%dA\r\033[J", m_boardRows);
    std::fflush(stderr);
    m_boardRows = 0;
}

void MultiLineDownload::drawBoardSoon()
{
    if (!m_board || m_redraw.isActive())
        return;
    if (m_boardRows == 0 || !m_sinceDraw.isValid() || m_sinceDraw.elapsed() >= kRedrawMs)
        drawBoard();
    else
        m_redraw.start(int(kRedrawMs - m_sinceDraw.elapsed()));
}

void MultiLineDownload::drawBoard()
{
    if (!m_board)
        return;
    eraseBoard();
    QByteArray rows;
    for (const auto &line : m_lines)
        rows += local(terminalText(boardRow(*line), true)) + "\033[K\n";
    std::fwrite(rows.constData(), 1, size_t(rows.size()), stderr);
    std::fflush(stderr);
    m_boardRows = int(m_lines.size());
    m_sinceDraw.start();
}

// "/dev/ttyUSB0  unit 03  120/2000 lines   6%  0:42 left"; before and after the file
// the last line of the port's activity log instead of the time left.
QString MultiLineDownload::boardRow(const Line &line) const
{
    QString row = line.label.leftJustified(m_labelWidth) + QStringLiteral("  ");
    if (line.ended && line.exitCode == kExitDone && line.failure.isEmpty())
        return row + QStringLiteral("done: every unit verified");
    if (line.ended)
        return row + QStringLiteral("failed: ") + (line.failure.isEmpty() ? QStringLiteral("see above") : line.failure);
    if (line.lineCount <= 0)
        return row + (line.lastLog.isEmpty() ? QStringLiteral("starting") : line.lastLog);
    row += QStringLiteral("unit %1  ").arg(QString::fromLatin1(line.unit)) +
           linesAndPercent(line.linesSent, line.lineCount);
    // Once the file is through, the boot wait, check sums and sweep say how it goes on.
    const QString after = line.linesSent >= line.lineCount ? line.lastLog : line.estimate.timeLeft(line.lineCount);
    return after.isEmpty() ? row : row + QStringLiteral("  ") + after;
}

// ---------------------------------------------------------------- the end

void MultiLineDownload::printSummary()
{
    QStringList rows{QStringLiteral("%1  unit  verdict").arg(QStringLiteral("port").leftJustified(m_labelWidth))};
    for (const auto &line : m_lines) {
        const QString port = line->label.leftJustified(m_labelWidth);
        // A worker that quit at once or died gave no verdicts: the units it was heard
        // sending to are still named, none of them verified.
        QList<UnitResult> units = line->units;
        for (const UnitResult &unit : line->heard)
            if (std::none_of(units.cbegin(), units.cend(), [&unit](const UnitResult &u) { return u.sysNr == unit.sysNr; }))
                units.append(unit);
        for (const UnitResult &unit : std::as_const(units))
            rows << QStringLiteral("%1  %2  %3").arg(port, QString::fromLatin1(unit.sysNr).leftJustified(4),
                                                      verdictText(unit.verdict));
        if (!line->failure.isEmpty())
            rows << QStringLiteral("%1  %2  failed: %3").arg(port, QStringLiteral("-").leftJustified(4), line->failure);
    }
    std::fprintf(stderr, "molvex-cli: summary\n");
    for (const QString &row : rows)
        std::fprintf(stderr, "  %s\n", local(row).constData());
    std::fflush(stderr);
}

int MultiLineDownload::exitStatus() const
{
    if (m_signals.first() != 0)
        return m_signals.exitStatus(false);
    for (const auto &line : m_lines) {
        const bool verified = !line->units.isEmpty() &&
                              std::all_of(line->units.begin(), line->units.end(),
                                          [](const UnitResult &u) { return u.verdict == UnitVerdict::Verified; });
        if (line->exitCode != kExitDone || !verified)
            return kExitFailed;
    }
    return kExitDone;
}

} // namespace molvex
