// The simulated unit: addressing, answers, speeds, the transfer and each fault knob.
// Expected answers are written out byte for byte.
#include "linkfixture.h"
#include "unitmodel.h"
#include "unitoptions.h"

#include <QTest>

using namespace molvex;
using namespace molvex::sim;
using namespace molvex::test;

namespace {

// A bad spec stops the whole test run with qFatal rather than testing a default unit.
UnitConfig config(const QString &spec)
{
    UnitConfig c;
    QString error;
    if (!parseUnitSpec(spec, c, &error))
        qFatal("bad unit spec %s: %s", qPrintable(spec), qPrintable(error));
    return c;
}

// A line to one unit: sends bytes at a baud, each call after the previous answers.
struct Line {
    UnitModel &unit;
    int baud = 9600;
    // Line time in microseconds, as wireTimeUs and Emission::startUs use; wait() converts
    // milliseconds to it.
    qint64 t = 1'000'000;

    // t first moves by the wire time of bytes, so hear() gets the moment the last byte arrives;
    // then past the end of the latest emission, then 10 ms more, so the next send starts on a
    // quiet line.
    std::vector<Emission> send(const QByteArray &bytes)
    {
        t += wireTimeUs(bytes.size(), baud);
        auto out = unit.hear(bytes, baud, t);
        for (const auto &e : out)
            t = std::max(t, e.startUs + wireTimeUs(e.bytes.size(), e.baud));
        t += 10'000;
        return out;
    }
    // All emitted bytes in order; empty means the unit said nothing.
    QByteArray answer(const QByteArray &bytes)
    {
        QByteArray all;
        for (const auto &e : send(bytes))
            all += e.bytes;
        return all;
    }
    void wait(qint64 ms) { t += ms * 1000; }
};

const QByteArray kAck(1, '\x06');
// Three data lines and a closing line; download() sends each with a carriage return and expects
// one acknowledgement per line, 4 in all.
const QList<QByteArray> kImage = {
    ":100000005DC89158565EF09B625E1EEAFC70857971",
    ":1000100088074B4211B4FB8F7FEAFE4F216A54A63A",
    ":10002000FD9437813779483C27F76949D18C403DA9",
    ":00000001FF",
};

// The same image with a record that names its version ("VERSION=U40400").
const QList<QByteArray> kMarkedImage = {
    kImage[0], kImage[1], kImage[2],
    ":1000300056455253494F4E3D553430343030000010",
    ":00000001FF",
};

} // namespace

