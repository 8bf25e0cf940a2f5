// The link engine on the simulated bus, in virtual time: sending with repeats, the
// reply wait on the 55 ms tick clock, and the receive assembler.
#include "linkfixture.h"

#include "link/frames.h"

#include <QTest>

using namespace molvex;
using namespace molvex::test;

namespace {

using Chunks = QList<QByteArray>;
using Times = QList<qint64>;

// Known answers, written out byte for byte.
const QByteArray kReadSysNr = "sR0926ccFF16000000e";
const QByteArray kSysNrReply01 = "sS0827FF0116010000e";   // unit 01, field 16, value 010000
const QByteArray kVersionAsk = QByteArray("#vcccccc999999\xe2\r"); // check byte 226
const QByteArray kBootVersionReply = QByteArray("#v100001U40100\x1e\r"); // check byte 30

// Virtual milliseconds at which each frame went on the line.
Times sendTimes(const sim::SimBus &bus)
{
    Times times;
    for (const auto &e : bus.entries())
        if (e.sent)
            times << e.us / 1000;
    return times;
}

QList<QByteArray> received(const sim::SimBus &bus)
{
    QList<QByteArray> out;
    for (const auto &e : bus.entries())
        if (!e.sent)
            out << e.bytes;
    return out;
}

// What an earlier exchange left as the last reply.
void primeLastReply(LinkFixture &f)
{
    f.receiveEarlier(LinkFixture::replyFrame("17", "oldold"));
}

const QByteArray kOld = "oldold";

} // namespace

class TestLinkEngine : public QObject {
    Q_OBJECT
private slots:
    void frameTimeout_data()
    {
        QTest::addColumn<int>("repeatDelay");
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("ticks");
        QTest::newRow("19 at 57600") << 100 << 19 << 57600 << 103 << 1;
        QTest::newRow("19 at 9600") << 100 << 19 << 9600 << 120 << 2;
        QTest::newRow("no repeat delay at 57600") << 0 << 19 << 57600 << 3 << 0;
        QTest::newRow("line of 44 and CR at 57600") << 100 << 45 << 57600 << 108 << 1;
        QTest::newRow("line of 44 and CR at 9600") << 100 << 45 << 9600 << 147 << 2;
        QTest::newRow("54 ms is no tick") << 54 << 0 << 9600 << 54 << 0;
        QTest::newRow("55 ms is one tick") << 55 << 0 << 9600 << 55 << 1;
        // 0.5 ms per character: halves go to the even neighbour.
        QTest::newRow("half to even, down") << 0 << 1 << 20000 << 0 << 0;
        QTest::newRow("half to even, up") << 0 << 3 << 20000 << 2 << 0;
        QTest::newRow("half to even, 2.5") << 0 << 5 << 20000 << 2 << 0;
    }
    void frameTimeout()
    {
        QFETCH(int, repeatDelay);
        QFETCH(int, length);
        QFETCH(int, baud);
        QFETCH(int, ms);
        QFETCH(int, ticks);
        QCOMPARE(LinkEngine::frameTimeoutMs(repeatDelay, length, baud), ms);
        QCOMPARE(LinkEngine::timeoutTicks(ms), qint64(ticks));
    }

