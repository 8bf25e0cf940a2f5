// bench_transfer: figures for the firmware transfer (not a test).
// A 2000-line firmware file goes to molvex-unitsim over a pseudo-terminal at 115200 baud
// through the real serial port and clock, driven by the Downloader as the command line
// drives it. The unit acknowledges each line as soon as it has arrived (return delay 0),
// so the floor per line is the wire time of the line and its CR, the wire time of the
// ACK, and the send delay. Prints the transfer phase ("Downloading file to unit" to
// "Wait for unit to boot up") against that floor, and the CPU time spent meanwhile.
#include "download/downloader.h"
#include "link/linkengine.h"
#include "download/unittypes.h"
#include "session/portcontrol.h"
#include "link/qtclock.h"
#include "ports/serialport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace molvex;

namespace {

constexpr int kLines = 2000;
constexpr int kBaud = 115200;
constexpr int kSendDelayMs = 3;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double wireMs(qint64 bytes, int baud) { return bytes * 10.0 * 1000.0 / baud; }

// Intel HEX: 16 data bytes a line at rising addresses, then the end record.
QList<QByteArray> firmwareLines()
{
    QList<QByteArray> lines;
    for (int i = 0; i < kLines - 1; ++i) {
        const int address = (i * 16) & 0xFFFF;
        QByteArray record = QByteArray::number(16, 16).rightJustified(2, '0') +
                            QByteArray::number(address, 16).rightJustified(4, '0') + "00";
        int sum = 16 + (address >> 8) + (address & 0xFF);
        for (int b = 0; b < 16; ++b) {
            const int value = (i * 7 + b * 13) & 0xFF;
            record += QByteArray::number(value, 16).rightJustified(2, '0');
            sum += value;
        }
        record += QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).rightJustified(2, '0');
        lines << ":" + record.toUpper();
    }
    lines << ":00000001FF";
    return lines;
}

