// bench_link: figures for the link layer (not a test).
//  (a) the receive assembler's throughput over a long mixed stream of replies and garbage;
//  (b) the round trip of one answered exchange over a pseudo-terminal against
//      molvex-unitsim, against the floor set by the wire time at the line speed.
#include "link/frames.h"
#include "link/linkengine.h"
#include "unit/unitprotocol.h"
#include "link/qtclock.h"
#include "ports/serialport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace molvex;

namespace {

// A port that hands out a byte string over and over; nothing goes anywhere.
class LoopPort : public Port {
public:
    // The stream must hold at least one byte, because getChar reads m_stream[m_pos] without
    // checking the size.
    explicit LoopPort(QByteArray stream) : m_stream(std::move(stream)) {}
    void open() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    QString device() const override { return QStringLiteral("memory"); }
    void setDevice(const QString &) override {}
    int baud() const override { return 9600; }
    void setBaud(int) override {}
    // Reporting a full buffer free, a full buffer waiting and a character always ready keeps the
    // engine from ever waiting on this port, so only the assembler's own work is timed.
    int outFree() const override { return kPortBufferSize; }
    void put(const QByteArray &) override {}
    int bytesAvailable() const override { return kPortBufferSize; }
    bool charReady() const override { return true; }
    // Wraps to the start after the last byte, so the stream repeats without end: a 3-byte stream
    // yields bytes 0, 1, 2, 0, 1 and so on.
    char getChar() override
    {
        const char c = m_stream[m_pos];
        if (++m_pos == m_stream.size())
            m_pos = 0;
        return c;
    }
    void flushIn() override {}
    void flushOut() override {}

private:
    QByteArray m_stream;
    qsizetype m_pos = 0;
};

// Takes the frame by value, appends the text check sum to that copy and returns it.
QByteArray textFrame(QByteArray frame)
{
    addTextChecksum(frame);
    return frame;
}

// The 14-byte body gets a '0', then its bootloader check sum, then CR; the call in mixedStream
// builds its body from "#b" + "-00001" + "000000", which is 2 + 6 + 6 = 14 bytes.
QByteArray bootFrame(const QByteArray &body14)
{
    QByteArray frame = body14 + '0';
    addBootChecksum(frame);
    return frame + kCr;
}

// Replies of every kind the assembler knows, echoes of our own requests, and garbage.
QByteArray mixedStream(int *replies)
{
    // The fixed seed gives the same stream on every run, so figures from different runs compare.
    QRandomGenerator rng(2026);
    QByteArray s;
    *replies = 0;
    // Stops at the first piece that takes the stream to 1 MiB (1 << 20 bytes) or past it, so the
    // stream can be a little longer.
    while (s.size() < 1 << 20) {
        // Six cases with equal odds: four add a reply and count it, one adds an echo that is not
        // counted, and the rest add 1 to 23 random bytes.
        switch (rng.bounded(6)) {
        case 0:
            s += textFrame("sS1234FF0116010000e");
            ++*replies;
            break;
        case 1:
            s += textFrame("sS1234FF0111A1B2C3e");
            ++*replies;
            break;
        case 2:
            s += bootFrame(QByteArray("#b") + "-00001" + "000000");
            ++*replies;
            break;
        case 3:
            s += kAck;
            ++*replies;
            break;
        case 4:
            s += textFrame("sR1234ccFF16000000e"); // an echo, dropped
            break;
        default:
            for (int n = int(rng.bounded(1, 24)); n > 0; --n)
                s += char(rng.bounded(256));
            break;
        }
    }
    return s;
}

void benchAssembler()
{
    int replies = 0;
    const QByteArray stream = mixedStream(&replies);
    LoopPort port(stream);
    QtClock clock;
    LinkEngine engine(port, clock);
    engine.setValueLength(replyValueLength);
    // With 64-byte chunks this loop calls assemble 1,048,576 times, and the 1 MiB stream goes
    // round about 64 times.
    const qint64 total = 64LL << 20; // 64 MiB through the assembler
    const int chunk = 64;
    qint64 flags = 0;
    QElapsedTimer timer;
    timer.start();
    for (qint64 fed = 0; fed < total; fed += chunk) {
        // The flag is cleared before each chunk, so flags counts chunks that completed at least
        // one reply, not the replies themselves.
        engine.clearReplyFlag();
        engine.assemble(chunk);
        flags += engine.replyFlag();
    }
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    std::printf("(a) receive assembler (LinkEngine::assemble, %d-byte chunks)\n", chunk);
    std::printf("    stream: %lld bytes, %d replies per %lld bytes (text, bootloader, ACK) with echoes and garbage\n",
                total, replies, qint64(stream.size()));
    std::printf("    time: %.3f s   throughput: %.1f MB/s (%.0f bytes/s)   chunks with a reply: %lld\n", seconds,
                double(total) / seconds / 1e6, double(total) / seconds, flags);
    std::printf("    for scale: a line at 230400 baud carries 23040 bytes/s\n\n");
}

// Takes a copy so the sort leaves the caller's vector alone; an even count averages the two middle
// values, e.g. {1, 2, 3, 4} gives 2.5. The caller returns before this when there are no times.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void benchRoundTrip()
{
    const int exchanges = 200;
    const int baud = 9600;
    std::printf("(b) answered exchange over a pseudo-terminal (SerialPort, QtClock, molvex-unitsim), %d baud\n", baud);
    const QString bin = QStringLiteral(MOLVEX_BIN_DIR "/molvex-unitsim");
    if (!QFileInfo::exists(bin)) {
        std::printf("    skipped: %s is not built\n", qPrintable(bin));
        return;
    }
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("COM1"));
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(bin, {"--link", link});
    // Waits up to 500 × 10 ms = 5 s for the simulator to create the link.
    for (int i = 0; i < 500 && !QFileInfo::exists(link); ++i)
        QThread::msleep(10);
    if (!QFileInfo::exists(link)) {
        std::printf("    skipped: molvex-unitsim did not come up\n");
        return;
    }

