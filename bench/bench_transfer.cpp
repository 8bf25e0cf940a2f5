// bench_transfer: figures for the firmware transfer (not a test).
// A 2000-line firmware file goes to molvex-unitsim over a pseudo-terminal at 115200 baud
// through the real serial port and clock, driven by the Downloader as the command line
// drives it. The unit acknowledges each line as soon as it has arrived (return delay 0),
// so the floor per line is the wire time of the line and its CR, the wire time of the
// ACK, and the send delay. Prints the transfer phase ("Downloading file to unit" to
// "Wait for unit to boot up") against that floor, and the CPU time spent meanwhile.
// Then the same with the simulator holding the unit's bytes like a USB adapter's latency
// timer of 0, 1 and 16 ms (molvex-unitsim --latency), on a shorter file.
#include "download/downloader.h"
#include "link/linkengine.h"
#include "download/unittypes.h"
#include "session/portcontrol.h"
#include "link/qtclock.h"
#include "ports/linemodes.h"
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
#include <fcntl.h>
#include <unistd.h>
#include <vector>

using namespace molvex;

namespace {

constexpr int kLines = 2000;
constexpr int kLatencyLines = 500;
constexpr int kLineChars = 43; // ":10" + address + type + 16 data bytes + check sum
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
QList<QByteArray> firmwareLines(int count)
{
    QList<QByteArray> lines;
    for (int i = 0; i < count - 1; ++i) {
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


struct Transfer {
    bool ok = false;
    double endMs = -1;     // the phase
    double fixedMs = 0;    // its fixed parts
    double variableMs = 0; // without them
    double floorMs = 0;
    double cpuMs = 0;
    double putToAckMs = 0; // medians
    double ackToPutMs = 0;
    double lineWireMs = 0;
    QString lowLatency;    // what the driver said to the low-latency flag
};

// The transfer of a file of lineCount lines to a simulator whose adapter holds the
// unit's bytes for latencyMs (0: none).
Transfer runTransfer(QCoreApplication &app, int lineCount, int latencyMs)
{
    Transfer t;
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "bench_transfer: no scratch directory\n");
        return t;
    }
    const QList<QByteArray> lines = firmwareLines(lineCount);
    {
        QFile file(QStringLiteral("U40310.HEX"));
        if (!file.open(QIODevice::WriteOnly))
            return t;
        for (const QByteArray &line : lines)
            file.write(line + "\r\n");
    }
    QDir().mkpath(QStringLiteral("log"));

    const QString linkPath = dir.filePath(QStringLiteral("ttyUNIT"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.setStandardOutputFile(QProcess::nullDevice());
    sim.start(QStringLiteral(MOLVEX_BIN_DIR "/molvex-unitsim"),
              {QStringLiteral("--link"), linkPath, QStringLiteral("--latency"), QString::number(latencyMs),
               QStringLiteral("--unit"), QStringLiteral("sys=1,after=0310")});
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_transfer: cannot start molvex-unitsim from %s\n", MOLVEX_BIN_DIR);
        return t;
    }
    for (int i = 0; i < 100 && !QFileInfo::exists(linkPath); ++i)
        QThread::msleep(50);
    {
        // What the program does about an adapter's timer: it asks the driver for the
        // low-latency flag on open. Asked here of the same pseudo-terminal.
        const int fd = ::open(QFile::encodeName(linkPath).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            LineModes modes;
            t.lowLatency = modes.setLowLatency(fd).text();
            modes.restore(fd);
            ::close(fd);
        }
    }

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
    const QMetaObject::Connection quit = QObject::connect(&downloader, &Downloader::runEnded, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &downloader, [&] { downloader.start(request); });
    app.exec();
    QObject::disconnect(quit);
    sim.terminate();
    sim.waitForFinished(5000);
    QDir::setCurrent(QDir::tempPath());

    if (endMs < 0) {
        std::fprintf(stderr, "bench_transfer: the transfer did not complete\n");
        for (const QString &line : surface.activityLines())
            std::fprintf(stderr, "  %s\n", qPrintable(line));
        return t;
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
    for (const QByteArray &line : lines)
        t.floorMs += wireMs(line.size() + 1, kBaud) + wireMs(1, kBaud) + kSendDelayMs;
    // Fixed parts of the phase as the log marks it: the 300 ms pause before the first
    // line, and the first line's deadline (the timer sends it when the deadline passes).
    const double firstDeadlineMs =
        LinkEngine::frameTimeoutMs(link.delays().repeatDelayMs, int(lines.first().size()) + 1, kBaud);
    t.ok = true;
    t.endMs = endMs;
    t.fixedMs = 300 + firstDeadlineMs;
    t.variableMs = endMs - t.fixedMs;
    t.cpuMs = (cpuEnd - cpuStart) * 1000.0;
    t.putToAckMs = median(putToAck);
    t.ackToPutMs = median(ackToPut);
    t.lineWireMs = wireMs(lines.first().size() + 1, kBaud) + wireMs(1, kBaud);
    return t;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));

    const Transfer t = runTransfer(app, kLines, 0);
    if (!t.ok)
        return 1;
    std::printf("bench_transfer: %d lines of %d characters (+ CR) at %d baud over a pseudo-terminal\n", kLines,
                kLineChars, kBaud);
    std::printf("  transfer phase        %9.1f ms  (\"Downloading file to unit\" to \"Wait for unit to boot up\")\n",
                t.endMs);
    std::printf("  of which fixed        %9.1f ms  (300 ms pause, then the first line's deadline)\n", t.fixedMs);
    std::printf("  floor                 %9.1f ms  (per line: line+CR and ACK on the wire, send delay %d ms)\n",
                t.floorMs, kSendDelayMs);
    std::printf("  ratio                 %9.3f     (phase without the fixed parts / floor)\n", t.variableMs / t.floorMs);
    std::printf("  overhead per line     %9.3f ms\n", (t.variableMs - t.floorMs) / kLines);
    std::printf("  put -> ACK announced  %9.3f ms  median (wire time of line+CR and ACK: %.3f ms)\n", t.putToAckMs,
                t.lineWireMs);
    std::printf("  ACK -> next put       %9.3f ms  median (send delay: %d ms)\n", t.ackToPutMs, kSendDelayMs);
    std::printf("  CPU time              %9.1f ms  (%.1f us per line, %.1f%% of the phase)\n", t.cpuMs,
                t.cpuMs * 1000.0 / kLines, 100.0 * t.cpuMs / t.endMs);

    // A USB adapter's latency timer (molvex-unitsim --latency): the unit's ACK waits in
    // the adapter until the timer runs out, once per line.
    std::printf("\nadapter latency timer (molvex-unitsim --latency MS), %d lines each:\n", kLatencyLines);
    std::printf("  %-8s %12s %14s %16s %10s\n", "timer", "transfer ms", "per line ms", "put -> ACK ms", "vs 0 ms");
    double base = 0;
    QString flag;
    for (const int latency : {0, 1, 16}) {
        const Transfer r = runTransfer(app, kLatencyLines, latency);
        if (!r.ok)
            return 1;
        if (latency == 0)
            base = r.variableMs;
        flag = r.lowLatency;
        std::printf("  %5d ms %12.1f %14.3f %16.3f %10.2f\n", latency, r.variableMs, r.variableMs / kLatencyLines,
                    r.putToAckMs, r.variableMs / base);
    }
    std::printf("  The port asks the driver for the low-latency flag on open; on this pseudo-terminal: %s.\n"
                "  The simulated timer is beyond the flag's reach, so these rows are what an adapter costs whose\n"
                "  driver refuses the flag. A driver that takes it (ftdi_sio) runs its timer at 1 ms for the open\n"
                "  port: the 1 ms row. Otherwise the doctor's advice (latency_timer 1) gives the same.\n",
                qPrintable(flag));
    return 0;
}