// Notes when the transfer phase begins and ends, and stops the run at its end.
class BenchSurface : public MemorySurface {
public:
    std::function<void(const QString &)> onLine;
    void logLine(const QString &text) override
    {
        MemorySurface::logLine(text);
        if (onLine)
            onLine(text);
    }
    void showError(const QString &text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void showWarning(const QString &text) override { std::fprintf(stderr, "warning: %s\n", qPrintable(text)); }
    bool askYesNo(const QString &) override { return true; }
    bool confirmYesCancel(const QString &) override { return false; }
};

// The serial port, noting when each frame is put and when received bytes are announced.
class TimedPort : public SerialPort {
public:
    struct Event {
        qint64 ns;
        bool put;
    };
    TimedPort() : SerialPort(MachinePaths{})
    {
        m_clock.start();
        // Connected before the link engine's handler: the moment the bytes are announced.
        connect(this, &Port::dataAvailable, this, [this] { events.push_back({m_clock.nsecsElapsed(), false}); });
    }
    void put(const QByteArray &bytes) override
    {
        events.push_back({m_clock.nsecsElapsed(), true});
        SerialPort::put(bytes);
    }
    std::vector<Event> events;

private:
    QElapsedTimer m_clock;
};

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));

    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "bench_transfer: no scratch directory\n");
        return 1;
    }
    const QList<QByteArray> lines = firmwareLines();
    {
        QFile file(QStringLiteral("U40310.HEX"));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        for (const QByteArray &line : lines)
            file.write(line + "\r\n");
    }
    QDir().mkpath(QStringLiteral("log"));

    const QString linkPath = dir.filePath(QStringLiteral("ttyUNIT"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(QStringLiteral(MOLVEX_BIN_DIR "/molvex-unitsim"),
              {QStringLiteral("--link"), linkPath, QStringLiteral("--unit"), QStringLiteral("sys=1,after=0310")});
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_transfer: cannot start molvex-unitsim from %s\n", MOLVEX_BIN_DIR);
        return 1;
    }
    for (int i = 0; i < 100 && !QFileInfo::exists(linkPath); ++i)
        QThread::msleep(50);

    QtClock clock;
    TimedPort port;
    LinkEngine link(port, clock);
    BenchSurface surface;
    PortControl ports(port, surface, MachinePaths{});
    Downloader downloader(link, ports, surface);
    UnitTypeList types;
    types.buildBuiltIns();
    types.chooseType(2); // U4
    DownloadRequest request;
    request.port = linkPath;
    request.baud = QString::number(kBaud);
    request.sendType = SendType::BySysNr;
    request.sysNr = 1;
    request.setFirmware(types);
    // The unit acknowledges at once: the floor is the wire.
    request.delays = LinkDelays{kSendDelayMs, 100, 0};

    QElapsedTimer wall;
    double startMs = -1, endMs = -1, cpuStart = 0, cpuEnd = 0;
    size_t firstEvent = 0, lastEvent = 0;
    surface.onLine = [&](const QString &text) {
        if (text == QLatin1String("Downloading file to unit")) {
            wall.start();
            cpuStart = cpuSeconds();
            startMs = 0;
            firstEvent = port.events.size();
        } else if (text == QLatin1String("Wait for unit to boot up") && startMs >= 0 && endMs < 0) {
            endMs = wall.nsecsElapsed() / 1e6;
            cpuEnd = cpuSeconds();
            lastEvent = port.events.size();
            QTimer::singleShot(0, &downloader, &Downloader::stop);
        }
    };
    QObject::connect(&downloader, &Downloader::runEnded, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &downloader, [&] { downloader.start(request); });
    app.exec();
    sim.terminate();
    sim.waitForFinished(5000);

    if (endMs < 0) {
        std::fprintf(stderr, "bench_transfer: the transfer did not complete\n");
        for (const QString &line : surface.activityLines())
            std::fprintf(stderr, "  %s\n", qPrintable(line));
        return 1;
    }

    // Where each line's time goes: from its put to the announcement of its ACK, and from
    // there to the put of the next line.
    std::vector<double> putToAck, ackToPut;
    qint64 lastPut = -1, lastAck = -1;
    for (size_t i = firstEvent; i < lastEvent; ++i) {
        const auto &e = port.events[i];
        if (e.put) {
            if (lastAck >= 0)
                ackToPut.push_back((e.ns - lastAck) / 1e6);
            lastPut = e.ns;
            lastAck = -1;
        } else if (lastPut >= 0) {
            putToAck.push_back((e.ns - lastPut) / 1e6);
            lastPut = -1;
            lastAck = e.ns;
        }
    }

    double floorMs = 0;
    for (const QByteArray &line : lines)
        floorMs += wireMs(line.size() + 1, kBaud) + wireMs(1, kBaud) + kSendDelayMs;
    // Fixed parts of the phase as the log marks it: the 300 ms pause before the first
    // line, and the first line's deadline (the timer sends it when the deadline passes).
    const double pauseMs = 300;
    const double firstDeadlineMs = LinkEngine::frameTimeoutMs(link.delays().repeatDelayMs, int(lines.first().size()) + 1, kBaud);
    const double variableMs = endMs - pauseMs - firstDeadlineMs;
    const double cpuMs = (cpuEnd - cpuStart) * 1000.0;
    const double lineWire = wireMs(lines.first().size() + 1, kBaud) + wireMs(1, kBaud);
    std::printf("bench_transfer: %d lines of %lld characters (+ CR) at %d baud over a pseudo-terminal\n", kLines,
                static_cast<long long>(lines.first().size()), kBaud);
    std::printf("  transfer phase        %9.1f ms  (\"Downloading file to unit\" to \"Wait for unit to boot up\")\n", endMs);
    std::printf("  of which fixed        %9.1f ms  (300 ms pause, then the first line's deadline of %.0f ms)\n",
                pauseMs + firstDeadlineMs, firstDeadlineMs);
    std::printf("  floor                 %9.1f ms  (per line: line+CR and ACK on the wire, send delay %d ms)\n",
                floorMs, kSendDelayMs);
    std::printf("  ratio                 %9.3f     (phase without the fixed parts / floor)\n", variableMs / floorMs);
    std::printf("  overhead per line     %9.3f ms\n", (variableMs - floorMs) / kLines);
    std::printf("  put -> ACK announced  %9.3f ms  median (wire time of line+CR and ACK: %.3f ms)\n", median(putToAck),
                lineWire);
    std::printf("  ACK -> next put       %9.3f ms  median (send delay: %d ms)\n", median(ackToPut), kSendDelayMs);
    std::printf("  CPU time              %9.1f ms  (%.1f us per line, %.1f%% of the phase)\n", cpuMs,
                cpuMs * 1000.0 / kLines, 100.0 * cpuMs / endMs);
    return 0;
}