    // A unit on the line answers the first attempt: one frame out, one reply in.
    void answeredFirstTime_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("sendhele");
        QTest::addColumn<QByteArray>("reply");     // on the wire
        QTest::addColumn<QByteArray>("lastReply");
        QTest::newRow("system number") << "sys=1" << kReadSysNr << false << kSysNrReply01 << QByteArray("01");
        QTest::newRow("system number 7") << "sys=7" << kReadSysNr << false << QByteArray("sS0839FF0716070000e")
                                         << QByteArray("07");
        QTest::newRow("version of unit 05") << "sys=5,version=0310" << QByteArray("sR083005FF17000000e") << false
                                            << QByteArray("sS0876FF0517U40310e") << QByteArray("U40310");
        QTest::newRow("stored check sum") << "sys=1,stored=00AB12" << QByteArray("sR0921ccFF11000000e") << false
                                          << QByteArray("sS0859FF011100AB12e") << QByteArray("00AB12");
        QTest::newRow("whole frame") << "sys=1" << kReadSysNr << true << kSysNrReply01 << kSysNrReply01;
        QTest::newRow("bootloader version") << "sys=1,startboot" << kVersionAsk << false << kBootVersionReply
                                            << QByteArray("U40100");
    }
    void answeredFirstTime()
    {
        QFETCH(QString, unit);
        QFETCH(QByteArray, frame);
        QFETCH(bool, sendhele);
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, lastReply);
        LinkFixture f;
        f.addUnit(unit);
        f.openAt(9600);
        f.link.setWholeReplies(sendhele);
        primeLastReply(f);
        QCOMPARE(f.link.sendAndWait(frame), SendStatus::Answered);
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>{frame});
        QCOMPARE(received(f.bus), QList<QByteArray>{reply});
        QCOMPARE(f.link.lastReply(), lastReply);
        QVERIFY(f.link.replyFlag());
    }

    // A half-duplex adapter hears the request come back before the unit's answer; the
    // assembler drops the echo and takes the answer.
    void echoingAdapter_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("lastReply");
        QTest::newRow("read") << "sys=1,echo" << kReadSysNr << QByteArray("01");
        QTest::newRow("reset") << "sys=1,echo" << QByteArray("sZ0966ccFF99123456e") << QByteArray("123456");
        QTest::newRow("bootloader version") << "sys=1,echo,startboot" << kVersionAsk << QByteArray("U40100");
    }
    void echoingAdapter()
    {
        QFETCH(QString, unit);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, lastReply);
        LinkFixture f;
        f.addUnit(unit);
        f.openAt(9600);
        QCOMPARE(f.link.sendAndWait(frame), SendStatus::Answered);
        QCOMPARE(f.bus.sentFrames().size(), 1);
        const auto in = received(f.bus);
        QCOMPARE(in.size(), 2);
        QCOMPARE(in.first(), frame);
        QCOMPARE(f.link.lastReply(), lastReply);
    }

    // The exchange in time: 19 bytes at 9600 take 19.792 ms each way, the unit turns
    // round in 3 ms, and SendAndWait returns as the reply's last byte is in.
    void answeredTranscript()
    {
        LinkFixture f;
        f.addUnit("sys=1");
        f.openAt(9600);
        QCOMPARE(f.link.sendAndWait(kReadSysNr), SendStatus::Answered);
        QCOMPARE(f.timedWire(), (QStringList{"0.000 >> sR0926ccFF16000000e", "42.584 << sS0827FF0116010000e"}));
        QCOMPARE(f.clock.monoUs(), 42584);
    }

    // Nobody answers: four attempts, each on the 55 ms tick clock.
    void silence_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("repeatDelay");
        QTest::addColumn<qint64>("injectAtUs"); // a stray byte heard at this moment (-1: none)
        QTest::addColumn<Times>("sends");
        QTest::addColumn<qint64>("returnMs");
        // 120 ms = 2 ticks: an attempt ends when the tick clock passes start + 2.
        QTest::newRow("9600") << "silent" << 9600 << 100 << qint64(-1) << Times{0, 165, 330, 495} << qint64(660);
        QTest::newRow("57600") << "silent" << 57600 << 100 << qint64(-1) << Times{0, 110, 220, 330} << qint64(440);
        QTest::newRow("0 ms repeat at 57600") << "silent" << 57600 << 0 << qint64(-1) << Times{0, 55, 110, 165}
                                              << qint64(220);
        QTest::newRow("another unit's address") << "sys=2" << 9600 << 100 << qint64(-1)
                                                << Times{0, 165, 330, 495} << qint64(660);
        QTest::newRow("no unit at all") << "" << 9600 << 100 << qint64(-1) << Times{0, 165, 330, 495} << qint64(660);
        // A byte heard at 164.5 ms moves the next send to 3 ms after it.
        QTest::newRow("send delay after a stray byte") << "silent" << 9600 << 100 << qint64(164'500)
                                                       << Times{0, 167, 330, 495} << qint64(660);
    }
    void silence()
    {
        QFETCH(QString, unit);
        QFETCH(int, baud);
        QFETCH(int, repeatDelay);
        QFETCH(qint64, injectAtUs);
        QFETCH(Times, sends);
        QFETCH(qint64, returnMs);
        LinkFixture f;
        if (!unit.isEmpty())
            f.addUnit(unit);
        f.openAt(baud);
        f.link.setDelays({3, repeatDelay, 3});
        primeLastReply(f);
        if (injectAtUs >= 0)
            f.bus.injectReceived("x", injectAtUs);
        const QByteArray frame = textFrame("sR123401FF16000000e");
        QCOMPARE(f.link.sendAndWait(frame), SendStatus::NoAnswer);
        QCOMPARE(sendTimes(f.bus), sends);
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>(4, frame));
        QCOMPARE(f.clock.monoMs(), returnMs);
        QCOMPARE(f.link.lastReply(), kOld);
    }

    // Replies as they may come off the line, in chunks at 5 ms intervals after the
    // send. The request is the system number read.
    void chunkedReplies_data()
    {
        QTest::addColumn<Chunks>("chunks");
        QTest::addColumn<bool>("sendhele");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("lastReply");
        QTest::addColumn<int>("sends");
        QTest::newRow("ACK") << Chunks{"\x06"} << false << 0 << QByteArray() << 1;
        QTest::newRow("ACK, whole frames") << Chunks{"\x06"} << true << 0 << QByteArray() << 1;
        QTest::newRow("own request echoed, then reply") << Chunks{kReadSysNr, kSysNrReply01} << false << 0
                                                        << QByteArray("01") << 1;
        QTest::newRow("echo and reply in one chunk") << Chunks{kReadSysNr + kSysNrReply01} << false << 0
                                                     << QByteArray("01") << 1;
        QTest::newRow("reset request echoed alone") << Chunks{"sZ0966ccFF99123456e"} << false << 2 << kOld
                                                    << 4;
        QTest::newRow("version ask 999999 is not a reply") << Chunks{kVersionAsk} << false << 2 << kOld
                                                           << 4;
        QTest::newRow("999999, then the version") << Chunks{kVersionAsk, kBootVersionReply} << false << 0
                                                  << QByteArray("U40100") << 1;
        QTest::newRow("garbage before the reply") << Chunks{QByteArray("\x00\xff\x7fxyz", 6), kSysNrReply01} << false
                                                  << 0 << QByteArray("01") << 1;
        QTest::newRow("reply to someone else") << Chunks{"sS0827zz0116010000e"} << false << 0 << QByteArray() << 1;
        QTest::newRow("split in three") << Chunks{"sS0827FF", "01160100", "00e"} << false << 0 << QByteArray("01") << 1;
        QTest::newRow("split before the e") << Chunks{"sS0827FF0116010000", "e"} << true << 0 << kSysNrReply01 << 1;
        QTest::newRow("bootloader reply split at CR") << Chunks{"#v100001U40100\x1e", "\r"} << false << 0
                                                      << QByteArray("U40100") << 1;
        QTest::newRow("e as the 14th character ends nothing") << Chunks{"sS0827FF01160e"} << false << 2
                                                              << kOld << 4;
        QTest::newRow("e as the 15th character ends a reply") << Chunks{"sS0827FF011601e"} << false << 0
                                                              << QByteArray("01") << 1;
        // A reply completing inside a chunk publishes its payload even when more follows.
        QTest::newRow("reply, then garbage in the chunk") << Chunks{kSysNrReply01 + "xyz"} << false << 0
                                                          << QByteArray("01") << 1;
        QTest::newRow("reply, then a frame's start") << Chunks{kSysNrReply01 + "sS08"} << false << 0
                                                     << QByteArray("01") << 1;
        // A frame that outgrows the 137-byte buffer is dropped; the next 's' starts afresh.
        QTest::newRow("lone s and 136 bytes") << Chunks{"s" + QByteArray(136, 'x') + kSysNrReply01} << false << 0
                                              << QByteArray("01") << 1;
        QTest::newRow("lone s and 5000 bytes") << Chunks{"s" + QByteArray(5000, 'x'), kSysNrReply01} << false << 0
                                               << QByteArray("01") << 1;
        QTest::newRow("endless bootloader frame")
            << Chunks{"#x" + QByteArray(40, '\r') + QByteArray(300, 'y'), kBootVersionReply} << false << 0
            << QByteArray("U40100") << 1;
    }
    void chunkedReplies()
    {
        QFETCH(Chunks, chunks);
        QFETCH(bool, sendhele);
        QFETCH(int, result);
        QFETCH(QByteArray, lastReply);
        QFETCH(int, sends);
        LinkFixture f;
        f.openAt(9600);
        f.link.setWholeReplies(sendhele);
        primeLastReply(f);
        qint64 at = 25'000; // after the request's 19.8 ms on the line
        for (const QByteArray &chunk : chunks) {
            f.bus.injectReceived(chunk, at);
            at += 5'000;
        }
        QCOMPARE(f.link.sendAndWait(kReadSysNr), SendStatus(result));
        QCOMPARE(f.link.lastReply(), lastReply);
        QCOMPARE(f.bus.sentFrames().size(), sends);
        QVERIFY(f.link.assemblerPosition() >= 1 && f.link.assemblerPosition() <= kReceiveBufferSize + 1);
    }

    // A reply that a unit's answer brings in several data-available events: only the
    // event whose last byte completes it reports it, whatever the chunk size.
    void splitByTheBus_data()
    {
        QTest::addColumn<int>("chunkSize");
        QTest::addColumn<int>("events");
        QTest::newRow("byte by byte") << 1 << 19;
        QTest::newRow("five bytes") << 5 << 4;
        QTest::newRow("all but the e") << 18 << 2;
        QTest::newRow("whole") << 0 << 1;
    }
    void splitByTheBus()
    {
        QFETCH(int, chunkSize);
        QFETCH(int, events);
        LinkFixture f;
        f.addUnit("sys=1");
        f.openAt(9600);
        f.bus.setReplyChunkSize(chunkSize);
        primeLastReply(f);
        QList<QByteArray> seen;
        QList<bool> done;
        QObject::connect(&f.bus, &Port::dataAvailable, [&] {
            seen << f.link.lastReply();
            done << f.link.lastChunkCompletedReply();
        });
        QCOMPARE(f.link.sendAndWait(kReadSysNr), SendStatus::Answered);
        QCOMPARE(seen.size(), events);
        QCOMPARE(seen.last(), QByteArray("01"));
        QVERIFY(done.last());
        for (int i = 0; i + 1 < seen.size(); ++i) {
            QCOMPARE(seen[i], kOld);
            QVERIFY(!done[i]);
        }
        QCOMPARE(received(f.bus).join(), kSysNrReply01);
    }

    // How a chunk ends decides FrameDone (and so the transfer's reaction); LastReply
    // holds the completed reply's payload either way.
    void chunkEndings_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("frameDone");
        QTest::addColumn<QByteArray>("lastReply");
        QTest::newRow("reply ends the chunk") << kSysNrReply01 << true << QByteArray("01");
        QTest::newRow("garbage after it") << kSysNrReply01 + "xyz" << false << QByteArray("01");
        QTest::newRow("a frame's start after it") << kSysNrReply01 + "#v" << false << QByteArray("01");
        QTest::newRow("ACK after it") << kSysNrReply01 + "\x06" << true << QByteArray("01");
        QTest::newRow("two replies") << kSysNrReply01 + "sS0839FF0716070000e" << true << QByteArray("07");
        // Line noise behind an acknowledgement does not hide it.
        QTest::newRow("ACK, then noise") << QByteArray("\x06\x7f\x00\xffx", 5) << true << QByteArray();
        QTest::newRow("ACK, then a frame's start") << QByteArray("\x06sS08") << true << QByteArray();
        QTest::newRow("noise, ACK, noise") << QByteArray("\xff\x06\x7f") << true << QByteArray();
        // The bootloader's busy answer is no reply, whatever completes the chunk.
        QTest::newRow("busy answer, then ACK") << kVersionAsk + "\x06" << true << QByteArray();
    }
    void chunkEndings()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(bool, frameDone);
        QFETCH(QByteArray, lastReply);
        LinkFixture f;
        f.openAt(9600);
        primeLastReply(f);
        int reactions = 0;
        QObject::connect(&f.link, &LinkEngine::replyCompleted, [&] { ++reactions; });
        f.bus.injectReceived(chunk);
        f.clock.pumpPending();
        QVERIFY(f.link.replyFlag());
        QCOMPARE(f.link.lastChunkCompletedReply(), frameDone);
        QCOMPARE(reactions, frameDone ? 1 : 0);
        QCOMPARE(f.link.lastReply(), lastReply);
    }

    // The reply behind the reply flag, whole, whatever the whole-replies switch says: the
    // latest one completed since the send; nothing once the next send has gone out.
    void answerIsTheWholeReply_data()
    {
        QTest::addColumn<QByteArray>("chunk");
        QTest::addColumn<bool>("sendhele");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("frame");
        const int text = int(ReceivedReply::Kind::Text);
        QTest::newRow("text reply") << kSysNrReply01 << false << text << kSysNrReply01;
        QTest::newRow("text reply, whole replies") << kSysNrReply01 << true << text << kSysNrReply01;
        QTest::newRow("to someone else") << QByteArray("sS0827zz0116010000e") << false << text
                                         << QByteArray("sS0827zz0116010000e");
        QTest::newRow("ACK") << QByteArray("\x06") << false << int(ReceivedReply::Kind::Ack) << QByteArray();
        QTest::newRow("ACK behind a reply") << kSysNrReply01 + "\x06" << false << int(ReceivedReply::Kind::Ack)
                                            << QByteArray();
        QTest::newRow("two replies: the later") << kSysNrReply01 + "sS0839FF0716070000e" << false << text
                                                << QByteArray("sS0839FF0716070000e");
        QTest::newRow("bootloader reply") << kBootVersionReply << false << int(ReceivedReply::Kind::Boot)
                                          << kBootVersionReply;
        QTest::newRow("busy answer is none") << kVersionAsk << false << int(ReceivedReply::Kind::None) << QByteArray();
    }
    void answerIsTheWholeReply()
    {
        QFETCH(QByteArray, chunk);
        QFETCH(bool, sendhele);
        QFETCH(int, kind);
        QFETCH(QByteArray, frame);
        LinkFixture f;
        f.openAt(9600);
        f.link.setWholeReplies(sendhele);
        f.bus.injectReceived(chunk, 25'000);
        f.link.sendAndWait(kReadSysNr);
        QCOMPARE(int(f.link.answer().kind), kind);
        QCOMPARE(f.link.answer().frame, frame);
        f.link.sendRaw(kReadSysNr);
        QCOMPARE(int(f.link.answer().kind), int(ReceivedReply::Kind::None));
    }

    // Runs of bytes that never end a frame keep the assembler inside its buffer.
    void overlongFrames_data()
    {
        QTest::addColumn<QByteArray>("run");
        QTest::newRow("s and 136 bytes: the buffer exactly full") << "s" + QByteArray(136, 'x');
        QTest::newRow("s and 137 bytes") << "s" + QByteArray(137, 'x');
        QTest::newRow("s and 10000 bytes") << "s" + QByteArray(10000, 'x');
        QTest::newRow("reply letter, no e") << "sS" + QByteArray(3000, '1');
        QTest::newRow("bootloader frame, no reply letter") << "#q" + QByteArray(3000, '\r');
        QTest::newRow("frame starts only") << QByteArray(3000, 's');
    }
    void overlongFrames()
    {
        QFETCH(QByteArray, run);
        LinkFixture f;
        f.openAt(9600);
        f.bus.injectReceived(run);
        f.clock.pumpPending();
        QVERIFY(!f.link.replyFlag());
        QVERIFY2(f.link.assemblerPosition() >= 1 && f.link.assemblerPosition() <= kReceiveBufferSize + 1, qPrintable(QString::number(f.link.assemblerPosition())));
        // The next reply after the run is heard once the run has been dropped.
        f.bus.injectReceived(QByteArray(kReceiveBufferSize, '-') + kSysNrReply01);
        f.clock.pumpPending();
        QVERIFY(f.link.replyFlag());
        QCOMPARE(f.link.lastReply(), QByteArray("01"));
    }

    // A frame that does not fit into the output buffer is not sent, and the attempt
    // still waits and counts; a reply already waiting counts.
    void fullOutputBuffer_data()
    {
        QTest::addColumn<bool>("ackWaiting");
        QTest::addColumn<int>("result");
        QTest::addColumn<qint64>("returnMs");
        QTest::newRow("nothing waiting") << false << 2 << qint64(660);
        QTest::newRow("ACK waiting") << true << 0 << qint64(0);
    }
    void fullOutputBuffer()
    {
        QFETCH(bool, ackWaiting);
        QFETCH(int, result);
        QFETCH(qint64, returnMs);
        LinkFixture f;
        f.addUnit("sys=1");
        f.openAt(9600);
        f.bus.setOutFree(18);
        if (ackWaiting)
            f.bus.injectReceived("\x06");
        QCOMPARE(f.link.sendAndWait(kReadSysNr), SendStatus(result));
        QVERIFY(f.bus.sentFrames().isEmpty());
        QCOMPARE(f.bus.putCount(), 0);
        QCOMPARE(f.clock.monoMs(), returnMs);
    }

    // The output buffer as the line drains it: a frame put while the previous one is
    // still going out waits behind it.
    void outFreeDrains()
    {
        LinkFixture f;
        f.openAt(9600);
        QCOMPARE(f.bus.outFree(), 4096);
        f.bus.put(QByteArray(96, 'x')); // 100 ms at 9600
        QCOMPARE(f.bus.outFree(), 4096 - 96);
        f.clock.advanceMs(50);
        QCOMPARE(f.bus.outFree(), 4096 - 48);
        f.clock.runFor(60);
        QCOMPARE(f.bus.outFree(), 4096);
    }

    // Any failure inside an attempt becomes "A unexpected failure."; no further attempt.
    void portFailure_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::newRow("SendAndWait") << false;
        QTest::newRow("SendRaw") << true;
    }
    void portFailure()
    {
        QFETCH(bool, raw);
        LinkFixture f;
        f.addUnit("sys=1");
        f.openAt(9600);
        f.bus.setPutFails(true);
        QString message;
        try {
            if (raw)
                f.link.sendRaw(kReadSysNr);
            else
                f.link.sendAndWait(kReadSysNr);
        } catch (const LinkFailure &e) {
            message = QString::fromLatin1(e.what());
        }
        QCOMPARE(message, QStringLiteral("A unexpected failure."));
        QCOMPARE(f.bus.putCount(), 1);
        QCOMPARE(f.clock.monoMs(), 0);
    }

    // SendRaw puts the frame once and returns; the reply comes through the handler.
    void sendRawWaitsForNothing()
    {
        LinkFixture f;
        f.addUnit("sys=1");
        f.openAt(9600);
        int reactions = 0;
        QObject::connect(&f.link, &LinkEngine::replyCompleted, [&] { ++reactions; });
        f.link.sendRaw(kReadSysNr);
        QCOMPARE(f.clock.monoMs(), 0);
        QCOMPARE(reactions, 0);
        f.clock.runFor(100);
        QCOMPARE(reactions, 1);
        QCOMPARE(f.link.lastReply(), QByteArray("01"));
        QCOMPARE(f.bus.sentFrames().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLinkEngine)
#include "test_link_engine.moc"