    SerialPort port{MachinePaths{}};
    port.setDevice(link);
    QtClock clock;
    LinkEngine engine(port, clock);
    engine.setValueLength(replyValueLength);
    const QByteArray frame = textFrame("sR1234ccFF16000000e");
    std::vector<double> ms;
    int failed = 0;
    try {
        port.open();
        port.setBaud(baud);
        for (int i = 0; i < exchanges; ++i) {
            // The clock is started only after this sleep, so each timed interval begins at the
            // send.
            clock.sleepUntil(engine.nextSendTime()); // the send delay is not part of the round trip
            QElapsedTimer t;
            t.start();
            const SendStatus result = engine.sendAndWait(frame);
            const double elapsed = double(t.nsecsElapsed()) / 1e6;
            // Only an Answered exchange whose reply is "01" adds its time; every other result
            // counts as not answered.
            if (result == SendStatus::Answered && engine.lastReply() == "01")
                ms.push_back(elapsed);
            else
                ++failed;
        }
        port.close();
    } catch (const std::exception &e) {
        std::printf("    failed: %s\n", e.what());
    }
    sim.terminate();
    sim.waitForFinished(5000);
    if (ms.empty()) {
        std::printf("    no answered exchange\n");
        return;
    }
    // At 9600 baud a byte takes 10 bits, or 1.042 ms; 38 bytes take 39.58 ms, and with the 3 ms
    // turnaround the floor is 42.58 ms.
    const double byteMs = 10.0 * 1000.0 / baud;
    const double wire = 2 * 19 * byteMs; // 19-byte request, 19-byte reply
    const double turnaround = 3.0;       // the simulated unit's default reply delay
    const double med = median(ms);
    std::printf("    exchanges: %d answered, %d not   (request 19 bytes, reply 19 bytes)\n", int(ms.size()), failed);
    std::printf("    round trip: median %.2f ms, min %.2f ms, max %.2f ms\n", med,
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()));
    std::printf("    floor: wire time %.2f ms (38 bytes x %.3f ms) + unit turnaround %.0f ms = %.2f ms\n", wire, byteMs,
                turnaround, wire + turnaround);
    std::printf("    median over the floor: %.2f ms (ratio %.3f)\n", med - (wire + turnaround), med / (wire + turnaround));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The link's developer diagnostics would dominate the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));
    std::printf("bench_link\n\n");
    // The assembler figures come first and need no simulator; the round trip then prints its own
    // "skipped" line when the simulator is missing or does not come up.
    benchAssembler();
    benchRoundTrip();
    return 0;
}
