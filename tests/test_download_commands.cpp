// The download's bootloader and text commands: the bytes on the line and what the
// replies leave behind. Expected frames are built here from the field values.
#include "unit/unitcommands.h"
#include "linkfixture.h"

#include <QTest>

using namespace molvex;
using test::bootFrame;
using test::textFrame;

namespace {

// A bootloader reply as a unit sends it.
QByteArray bootReply(char letter, const QByteArray &data)
{
    // Every reply built here carries the same six-character serial field, so only the command
    // letter and the six data characters differ from one reply to the next.
    return bootFrame(letter, "100001", data);
}

} // namespace

// Each test builds its own LinkFixture and opens it at 9600 baud before any command, then checks
// the frames the fake bus recorded and what UnitCommands kept from the replies.
class TestUnitCommands : public QObject {
    Q_OBJECT

private slots:
    // The rows show how the frame fields are formed: when useSerial is false, the serial becomes
    // "cccccc" (any unit). The argument is left-padded with zeros to six digits ("03" gives
    // "000003"). An empty argument gives "999999" for #v and "000000" for #d.
    void bootFrames_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<bool>("useSerial");
        QTest::addColumn<QByteArray>("arg");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("#v by system number") << "v" << QByteArray("-00012") << true << QByteArray()
                                             << bootFrame('v', "-00012", "999999");
        QTest::newRow("#v any unit") << "v" << QByteArray("-00012") << false << QByteArray()
                                     << bootFrame('v', "cccccc", "999999");
        // Rows spelled out in full pin the check byte itself. For example, "#vcccccc999999\xE2\r"
        // is 1 + 1 + 6 + 6 + 1 + 1 = 16 bytes: '#', letter, serial, data, check byte, carriage
        // return.
        QTest::newRow("#v any unit, check 226") << "v" << QByteArray("cccccc") << true << QByteArray()
                                                << QByteArray("#vcccccc999999\xE2\r");
        QTest::newRow("#r delay 3") << "r" << QByteArray("-00012") << true << QByteArray("03")
                                    << bootFrame('r', "-00012", "000003");
        // The serial passes through unchanged even with letters in it; only the argument is
        // padded.
        QTest::newRow("#r delay 10") << "r" << QByteArray("-000A3") << true << QByteArray("10")
                                     << bootFrame('r', "-000A3", "000010");
        // With useSerial false, the serial "123456" is replaced, so the frame matches the any-unit
        // form whatever serial is given.
        QTest::newRow("#r any unit, check 25") << "r" << QByteArray("123456") << false << QByteArray("03")
                                               << QByteArray("#rcccccc000003\x19\r");
        QTest::newRow("#b 57600") << "b" << QByteArray("-00012") << true << QByteArray("057600")
                                  << bootFrame('b', "-00012", "057600");
        QTest::newRow("#b 230400") << "b" << QByteArray("cccccc") << true << QByteArray("230400")
                                   << bootFrame('b', "cccccc", "230400");
        QTest::newRow("#d") << "d" << QByteArray("-00005") << true << QByteArray()
                            << bootFrame('d', "-00005", "000000");
        QTest::newRow("#d any unit, check 42") << "d" << QByteArray("-00005") << false << QByteArray()
                                               << QByteArray("#dcccccc000000\x2A\r");
        // A serial longer than six characters keeps its first six, which keeps the frame at 16
        // bytes.
        QTest::newRow("long serial cut") << "d" << QByteArray("12345678") << true << QByteArray()
                                         << bootFrame('d', "123456", "000000");
    }
    // Nobody answers: four attempts of the same 16 bytes, status 2.
    void bootFrames()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, serial);
        QFETCH(bool, useSerial);
        QFETCH(QByteArray, arg);
        QFETCH(QByteArray, expected);
        test::LinkFixture f;
        UnitCommands commands(f.link);
        f.openAt(9600);
        // Starting from Answered means a command letter that no case matches leaves the status
        // unchanged and fails the NoAnswer check below.
        SendStatus status = SendStatus::Answered;
        switch (command.at(0).toLatin1()) {
        case 'v': status = commands.getBootVersion(serial, useSerial); break;
        case 'r': status = commands.setReturnDelay(serial, arg, useSerial); break;
        case 'b': status = commands.setUnitBaud(serial, arg, useSerial); break;
        case 'd': status = commands.initiateDownload(serial, useSerial); break;
        }
        QCOMPARE(status, SendStatus::NoAnswer);
        // Guards the table itself: a row whose expected frame is not 16 bytes would otherwise fail
        // only on the frame comparison.
        QCOMPARE(expected.size(), 16);
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>(4, expected));
    }

    void textFrames_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QByteArray>("sysNr");
        QTest::addColumn<QByteArray>("expected");
        // Rows named with a sum give the whole frame literally. The others build it with textFrame
        // from the command and system-number fields.
        QTest::newRow("reset 07") << "Z" << QByteArray("07") << textFrame("sZ1234" "07FF99123456e");
        QTest::newRow("reset any, sum 0966") << "Z" << QByteArray("cc") << QByteArray("sZ0966ccFF99123456e");
        QTest::newRow("version any, sum 0927") << "17" << QByteArray("cc") << QByteArray("sR0927ccFF17000000e");
        QTest::newRow("version A3") << "17" << QByteArray("A3") << textFrame("sR1234A3FF17000000e");
        QTest::newRow("stored any, sum 0921") << "11" << QByteArray("cc") << QByteArray("sR0921ccFF11000000e");
        QTest::newRow("calculated 05") << "12" << QByteArray("05") << textFrame("sR123405FF12000000e");
        // The check-sum reads insert the number as given (the identity page passes what was typed).
        QTest::newRow("stored, one character") << "11" << QByteArray("5") << textFrame("sR12345FF11000000e");
        QTest::newRow("calculated, three characters") << "12" << QByteArray("123") << textFrame("sR1234123FF12000000e");
    }
    void textFrames()
    {
        QFETCH(QString, command);
        QFETCH(QByteArray, sysNr);
        QFETCH(QByteArray, expected);
        test::LinkFixture f;
        UnitCommands commands(f.link);
        f.openAt(9600);
        // Replies for the two check-sum reads arrive before any ask. The empty results checked
        // below show that an answer already received does not satisfy a later read.
        f.receiveEarlier(test::LinkFixture::replyFrame("11", "oldold"));
        f.receiveEarlier(test::LinkFixture::replyFrame("12", "oldold"));
        if (command == "Z") {
            const qint64 start = f.clock.monoMs();
            QCOMPARE(commands.resetUnit(sysNr), SendStatus::NoAnswer);
            // Measured on the fixture's clock, so the 1000 ms bound holds however fast the test
            // runs.
            QVERIFY2(f.clock.monoMs() - start < 1000, "an unanswered reset does not wait its 3000 ms");
        } else if (command == "17") {
            QCOMPARE(commands.readUnitVersion(sysNr), SendStatus::NoAnswer);
            // A failed version read must still clear the busy flag, just as an answered one does.
            QVERIFY(!commands.versionReadBusy());
        } else if (command == "11") {
            QVERIFY(!commands.readStoredChecksum(sysNr));
            QCOMPARE(commands.storedChecksum(), QByteArray());
        } else {
            QVERIFY(!commands.readCalculatedChecksum(sysNr));
            QCOMPARE(commands.calculatedChecksum(), QByteArray());
        }
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>(4, expected));
    }

    // The unit's own "v" answer completes the ask; the request's "999999" coming back does not.
    void bootVersionReplies()
    {
        test::LinkFixture f;
        UnitCommands commands(f.link);
        f.openAt(9600);
        // Replies are scheduled on the fixture's microsecond clock: the echo at 20 ms, then the
        // unit's own answer at 60 ms. The ask must skip the first and accept the second within one
        // send.
        const qint64 t0 = f.clock.monoUs();
        f.bus.injectReceived(bootReply('v', "999999"), t0 + 20'000);
        f.bus.injectReceived(bootReply('v', "U40305"), t0 + 60'000);
        QCOMPARE(commands.getBootVersion("-00012", true), SendStatus::Answered);
        QCOMPARE(f.link.lastReply(), QByteArray("U40305"));
        // One frame sent proves the answer at 60 ms arrived before the first attempt timed out.
        QCOMPARE(f.bus.sentFrames().size(), 1);

        // Only the echo: the ask goes out four times and fails.
        test::LinkFixture g;
        UnitCommands gCommands(g.link);
        g.openAt(9600);
        // Only the echo arrives, so every attempt waits out its time and the frame is sent four
        // times, the same retry count as in bootFrames.
        g.bus.injectReceived(bootReply('v', "999999"), g.clock.monoUs() + 20'000);
        QCOMPARE(gCommands.getBootVersion("-00012", true), SendStatus::NoAnswer);
        QCOMPARE(g.bus.sentFrames().size(), 4);
    }

    void ackAnswersAnyCommand()
    {
        test::LinkFixture f;
        UnitCommands commands(f.link);
        f.openAt(9600);
        // A stale version reply is left waiting, so the empty lastReply below shows that the ACK
        // byte (6) ends the exchange without taking up any earlier data.
        f.receiveEarlier(test::LinkFixture::replyFrame("17", "stale!"));
        f.bus.injectReceived(QByteArray(1, char(6)), f.clock.monoUs() + 30'000);
        QCOMPARE(commands.getBootVersion("cccccc", false), SendStatus::Answered);
        QCOMPARE(f.link.lastReply(), QByteArray());
        QCOMPARE(f.bus.sentFrames().size(), 1);
    }

    void answeredResetWaits3000ms()
    {
        test::LinkFixture f;
        UnitCommands commands(f.link);
        // The fake unit answers system number 7, addressed as "07". After the reset it is advanced
        // to the fixture's current time so the bootloader state can be read.
        f.addUnit("sys=7");
        f.openAt(9600);
        const qint64 start = f.clock.monoMs();
        QCOMPARE(commands.resetUnit("07"), SendStatus::Answered);
        QVERIFY(f.clock.monoMs() - start > 3000);
        // An answered reset is sent once, not retried, and the call returns only after more than
        // 3000 ms on the fixture's clock.
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>{textFrame("sZ123407FF99123456e")});
        f.bus.unit(0).advanceTo(f.clock.monoUs());
        QVERIFY(f.bus.unit(0).inBootloader());
    }

    void answeredReads()
    {
        test::LinkFixture f;
        UnitCommands commands(f.link);
        f.addUnit("sys=5,type=U4,version=0310,stored=1A2B3C,calc=1A2B3D");
        f.openAt(9600);
        bool busyDuringExchange = false;
        // The busy flag is sampled whenever the bus reports data, which shows it is set while the
        // version exchange runs and not only before or after it.
        connect(&f.bus, &Port::dataAvailable, this, [&] { busyDuringExchange = commands.versionReadBusy(); });
        QCOMPARE(commands.readUnitVersion("05"), SendStatus::Answered);
        QCOMPARE(f.link.lastReply(), QByteArray("U40310"));
        QVERIFY(busyDuringExchange);
        QVERIFY(!commands.versionReadBusy());
        QVERIFY(commands.readStoredChecksum("05"));
        QCOMPARE(commands.storedChecksum(), QByteArray("1A2B3C"));
        QVERIFY(commands.readCalculatedChecksum("05"));
        QCOMPARE(commands.calculatedChecksum(), QByteArray("1A2B3D"));
        // The stored and calculated sums differ in their last character, so the comparison fails
        // even though both reads were answered.
        QVERIFY(!commands.checksumsMatch());
    }

    void checksumsMatch_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("calculated");
        QTest::addColumn<bool>("match");
        QTest::newRow("equal") << QByteArray("1A2B3C") << QByteArray("1A2B3C") << true;
        QTest::newRow("case matters") << QByteArray("1A2B3C") << QByteArray("1a2b3c") << false;
        QTest::newRow("differ") << QByteArray("00AB12") << QByteArray("00AB13") << false;
        // Neither reply is injected for an empty value, so these rows cover sums that were never
        // read. Blank sums of six spaces also count as no match.
        QTest::newRow("both empty") << QByteArray() << QByteArray() << false;
        QTest::newRow("both blank") << QByteArray("      ") << QByteArray("      ") << false;
        QTest::newRow("one empty") << QByteArray("00AB12") << QByteArray() << false;
    }
    void checksumsMatch()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, calculated);
        QFETCH(bool, match);
        test::LinkFixture f;
        UnitCommands commands(f.link);
        f.openAt(9600);
        if (!stored.isEmpty())
            f.receiveEarlier(test::LinkFixture::replyFrame("11", stored));
        if (!calculated.isEmpty())
            f.receiveEarlier(test::LinkFixture::replyFrame("12", calculated));
        // Only replies received earlier are available here, and no read is sent, so checksumsMatch
        // judges the values those replies left behind.
        QCOMPARE(commands.checksumsMatch(), match);
    }
};

QTEST_GUILESS_MAIN(TestUnitCommands)
#include "test_download_commands.moc"
