// bench_census: figures for the census of a line (not a test).
// Three units (3, 7 and 200) on molvex-unitsim over a pseudo-terminal; the census asks
// every number of 1-359 at 9600 baud through the real serial port and clock, once with
// the simulator handing bytes over as they come (--chunk 1), once with whole replies
// (--chunk 0). Prints each scan's time against two floors:
//  - the line floor: every request on the wire and the unit's turnaround after it, and
//    for each reply its wire time and the send delay before the next request. This is
//    all a line needs when silence could be told a turnaround after the request.
//  - the whole-reply floor: the line floor plus, for each request nobody answers, the
//    wire time of the reply that could still be on its way. A port that hands over a
//    reply only once it is complete (the simulator's default, many USB adapters) cannot
//    tell silence sooner; this is the floor the census's time-out is built on.
#include "census/census.h"
#include "download/unittypes.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "ports/serialport.h"
#include "session/portcontrol.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>

using namespace molvex;

namespace {

constexpr int kHighest = 359;
constexpr int kBaud = 9600;
constexpr int kFrameBytes = 19;
constexpr int kSendDelayMs = 3; // the link's default
// Requests a unit that answers gets: version, serial number, two check sums.
constexpr int kRequestsPerUnit = 4;

double wireMs(qint64 bytes) { return bytes * 10.0 * 1000.0 / kBaud; }

class QuietSurface : public MemorySurface {
public:
    void showError(const QString &text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void showWarning(const QString &text) override { std::fprintf(stderr, "warning: %s\n", qPrintable(text)); }
    bool askYesNo(const QString &) override { return false; }
    bool confirmYesCancel(const QString &) override { return false; }
};

struct Scan {
    bool ran = false;
    double ms = 0;
    qsizetype found = 0;
    int firstByteMs = 0; // the first byte's time-out at the end of the run
    QList<CensusRow> rows;
};

// The census of 1-kHighest against a simulator that writes its answers in pieces of
// chunk bytes (0: whole).
Scan scanLine(int chunk)
{
    Scan scan;
    QTemporaryDir dir;
    const QString linkPath = dir.filePath(QStringLiteral("ttyUNIT"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.setStandardOutputFile(QProcess::nullDevice());
    sim.start(QStringLiteral(MOLVEX_BIN_DIR "/molvex-unitsim"),
              {QStringLiteral("--link"), linkPath, QStringLiteral("--chunk"), QString::number(chunk),
               QStringLiteral("--unit"), QStringLiteral("sys=3"), QStringLiteral("--unit"),
               QStringLiteral("sys=7,type=U2"), QStringLiteral("--unit"), QStringLiteral("sys=200,type=D2")});
    if (!sim.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_census: cannot start molvex-unitsim from %s\n", MOLVEX_BIN_DIR);
        return scan;
    }
    for (int i = 0; i < 100 && !QFileInfo::exists(linkPath); ++i)
        QThread::msleep(50);

    QtClock clock;
    const MachinePaths machine;
    SerialPort port(machine);
    LinkEngine link(port, clock);
    QuietSurface surface;
    PortControl ports(port, surface, machine);
    ports.setComText(linkPath);
    ports.applyComNumber();
    Census census(link, ports, surface);
    QStringList codes;
    for (const auto &type : kBuiltInUnitTypes)
        codes << QString::fromLatin1(type.code);
    census.setKnownTypes(codes);
    QList<int> numbers;
    for (int n = 1; n <= kHighest; ++n)
        numbers << n;

    QElapsedTimer wall;
    wall.start();
    scan.ran = census.run(numbers);
    scan.ms = wall.nsecsElapsed() / 1e6;
    sim.terminate();
    sim.waitForFinished(5000);
    scan.rows = census.rows();
    scan.found = scan.rows.size();
    scan.firstByteMs = census.currentFirstByteMs();
    return scan;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));

    std::printf("bench_census: 1-%d at %d baud over a pseudo-terminal, units 3, 7 and 200\n", kHighest, kBaud);
    std::printf("  time-outs at the start: first byte %d ms, whole reply %d ms; listening after the last number "
                "%d ms\n",
                Census::firstByteTimeoutMs(), Census::replyTimeoutMs(), Census::lateReplyListenMs());
    const double turnaround = Census::turnaroundMs();
    for (const int chunk : {1, 0}) {
        const Scan scan = scanLine(chunk);
        if (!scan.ran) {
            std::fprintf(stderr, "bench_census: the scan did not run\n");
            return 1;
        }
        const qsizetype replies = scan.found * kRequestsPerUnit;
        const qsizetype requests = (kHighest - scan.found) + replies;
        const qsizetype silent = kHighest - scan.found;
        const double lineFloor =
            requests * (wireMs(kFrameBytes) + turnaround) + replies * (wireMs(kFrameBytes) + kSendDelayMs);
        const double wholeReplyFloor = lineFloor + silent * wireMs(kFrameBytes);
        std::printf("\n%s (--chunk %d): %lld unit(s) found\n",
                    chunk == 1 ? "bytes handed over as they come" : "replies handed over whole", chunk,
                    static_cast<long long>(scan.found));
        for (const CensusRow &row : scan.rows)
            std::printf("  found %3d %s %s %s\n", row.sysNr, qPrintable(row.code), qPrintable(row.version),
                        qPrintable(row.remark));
        std::printf("  scan time             %9.1f ms  (%lld requests; first byte's time-out %d ms at the end)\n",
                    scan.ms, static_cast<long long>(requests), scan.firstByteMs);
        std::printf("  line floor            %9.1f ms  (request %.2f ms + turnaround %.0f ms each; reply %.2f ms + "
                    "send delay %d ms each)\n",
                    lineFloor, wireMs(kFrameBytes), turnaround, wireMs(kFrameBytes), kSendDelayMs);
        std::printf("  whole-reply floor     %9.1f ms  (line floor + a reply's wire time for each of %lld silent "
                    "numbers)\n",
                    wholeReplyFloor, static_cast<long long>(silent));
        std::printf("  ratio to line floor   %9.3f%s\n", scan.ms / lineFloor, chunk == 1 ? "     (goal <= 1.25)" : "");
        std::printf("  ratio to whole-reply  %9.3f%s\n", scan.ms / wholeReplyFloor, chunk == 0 ? "     (goal <= 1.2)" : "");
    }
    return 0;
}