class TestSimUnit : public QObject {
    Q_OBJECT
private slots:
    void addressing_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("answered");
        // sys=5 answers at its own code 05 and at cc, not at 06.
        QTest::newRow("text, its code") << "sys=5" << textFrame("sR123405FF16000000e") << true;
        QTest::newRow("text, cc") << "sys=5" << textFrame("sR1234ccFF16000000e") << true;
        QTest::newRow("text, another code") << "sys=5" << textFrame("sR123406FF16000000e") << false;
        QTest::newRow("text, code A3") << "sys=103" << textFrame("sR1234A3FF16000000e") << true;
        // Built raw instead of through textFrame, so its check sum is wrong as the row says;
        // nocheck makes the unit answer it anyway.
        QTest::newRow("text, wrong check sum") << "sys=5" << QByteArray("sR999905FF16000000e") << false;
        QTest::newRow("text, wrong check sum, nocheck") << "sys=5,nocheck" << QByteArray("sR999905FF16000000e") << true;
        QTest::newRow("text, silent unit") << "sys=5,silent" << textFrame("sR1234ccFF16000000e") << false;
        // A unit started in its bootloader ignores text frames, and the program ignores boot
        // frames (last row).
        QTest::newRow("text to the bootloader") << "sys=5,startboot" << textFrame("sR1234ccFF16000000e") << false;
        QTest::newRow("boot, its serial") << "sys=12,serial=123456,startboot" << bootFrame('v', "123456", "999999")
                                          << true;
        // In boot frames the unit is found by its serial, by cccccc, or by -000 before its code;
        // -00013 does not reach sys 12.
        QTest::newRow("boot, cccccc") << "sys=12,startboot" << bootFrame('v', "cccccc", "999999") << true;
        QTest::newRow("boot, -00012") << "sys=12,startboot" << bootFrame('v', "-00012", "999999") << true;
        QTest::newRow("boot, -000A3") << "sys=103,startboot" << bootFrame('v', "-000A3", "999999") << true;
        QTest::newRow("boot, another serial") << "sys=12,serial=123456,startboot" << bootFrame('v', "123457", "999999")
                                              << false;
        QTest::newRow("boot, -00013") << "sys=12,startboot" << bootFrame('v', "-00013", "999999") << false;
        // A raw boot frame with a wrong last check byte gets no answer.
        QTest::newRow("boot, wrong check byte") << "sys=12,startboot" << QByteArray("#vcccccc999999\xe3\r") << false;
        QTest::newRow("boot frame to the program") << "sys=12" << bootFrame('v', "cccccc", "999999") << false;
    }
    void addressing()
    {
        QFETCH(QString, unit);
        QFETCH(QByteArray, frame);
        QFETCH(bool, answered);
        UnitModel model(config(unit));
        Line line{model};
        // Only whether any bytes came back counts here; the bytes themselves are checked in
        // answers.
        QCOMPARE(!line.answer(frame).isEmpty(), answered);
    }

    void answers_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("reply"); // empty: none
        QTest::newRow("serial number") << "sys=1,serial=123456" << QByteArray("sR0925ccFF15000000e")
                                       << QByteArray("sS0846FF0115123456e");
        QTest::newRow("calculated check sum") << "sys=1,calc=1A2B3C" << QByteArray("sR0922ccFF12000000e")
                                              << QByteArray("sS0882FF01121A2B3Ce");
        // mute=12 silences the unit for the same frame the calculated check sum row gets answered.
        QTest::newRow("muted field") << "sys=1,mute=12" << QByteArray("sR0922ccFF12000000e") << QByteArray();
        QTest::newRow("resource 1 unset") << "sys=5" << QByteArray("sR085205FF18123456e")
                                          << QByteArray("sS0841FF0518000018e");
        QTest::newRow("resource 8 set") << "sys=5,res26=004711" << QByteArray("sR085105FF26123456e")
                                        << QByteArray("sS0844FF0526004711e");
        // noreset keeps the reset frame unanswered; resetWithoutAnswer shows the unit still
        // restarts.
        QTest::newRow("reset") << "sys=7" << QByteArray("sZ0966ccFF99123456e") << QByteArray("sS0864FF0799123456e");
        QTest::newRow("reset, noreset") << "sys=7,noreset" << QByteArray("sZ0966ccFF99123456e") << QByteArray();
        QTest::newRow("setpoint") << "sys=5" << textFrame("sL123405FF101000215e") << QByteArray("sS0832FF0510000215e");
        QTest::newRow("clock") << "sys=1" << textFrame("sU12342503150957FFe") << QByteArray("sS0835FF0100250315e");
        QTest::newRow("clock, noclock") << "sys=1,noclock" << textFrame("sU12342503150957FFe") << QByteArray();
        QTest::newRow("serial write") << "sys=5" << textFrame("sN123405FF15000042e")
                                      << QByteArray("sS0835FF0515000042e");
        // A serial write carrying 18 zeros gets no answer, while the 6-digit write above does.
        QTest::newRow("serial write of 18 zeros") << "sys=5" << textFrame("sN123405FF15000000000000000000e")
                                                  << QByteArray();
        QTest::newRow("sys nr write") << "sys=5,serial=123456" << textFrame("sn123407FF39123456e")
                                      << QByteArray("sS0858FF0739123456e");
        // The sys nr write carries the unit's serial; with 123457 the unit holding 123456 keeps
        // silent.
        QTest::newRow("sys nr write, other serial") << "sys=5,serial=123456" << textFrame("sn123407FF39123457e")
                                                    << QByteArray();
        // The sys nr write differs by type: a D2 answers "so" and not "sn", a U4 the other way
        // round.
        QTest::newRow("sys nr write to D2") << "sys=5,serial=123456,type=D2" << textFrame("so123407FFD2123456e")
                                            << QByteArray("sS0868FF07D2123456e");
        QTest::newRow("D2 write to a U4") << "sys=5,serial=123456" << textFrame("so123407FFD2123456e") << QByteArray();
        QTest::newRow("U4 write to a D2") << "sys=5,serial=123456,type=D2" << textFrame("sn123407FF39123456e")
                                          << QByteArray();
        // Bootloader frames need no sys; "return delay" and "initiate" answer with their value
        // field echoed.
        QTest::newRow("return delay") << "startboot" << QByteArray("#rcccccc000003\x19\r")
                                      << QByteArray("#r100001000003I\r");
        QTest::newRow("initiate") << "startboot" << QByteArray("#dcccccc000000\x2a\r") << QByteArray("#d100001000000Z\r");
        // wrongtype and bootver change what the bootloader reports as its type and version.
        QTest::newRow("bootloader, wrong type") << "startboot,wrongtype=U5" << QByteArray("#vcccccc999999\xe2\r")
                                                << QByteArray("#v100001U50100\x1d\r");
        QTest::newRow("bootloader version of 6") << "startboot,bootver=U40305" << QByteArray("#vcccccc999999\xe2\r")
                                                 << QByteArray("#v100001U40305\x17\r");
        QTest::newRow("baud the unit cannot use") << "startboot" << bootFrame('b', "cccccc", "012345") << QByteArray();
    }
    void answers()
    {
        QFETCH(QString, unit);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, reply);
        UnitModel model(config(unit));
        Line line{model};
        // Taken before send(), which moves t on: the moment the last byte of the frame arrives.
        const qint64 heard = line.t + wireTimeUs(frame.size(), 9600);
        const auto out = line.send(frame);
        if (reply.isEmpty()) {
            // No emission at all, not even an empty one.
            QCOMPARE(out.size(), size_t(0));
            return;
        }
        QCOMPARE(out.size(), size_t(1));
        QCOMPARE(out[0].bytes, reply);
        QCOMPARE(out[0].baud, 9600);
        // The answer leaves at the speed asked, 3 ms after the frame ends.
        QCOMPARE(out[0].startUs, heard + 3'000);
    }

    // Writes change what the unit answers afterwards.
    void writesChangeIdentity()
    {
        UnitModel model(config("sys=5,serial=123456"));
        Line line{model};
        // After the sys nr write the unit no longer answers at 05 but at 07.
        QVERIFY(!line.answer(textFrame("sn123407FF39123456e")).isEmpty());
        QVERIFY(line.answer(textFrame("sR123405FF16000000e")).isEmpty());
        QCOMPARE(line.answer(textFrame("sR123407FF16000000e")), QByteArray("sS0839FF0716070000e"));
        QVERIFY(!line.answer(textFrame("sN123407FF15654321e")).isEmpty());
        // A serial write changes the serial the model holds.
        QCOMPARE(model.serial(), QByteArray("654321"));
        QVERIFY(!line.answer(textFrame("sL1234ccFF081      e")).isEmpty());
        // A setpoint of spaces is stored as written.
        QCOMPARE(model.setpoint("08", true), QByteArray("      "));
        QVERIFY(!line.answer(textFrame("sK1234ccFF081106302200e")).isEmpty());
        // The "sK" write adds one schedule.
        QCOMPARE(model.schedules().size(), 1);
    }

    // "#b": the answer leaves at the old speed; from then on the unit hears only the new one.
    void speedSwitch_data()
    {
        QTest::addColumn<QByteArray>("speed");
        QTest::addColumn<bool>("switchAnswered");
        QTest::addColumn<int>("askAt");
        QTest::addColumn<bool>("answered");
        // Each row gives the speed field sent in "#b", whether the unit answers it, and the speed
        // the next frame goes out at.
        QTest::newRow("57600, asked at 57600") << QByteArray("057600") << true << 57600 << true;
        QTest::newRow("57600, asked at 9600") << QByteArray("057600") << true << 9600 << false;
        QTest::newRow("115200") << QByteArray("115200") << true << 115200 << true;
        QTest::newRow("230400") << QByteArray("230400") << true << 230400 << true;
        QTest::newRow("9600 stays") << QByteArray("009600") << true << 9600 << true;
        // 012345 is no speed the unit can use: no answer, and it goes on hearing only 9600.
        QTest::newRow("unusable speed keeps 9600") << QByteArray("012345") << false << 9600 << true;
        QTest::newRow("unusable speed, asked at it") << QByteArray("012345") << false << 12345 << false;
    }
    void speedSwitch()
    {
        QFETCH(QByteArray, speed);
        QFETCH(bool, switchAnswered);
        QFETCH(int, askAt);
        QFETCH(bool, answered);
        // A bare unit started in its bootloader, listening at 9600.
        UnitModel model(config("startboot"));
        Line line{model};
        const auto out = line.send(bootFrame('b', "cccccc", speed));
        QCOMPARE(out.size(), size_t(switchAnswered ? 1 : 0));
        if (switchAnswered) {
            // The answer to the switch still leaves at 9600 and carries the speed field back at
            // offset 8.
            QCOMPARE(out[0].baud, 9600);
            QCOMPARE(out[0].bytes.mid(8, 6), speed);
        }
        // From here the line sends at askAt; the unit answers only if that is its new speed, and
        // then at that speed.
        line.baud = askAt;
        const auto reply = line.send(bootFrame('v', "cccccc", "999999"));
        QCOMPARE(reply.size(), size_t(answered ? 1 : 0));
        if (answered)
            QCOMPARE(reply[0].baud, askAt);
    }

    // Bytes at another speed are garbage to the unit, also in the middle of a frame.
    void otherSpeeds()
    {
        UnitModel model(config("sys=1"));
        Line line{model};
        const QByteArray frame = "sR0926ccFF16000000e";
        line.baud = 57600;
        // A whole frame at 57600 goes unanswered by a unit at 9600.
        QVERIFY(line.answer(frame).isEmpty());
        line.baud = 9600;
        // The first 10 bytes at 9600, then one byte at 19200, then the rest at 9600: the foreign
        // byte spoils the partial frame instead of being skipped.
        line.send(frame.left(10));
        line.baud = 19200;
        line.send("x");
        line.baud = 9600;
        QVERIFY(line.answer(frame.mid(10)).isEmpty());
        // The next full frame is answered, so the unit has recovered.
        QCOMPARE(line.answer(frame), QByteArray("sS0827FF0116010000e"));
    }

    // The whole road: reset, bootloader, speed, transfer, boot, new program; a unit that
    // vanishes hears and answers nothing from its phase on.
    void download_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("acked");      // lines acknowledged
        QTest::addColumn<bool>("rebooted");
        QTest::addColumn<QByteArray>("version");
        QTest::addColumn<bool>("sumsEqual");
        QTest::addColumn<bool>("marked");    // the image names its version
        QTest::addColumn<QByteArray>("goneAt"); // reset, transfer, boot, checksum; empty: stays
        // acked counts the image lines that got an acknowledgement before the loop gave up.
        QTest::newRow("good") << "sys=1" << 4 << true << QByteArray("U40305") << true << false << QByteArray();
        QTest::newRow("new version") << "sys=1,after=0310" << 4 << true << QByteArray("U40310") << true << false
                                     << QByteArray();
        // The image's mark gives U40400 unless after= is given or the unit has another type: a U5
        // keeps U50305.
        QTest::newRow("image names its version") << "sys=1" << 5 << true << QByteArray("U40400") << true << true
                                                 << QByteArray();
        QTest::newRow("option before the image's mark")
            << "sys=1,after=0310" << 5 << true << QByteArray("U40310") << true << true << QByteArray();
        QTest::newRow("mark for another type") << "sys=1,type=U5" << 5 << true << QByteArray("U50305") << true << true
                                               << QByteArray();
        QTest::newRow("differing check sums") << "sys=1,badsum" << 4 << true << QByteArray("U40305") << false << false
                                              << QByteArray();
        // noack=1 lets the first line through; the second goes unacknowledged through all three
        // tries, so the transfer stops at 1 and the unit never reboots.
        QTest::newRow("line 1 never acknowledged") << "sys=1,noack=1" << 1 << false << QByteArray() << false << false
                                                   << QByteArray();
        QTest::newRow("vanishes at reset") << "sys=1,vanish=reset" << 0 << false << QByteArray() << false << false
                                           << QByteArray("reset");
        // vanish=2 stops the acknowledgements after 2 lines.
        QTest::newRow("vanishes at line 2") << "sys=1,vanish=2" << 2 << false << QByteArray() << false << false
                                            << QByteArray("transfer");
        QTest::newRow("vanishes at boot, still booting") << "sys=1,vanish=boot" << 4 << false << QByteArray() << false
                                                         << false << QByteArray("boot");
        // This row's boottime=0 comes after the boottime=20000 that download() puts first; either
        // way the unit is gone.
        QTest::newRow("vanishes at boot, booted") << "sys=1,vanish=boot,boottime=0" << 4 << false << QByteArray()
                                                  << false << false << QByteArray("boot");
        // vanish=checksum lets the reboot and the version read through and takes the unit away at
        // the stored check sum read.
        QTest::newRow("vanishes at the check sum") << "sys=1,vanish=checksum" << 4 << true << QByteArray("U40305")
                                                   << false << false << QByteArray("checksum");
    }
    void download()
    {
        QFETCH(QString, unit);
        QFETCH(int, acked);
        QFETCH(bool, rebooted);
        QFETCH(QByteArray, version);
        QFETCH(bool, sumsEqual);
        QFETCH(bool, marked);
        QFETCH(QByteArray, goneAt);
        // boottime=20000 comes ahead of each row's spec and matches the 20 s wait after the
        // transfer.
        UnitModel model(config("boottime=20000," + unit));
        Line line{model};
        // A version read before any download is answered, also by a unit that vanishes at boot.
        const QByteArray readVersion = "sR0927ccFF17000000e";
        QVERIFY(!line.answer(readVersion).isEmpty());

        const QByteArray resetReply = line.answer("sZ0966ccFF99123456e");
        // A unit that vanishes at reset is gone once the reset frame has been heard, and answers
        // neither bootloader nor program afterwards.
        QCOMPARE(model.vanished(), goneAt == "reset");
        if (goneAt == "reset") {
            QVERIFY(resetReply.isEmpty());
            line.wait(100);
            QVERIFY(line.answer(bootFrame('v', "cccccc", "999999")).isEmpty());
            QVERIFY(line.answer(readVersion).isEmpty());
            return;
        }
        QCOMPARE(resetReply, QByteArray("sS0858FF0199123456e"));
        line.wait(100);
        // Lets the model's clock pass its reset time without sending anything, so it is now in its
        // bootloader.
        model.advanceTo(line.t);
        QVERIFY(model.inBootloader());
        // Return delay of 7 ms; every acknowledgement below comes that long after its line.
        QVERIFY(!line.answer(bootFrame('r', "cccccc", "000007")).isEmpty());
        QCOMPARE(model.returnDelayMs(), 7);
        // The speed answer leaves at 9600; only after it does the line switch to 57600.
        QVERIFY(!line.answer(bootFrame('b', "cccccc", "057600")).isEmpty());
        line.baud = 57600;
        QVERIFY(!line.answer(bootFrame('d', "cccccc", "000000")).isEmpty());

        int acks = 0;
        for (const QByteArray &hexLine : marked ? kMarkedImage : kImage) {
            const QByteArray bytes = hexLine + '\r';
            // When the line's last byte arrives at 57600, fixed before send() moves t on.
            const qint64 in = line.t + wireTimeUs(bytes.size(), 57600);
            bool lineAcked = false;
            // Up to three tries per line; a silent try is sent again, and after three misses the
            // rest of the image is not sent.
            for (int attempt = 0; attempt < 3 && !lineAcked; ++attempt) {
                const auto out = line.send(bytes);
                if (out.empty())
                    continue;
                QCOMPARE(out.size(), size_t(1));
                QCOMPARE(out[0].bytes, kAck);
                QCOMPARE(out[0].baud, 57600);
                // Acknowledged once the whole line is in, after the return delay.
                QCOMPARE(out[0].startUs, in + 7'000);
                ++acks;
                lineAcked = true;
            }
            if (!lineAcked)
                break;
        }
        QCOMPARE(acks, acked);
        QCOMPARE(model.linesAcked(), acked);
        // vanished turns true during the transfer only for the transfer row.
        QCOMPARE(model.vanished(), goneAt == "transfer");

        // The new program answers at 9600 once its boot time has passed.
        line.baud = 9600;
        // Straight after the transfer the new program is still booting, so nothing answers at
        // 9600.
        QVERIFY(line.answer(readVersion).isEmpty());
        // By now a unit set to vanish at boot is gone, whether or not its boot time has passed.
        QCOMPARE(model.vanished(), goneAt == "transfer" || goneAt == "boot");
        // 20 s, the boot time given above; after it a rebooted unit answers the version read.
        line.wait(20'000);
        const QByteArray reply = line.answer(readVersion);
        QCOMPARE(!reply.isEmpty(), rebooted);
        if (!rebooted)
            return;
        // The version sits at offset 12 of the answer, 6 characters long.
        QCOMPARE(reply.mid(12, 6), version);
        QCOMPARE(model.downloads(), 1);
        // The frame asking 11 reads the stored check sum, the one asking 12 the calculated sum, as
        // in the calculated check sum row.
        const QByteArray stored = line.answer("sR0921ccFF11000000e").mid(12, 6);
        // A unit set to vanish at the check sum is gone from the first check sum read on, so both
        // reads come back empty.
        QCOMPARE(model.vanished(), goneAt == "checksum");
        const QByteArray calculated = line.answer("sR0922ccFF12000000e").mid(12, 6);
        if (goneAt == "checksum") {
            QVERIFY(stored.isEmpty());
            QVERIFY(calculated.isEmpty());
            return;
        }
        QCOMPARE(calculated, model.calculatedChecksum());
        QVERIFY(calculated != "00AB12");
        // Stored and calculated agree unless badsum was given.
        QCOMPARE(stored == calculated, sumsEqual);
    }

    // "sZ" without an answer still restarts the unit; its bootloader listens after the reset time.
    void resetWithoutAnswer()
    {
        UnitModel model(config("noreset,resettime=200"));
        Line line{model};
        QVERIFY(line.answer("sZ0966ccFF99123456e").isEmpty());
        // Right after the reset the bootloader is not yet listening.
        QVERIFY(line.answer(bootFrame('v', "cccccc", "999999")).isEmpty());
        line.wait(200);
        // 200 ms on, matching resettime=200, the bootloader answers.
        QCOMPARE(line.answer(bootFrame('v', "cccccc", "999999")), QByteArray("#v100001U40100\x1e\r"));
    }

    // A unit switched on in its bootloader while the system keeps asking.
    void switchedOnLater()
    {
        UnitModel model(config("sys=1"));
        Line line{model};
        const QByteArray returnDelay = bootFrame('r', "cccccc", "000003");
        // Switched off, the unit answers nothing.
        model.switchOff();
        QVERIFY(line.answer(returnDelay).isEmpty());
        // Switched on with true it comes up in its bootloader and answers boot frames.
        model.switchOn(line.t, true);
        QCOMPARE(line.answer(returnDelay), QByteArray("#r100001000003I\r"));
        model.switchOff();
        // With false it comes up in its program: boot frames go unanswered, text frames are
        // answered.
        model.switchOn(line.t, false);
        QVERIFY(line.answer(returnDelay).isEmpty());
        QCOMPARE(line.answer("sR0926ccFF16000000e"), QByteArray("sS0827FF0116010000e"));
    }

    // The echo comes back byte for byte as the frame goes out; garbage follows each answer.
    void echoAndGarbage()
    {
        UnitModel model(config("echo,garbage=00ff"));
        const QByteArray frame = "sR0926ccFF16000000e";
        // hear() is called directly at 50 ms, the moment the 19-byte frame has fully arrived.
        const auto out = model.hear(frame, 9600, 50'000);
        QCOMPARE(out.size(), size_t(3));
        QCOMPARE(out[0].bytes, frame);
        // The echo starts when the frame started, one frame's wire time before it arrived.
        QCOMPARE(out[0].startUs, 50'000 - wireTimeUs(19, 9600));
        QCOMPARE(out[1].bytes, QByteArray("sS0827FF0116010000e"));
        QCOMPARE(out[2].bytes, QByteArray("\x00\xff", 2));
        // The garbage starts 2 ms after the 19-byte answer has gone out.
        QCOMPARE(out[2].startUs, out[1].startUs + wireTimeUs(19, 9600) + 2'000);
    }

    void unitSpec_data()
    {
        QTest::addColumn<QString>("spec");
        QTest::addColumn<bool>("valid");
        QTest::newRow("identity") << "sys=5,serial=123456,type=U4,version=0305,bootver=0100" << true;
        // Fault flags may stand without a value, and mute takes several fields separated by '/'.
        QTest::newRow("faults") << "noreset,noack=0,wrongtype=U5,badsum,echo,garbage,vanish=3,startboot,mute=11/12"
                                << true;
        // Flags also take 1 or 0, but no other value (last row).
        QTest::newRow("flag values") << "echo=1,silent=0" << true;
        QTest::newRow("vanish at a phase") << "vanish=reset,vanish=boot,vanish=checksum" << true;
        QTest::newRow("vanish at an unknown phase") << "vanish=later" << false;
        // 0 and 360 are rejected, while 1, 5, 7, 12 and 103 are accepted elsewhere.
        QTest::newRow("sys 0") << "sys=0" << false;
        QTest::newRow("sys 360") << "sys=360" << false;
        // A five-digit serial is rejected; the six-digit ones elsewhere are accepted.
        QTest::newRow("short serial") << "serial=12345" << false;
        QTest::newRow("type of one character") << "type=U" << false;
        QTest::newRow("unknown key") << "colour=red" << false;
        QTest::newRow("line not a number") << "noack=x" << false;
        QTest::newRow("garbage not hex") << "garbage=zz" << false;
        QTest::newRow("flag with a value") << "silent=maybe" << false;
    }
    void unitSpec()
    {
        QFETCH(QString, spec);
        QFETCH(bool, valid);
        UnitConfig c;
        QString error;
        QCOMPARE(parseUnitSpec(spec, c, &error), valid);
        // The error text is set exactly when parsing fails.
        QCOMPARE(error.isEmpty(), valid);
    }
};

// Builds a main with a QCoreApplication and no GUI; the .moc include serves the Q_OBJECT class
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestSimUnit)
#include "test_sim_unit.moc"
