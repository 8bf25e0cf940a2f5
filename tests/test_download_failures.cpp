// Every way a download run is refused or a unit fails, and what each leaves behind.
#include "test_download_fixture.h"

using namespace molvex;
using namespace molvex::test;

namespace {

// True when the lines occur in the log in this order (others may stand between).
bool inOrder(const QStringList &log, const QStringList &lines, QString *missing)
{
    // Each line is searched for only after the place where the previous one was found, so the
    // lines must appear in this order with gaps allowed. For example, a log of {a, x, b} matches
    // {a, b}, since a is at 0 and b is found at 2. It fails {b, a}, since b is at 2 and no a comes
    // after it. On a miss, *missing gets the missing line and the whole log, so missing must not
    // be null.
    qsizetype from = 0;
    for (const QString &line : lines) {
        const qsizetype at = log.indexOf(line, from);
        if (at < 0) {
            *missing = line + "  in  " + log.join(" | ");
            return false;
        }
        from = at + 1;
    }
    return true;
}

// Builds n copies of one line, used for the four failed version reads that follow each reset.
QStringList repeated(const QString &line, int n) { return QStringList(n, line); }

} // namespace

class TestDownloadFailures : public QObject {
    Q_OBJECT

private slots:
    // A run refused before any unit: what the person is told and what stays as it was.
    void refusedRuns_data()
    {
        // tweak says what to break before the start. An empty warning means no warning box is
        // expected. activity is the whole activity log expected.
        QTest::addColumn<int>("sendType");
        QTest::addColumn<QString>("tweak");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QStringList>("activity");
        QTest::newRow("no unit type") << int(SendType::BySysNr) << "notype" << "No unit type choosen" << QStringList{};
        QTest::newRow("no version") << int(SendType::BySysNr) << "nofile" << "No ver nr choosen" << QStringList{};
        // A file named with the type but no version digits is refused the same way as no file
        // chosen.
        QTest::newRow("blank version (U4.HEX)") << int(SendType::BySysNr) << "blankversion" << "No ver nr choosen" << QStringList{};
        // A bad set goes to the activity log and not to a warning box. "7-4" parses without error
        // but gives no number, and the start refuses it all the same.
        QTest::newRow("set with an empty item") << int(SendType::BySet) << "set:1,,2" << "" << QStringList{"Sett is wrong format"};
        QTest::newRow("set with no number") << int(SendType::BySet) << "set:7-4" << "" << QStringList{"Sett is wrong format"};
        QTest::newRow("set of zero") << int(SendType::BySet) << "set:0" << "" << QStringList{"Sett is wrong format"};
        // A shorter serial and a longer one are both refused.
        QTest::newRow("serial of five") << int(SendType::ByRestart) << "serial:12345" << "Serial nr is wrong format" << QStringList{};
        QTest::newRow("serial of seven") << int(SendType::ByRestart) << "serial:1234567" << "Serial nr is wrong format" << QStringList{};
    }
    void refusedRuns()
    {
        QFETCH(int, sendType);
        QFETCH(QString, tweak);
        QFETCH(QString, warning);
        QFETCH(QStringList, activity);
        DownloadFixture f;
        // A unit is always present, so each refusal comes from the tweak alone.
        f.addUnit("sys=1");
        f.sendType(SendType(sendType));
        if (tweak == "notype")
            f.request.typeName.clear();
        else if (tweak == "nofile")
            f.chooseFile({});
        else if (tweak == "blankversion") {
            // The firmware file is written first, then the type is chosen again, then the file is
            // chosen.
            DownloadFixture::writeFirmware("U4.HEX", kFirmware);
            f.types.chooseType(f.types.typeIndex());
            f.chooseFile("U4.HEX");
        } else if (tweak.startsWith("set:"))
            f.request.setText = tweak.mid(4);
        else if (tweak.startsWith("serial:"))
            f.request.serialField = tweak.mid(7);
        // runEnded must fire exactly once, even for a refused run.
        int ended = 0;
        connect(&f.dl, &Downloader::runEnded, this, [&] { ++ended; });
        // This snapshot lets the counters and elapsed text be checked as unchanged after the
        // refusal.
        const RunView viewBefore = f.dl.view();
        f.dl.start(f.request);
        // No clock is run between start() and this check, so the refusal and its runEnded happen
        // inside start().
        QCOMPARE(ended, 1);
        QVERIFY(!f.dl.isRunning());
        QCOMPARE(f.surface.warnings(), warning.isEmpty() ? QStringList{} : QStringList{warning});
        QCOMPARE(f.activity(), activity);
        QVERIFY(f.sent().isEmpty());
        QVERIFY(f.dl.outcome().refused);
        QVERIFY(!f.dl.outcome().allVerified);
        // The port is released at once, and the view is as it was before the start.
        QVERIFY(!f.bus.isOpen());
        QVERIFY(f.dl.view().pagesEnabled);
        QVERIFY(!f.dl.view().stopVisible);
        QVERIFY(f.dl.view().downloadEnabled);
        QCOMPARE(f.dl.view().lineCount, viewBefore.lineCount);
        QCOMPARE(f.dl.view().linesSent, viewBefore.linesSent);
        QCOMPARE(f.dl.view().elapsedText, viewBefore.elapsedText);
        // A Stop after it has nothing to stop and says nothing.
        f.dl.stop();
        QVERIFY(f.dl.view().pagesEnabled);
        QVERIFY(!f.dl.view().stopVisible);
        QCOMPARE(f.activity(), activity);
        QVERIFY(!f.finals().contains("Transfer stopped"));
        // A refused run writes no log file.
        QVERIFY(f.logFiles().isEmpty());
    }

    // A file that is no clean Intel HEX file is found before anything goes on the line:
    // the run is refused with the reason, unless the request says to send it anyway. A
    // line that the port cannot take is refused even then.
    void badFileSendsNothing_data()
    {
        QTest::addColumn<QByteArray>("content"); // written as it is; "<none>": no file
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("sent");
        // The answers are stored as ints to fit the data column.
        const int no = int(PresetAnswer::No), yes = int(PresetAnswer::Yes);
        // Both records check out. The first one's bytes 04+00+00+00+01+02+03+04 sum to 0x0E, and
        // the two's complement is F2. Later rows change the check sum to F3 or the length to 05 to
        // break it.
        const QByteArray good = ":0400000001020304F2\r\n:00000001FF\r\n";
        QTest::newRow("file gone") << QByteArray("<none>") << yes << "No such file or directory" << false;
        QTest::newRow("a directory of the file's name") << QByteArray("<dir>") << yes
                                                        << "is a directory, not a regular file" << false;
        QTest::newRow("empty file") << QByteArray() << yes << "the file is empty" << false;
        QTest::newRow("record check sum") << QByteArray(":0400000001020304F3\r\n:00000001FF\r\n") << no
                                          << "line 1: record check sum F3, expected F2" << false;
        QTest::newRow("length byte") << QByteArray(":0500000001020304F2\r\n:00000001FF\r\n") << no
                                     << "line 1: length byte 05" << false;
        QTest::newRow("text named like firmware") << QByteArray("Release notes\r\nversion 3.10\r\n") << no
                                                  << "line 1: 'R' where a record starts with ':'" << false;
        // The size is given explicitly so the embedded NUL stays in the array. The bytes are 21
        // for the first line and 14 for the second, 35 in all. The NUL is column 8 after the colon
        // and six zeros.
        QTest::newRow("NUL in a line") << QByteArray(":0400000001020304F2\r\n:000000\x00" "01FF\r\n", 35) << no
                                       << "line 2: byte 00 at column 8 is no hex digit" << false;
        QTest::newRow("UTF-16 without a byte-order mark")
            << QByteArray::fromHex("3a00300034000d000a00") << no
            << "line 1: byte 00 at column 2 is no hex digit" << false;
        QTest::newRow("random bytes") << QByteArray("\x8f\x12\xe4\xff\x01\x9a", 6) << no
                                      << "line 1: byte 8F where a record starts with ':'" << false;
        QTest::newRow("no end record") << QByteArray(":0400000001020304F2\r\n") << no
                                       << "the end record :00000001FF is missing" << false;
        QTest::newRow("a record after the end record") << good + ":0400000001020304F2\r\n" << no
                                                       << "line 3: a record after the end record of line 2" << false;
        QTest::newRow("bad file, sent anyway") << QByteArray(":0400000001020304F3\r\n:00000001FF\r\n") << yes
                                               << "line 1: record check sum F3, expected F2" << true;
        // A colon and 4100 zeros make 4101 characters, and this is refused even with a Yes.
        QTest::newRow("line longer than the output buffer, even when asked to send")
            << QByteArray(":") + QByteArray(4100, '0') + "\r\n:00000001FF\r\n" << yes
            << "line 1: 4101 characters, more than the port's output buffer takes (4095)" << false;
    }
    void badFileSendsNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, answer);
        QFETCH(QString, reason);
        QFETCH(bool, sent);
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,after=0310");
        // Any file left over is removed, so each row starts from its own content only. "<dir>"
        // puts a directory where the file should be.
        QFile::remove("U40310.HEX");
        if (content == "<dir>") {
            QVERIFY(QDir().mkdir("U40310.HEX"));
        } else if (content != "<none>") {
            QFile file("U40310.HEX");
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        f.request.uncheckedFileAnswer = PresetAnswer(answer);
        QVERIFY(f.run());
        const QString shown = f.activity().join('\n');
        // The reason is accepted either with or without the file name in front of it.
        QVERIFY2(shown.contains("U40310.HEX: " + reason) || shown.contains(reason), qPrintable(shown));
        QVERIFY(f.surface.questions().isEmpty());
        if (sent) {
            QVERIFY(f.finals().contains("File transfered OK"));
        } else {
            // On failure, the first frame sent is printed to show what got out.
            QVERIFY2(f.sent().isEmpty(), qPrintable(describeBytes(f.sent().value(0))));
            QVERIFY(f.activity().contains("Error while Loading file"));
            QVERIFY(f.dl.outcome().refused);
            QVERIFY(!f.dl.outcome().allVerified);
        }
    }

    // The window leaves the decision to the person: Cancel refuses, Yes sends.
    void badFileAsksThePerson_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("cancel") << false;
        QTest::newRow("yes") << true;
    }
    void badFileAsksThePerson()
    {
        QFETCH(bool, yes);
        // The fixture is built with a file whose first record has a wrong check sum. No answer is
        // preset, so the surface is asked once and queueAnswer supplies the reply.
        DownloadFixture f({":0400000001020304F3", ":00000001FF"});
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,after=0310");
        f.surface.queueAnswer(yes);
        QVERIFY(f.run());
        QCOMPARE(f.surface.questions().size(), 1);
        QVERIFY(f.surface.questions().first().contains("line 1: record check sum F3, expected F2"));
        QCOMPARE(f.sent().isEmpty(), !yes);
        QCOMPARE(f.finals().contains("File transfered OK"), yes);
    }

    // The adapter goes away in each phase of a run: the run ends at once as a failed run,
    // says which port went and why in both logs and one box, and writes its log file.
    void portLostInEachPhase_data()
    {
        QTest::addColumn<int>("sendType");
        QTest::addColumn<QString>("whenLogged"); // the port goes when this line is logged
        // What the record keeps of the first unit: what was found before the loss.
        QTest::addColumn<QString>("versionBefore");
        QTest::addColumn<QString>("versionAfter");
        QTest::addColumn<QString>("verdict");
        // The set rows below reach their phases only after unit 01 has been handled.
        const QString failed = kVerdictFailed;
        QTest::newRow("program version read")
            << int(SendType::BySysNr) << "Start download sysnr 01" << "" << "" << failed;
        QTest::newRow("restart into the bootloader")
            << int(SendType::BySysNr) << "Get version  no" << "U40305" << "" << failed;
        QTest::newRow("bootloader preparation")
            << int(SendType::BySysNr) << "Set return delay to  3" << "U40305" << "" << failed;
        QTest::newRow("transfer") << int(SendType::BySysNr) << "Downloading file to unit" << "U40305" << "" << failed;
        QTest::newRow("boot wait") << int(SendType::BySysNr) << "Wait for unit to boot up" << "U40305" << "" << failed;
        QTest::newRow("check sums")
            << int(SendType::BySysNr) << "Version no is: U40310" << "U40305" << "U40310" << failed;
        QTest::newRow("a set's hand-over")
            << int(SendType::BySet) << "File transfered OK sysnr 01" << "U40305" << "" << failed;
        // The sweep loses the port while asking unit 02. Unit 01 was already read as U40310, so
        // its record stays verified, while the run as a whole is not.
        QTest::newRow("a set's version sweep")
            << int(SendType::BySet) << "Get Vernr for Unitnr.02" << "U40305" << "U40310" << kVerdictVerified;
    }
    void portLostInEachPhase()
    {
        QFETCH(int, sendType);
        QFETCH(QString, whenLogged);
        QFETCH(QString, versionBefore);
        QFETCH(QString, versionAfter);
        QFETCH(QString, verdict);
        DownloadFixture f;
        f.sendType(SendType(sendType));
        // setText only matters for the BySet rows. Two units let a set reach its hand-over to unit
        // 02.
        f.request.setText = "1,2";
        f.addUnit("sys=1,after=0310");
        f.addUnit("sys=2,after=0310");
        qint64 unpluggedAt = -1;
        // The guard on unpluggedAt unplugs only once. at(0, ...) puts the loss into a later event
        // instead of inside the logging call.
        f.surface.onLogLine = [&](const QString &line) {
            if (line == whenLogged && unpluggedAt < 0) {
                // Reported through the event loop, as the serial port does.
                f.at(0, [&] {
                    unpluggedAt = f.clock.monoMs();
                    f.bus.unplug("the device was removed");
                });
            }
        };
        QVERIFY(f.run());
        QVERIFY(unpluggedAt >= 0);
        const QString lost = "Port 1 was lost: the device was removed";
        QVERIFY2(f.activity().contains(lost), qPrintable(f.activity().join('\n')));
        // The run ends with "File transfer finished" directly after the loss, and the loss is
        // logged only once.
        QCOMPARE(f.activity().last(), QString("File transfer finished"));
        QCOMPARE(f.activity().count(lost), 1);
        QVERIFY(f.finals().contains(lost));
        QCOMPARE(f.surface.errors(), QStringList{lost});
        QCOMPARE(f.logFiles().size(), 1);
        QVERIFY(f.fileContent("log/" + f.logFiles().first()).contains(lost.toLatin1()));
        QVERIFY(f.dl.outcome().portLost);
        QVERIFY(!f.dl.outcome().allVerified);
        QVERIFY(!f.dl.outcome().units.isEmpty());
        const UnitRun &first = f.dl.outcome().units.first();
        QCOMPARE(first.versionBefore, versionBefore);
        QCOMPARE(first.versionAfter, versionAfter);
        QCOMPARE(first.verdict, verdict);
        // On the fixture's clock, the run must end less than 500 ms after the unplug.
        QVERIFY2(f.clock.monoMs() - unpluggedAt < 500, qPrintable(QString::number(f.clock.monoMs() - unpluggedAt)));
        // Nothing after the loss but the end of the run.
        const qsizetype at = f.activity().indexOf(lost);
        QCOMPARE(f.activity().mid(at), (QStringList{lost, "File transfer finished"}));
    }

    void portThatCannotBeOpened()
    {
        DownloadFixture f;
        // The com text "3" appears in the error. Because the port never opens, no line reaches
        // either log.
        f.ports.setComText("3");
        f.bus.setOpenFails(true);
        int ended = 0;
        connect(&f.dl, &Downloader::runEnded, this, [&] { ++ended; });
        f.dl.start(f.request);
        QCOMPARE(f.surface.errors(), QStringList{"Com nr 3 is open .Stopp other programs that use this port"});
        QCOMPARE(ended, 1);
        QVERIFY(f.dl.outcome().refused);
        QVERIFY(f.dl.view().pagesEnabled);
        QVERIFY(f.activity().isEmpty());
        QVERIFY(f.finals().isEmpty());
    }

    // A unit that fails in its sequence: the lines it leaves and the frames it never gets.
    void unitFails_data()
    {
        // neverSent is a frame whose absence shows the unit's sequence stopped before that step.
        QTest::addColumn<int>("sendType");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("tweak");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("neverSent");
        const QString cgv = "Could not get version number";
        // One unanswered version read, then three rounds of a reset followed by four failed reads,
        // and then the run gives up. The 'r' boot frame never goes out.
        QTest::newRow("nobody answers")
            << int(SendType::BySysNr) << "sys=1,silent" << ""
            << (QStringList{"Start download sysnr 01", cgv} + QStringList{"reset unit"} + repeated(cgv, 4) +
                QStringList{"reset unit"} + repeated(cgv, 4) + QStringList{"reset unit"} + repeated(cgv, 4) +
                QStringList{"Could not reset unit", "File transfer finished"})
            << bootFrame('r', "-00001", "000003");
        // In a set the unit's failure takes fewer lines, and the run goes on to the boot wait and
        // a version sweep.
        QTest::newRow("nobody answers, in a set")
            << int(SendType::BySet) << "sys=1,silent" << "set:1"
            << QStringList{"Could not reset unit 01", "Wait for unit to boot up", "Get Vernr for Unitnr.01",
                           "Unable to get Versjon nr for Unitnr01", "File transfer finished"}
            << bootFrame('r', "-00001", "000003");
        QTest::newRow("bootloader of another type")
            << int(SendType::BySysNr) << "sys=1,wrongtype=U5" << ""
            << QStringList{"Set return delay to  3", "Get program version  no", "Bootloader ver. nr. is: U50100",
                           "Unit is is of different type", "Downloading to unit stopped", "File transfer finished"}
            << bootFrame('b', "-00001", "057600");
        // Found in its bootloader after an unanswered reset, the version check judges it first.
        QTest::newRow("bootloader of another type, found after the reset")
            << int(SendType::BySysNr) << "sys=1,noreset,wrongtype=U5" << ""
            << QStringList{"reset unit", "Bootloader Ver. nr. is: U50100", "Get version  no",
                           "Download version for Unit and File is unequal ", "File transfer finished"}
            << bootFrame('r', "-00001", "000003");
        QTest::newRow("program of another type")
            << int(SendType::BySysNr) << "sys=1,type=U5,version=0101" << ""
            << QStringList{"Version no is: U50101", "Download version for Unit and File is unequal ",
                           "File transfer finished"}
            << resetFrame("01");
        QTest::newRow("speed the unit cannot use")
            << int(SendType::BySysNr) << "sys=1" << "baud:12345"
            << QStringList{"Get program version  no", "Could not change baud", "File transfer finished"}
            << bootFrame('d', "-00001", "000000");
        QTest::newRow("bootloader not yet listening")
            << int(SendType::BySysNr) << "sys=1,resettime=10000" << ""
            << QStringList{"Get version  no", "Could not set retur delay", "File transfer finished"}
            << bootFrame('v', "-00001", "999999");
        QTest::newRow("bootloader version never given")
            << int(SendType::BySysNr) << "sys=1,bootver=999999" << ""
            << QStringList{"Set return delay to  3", cgv, "File transfer finished"}
            << bootFrame('b', "-00001", "057600");
    }
    void unitFails()
    {
        QFETCH(int, sendType);
        QFETCH(QString, unit);
        QFETCH(QString, tweak);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, neverSent);
        DownloadFixture f;
        f.sendType(SendType(sendType));
        // Every row runs with automatic reset on.
        f.request.autoReset = true;
        f.addUnit(unit);
        if (tweak.startsWith("set:"))
            f.request.setText = tweak.mid(4);
        else if (tweak.startsWith("baud:"))
            f.request.baud = tweak.mid(5);
        QVERIFY(f.run());
        QString missing;
        QVERIFY2(inOrder(f.activity(), lines, &missing), qPrintable(missing));
        // Each row needs at least one failed unit, no successful transfer, a closed port and
        // exactly one log file.
        QCOMPARE(f.countSent(neverSent), 0);
        QVERIFY(f.activity().filter("File transfered OK").isEmpty());
        QVERIFY(!f.dl.outcome().allVerified);
        QVERIFY(f.dl.outcome().unitsFailed >= 1);
        QVERIFY(!f.bus.isOpen());
        QCOMPARE(f.logFiles().size(), 1);
    }

    // Unanswered reset rounds cost three rounds of four asks with the repeat delay between;
    // every request is four attempts on the line.
    void resetRoundsAreBounded()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,silent");
        QVERIFY(f.run());
        // One version request costs 4 attempts.
        QCOMPARE(f.countSent(versionRead("01")), 1 * 4);
        // 3 reset rounds of 4 attempts each make 12 frames.
        QCOMPARE(f.countSent(resetFrame("01")), 3 * 4);
        // 3 rounds of 4 asks, each ask 4 attempts, make 48 frames.
        QCOMPARE(f.countSent(bootFrame('v', "-00001", "999999")), 3 * 4 * 4);
    }

    // A line that is never acknowledged: repeated at each passed deadline, then given up.
    void lineNeverAcknowledged_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("sends");
        QTest::newRow("first line: only the timer sends it") << 0 << 8;
        QTest::newRow("later line: the acknowledgement, then the timer") << 1 << 9;
    }
    void lineNeverAcknowledged()
    {
        QFETCH(int, line);
        QFETCH(int, sends);
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit(QString("sys=1,noack=%1").arg(line));
        QVERIFY(f.run());
        // The frame of the line that is never acknowledged, as it goes on the line.
        const QByteArray frame = cr(kFirmware[line]);
        const QList<double> at = f.sentAt(frame);
        QCOMPARE(at.size(), sends);
        // Each repeat waits for the line's deadline: 100 ms + 20 characters at 57600 (3 ms),
        // counted from the send, or (for the send of the acknowledgement) from just before
        // its send delay of 3 ms.
        for (int k = 1; k < at.size(); ++k)
            QVERIFY2(at[k] - at[k - 1] >= 100 && at[k] - at[k - 1] < 110, qPrintable(QString::number(at[k] - at[k - 1])));
        QCOMPARE(f.finals(), (QStringList{"Download started", "Start download sysnr 01", "File transfer failed",
                                          "File transfer finished", "Sys nr 01: File transfer failed"}));
        // The line after it never goes out, and the unit is not waited on to boot.
        QCOMPARE(f.countSent(cr(kFirmware[line + 1])), 0);
        QVERIFY(!f.activity().contains("Wait for unit to boot up"));
        QVERIFY(!f.dl.outcome().allVerified);
    }

    // In a set a failed transfer ends the transfers and goes to the sweep of the units after it.
    void lineNeverAcknowledgedInASet()
    {
        DownloadFixture f;
        f.sendType(SendType::BySet);
        f.request.setText = "1,2,3";
        f.addUnit("sys=1,after=0310");
        f.addUnit("sys=2,noack=0");
        f.addUnit("sys=3");
        QVERIFY(f.run());
        // The transfers stop at unit 02: unit 01 got one download and unit 03 none, and no 'd'
        // boot frame went to 03.
        QCOMPARE(f.bus.unit(0).downloads(), 1);
        QCOMPARE(f.bus.unit(2).downloads(), 0);
        QCOMPARE(f.countSent(bootFrame('d', "-00003", "000000")), 0);
        QString missing;
        QVERIFY2(inOrder(f.finals(), {"File transfered OK sysnr 01", "Start download sysnr 02", "File transfer failed",
                                      "Get Vernr for Unitnr.03", "Version nr is: U40305", "File transfer finished"},
                         &missing),
                 qPrintable(missing));
        // The sweep covers only the units after the failed one, so unit 01 is never asked.
        QVERIFY(!f.finals().contains("Get Vernr for Unitnr.01"));
        QVERIFY(!f.dl.outcome().allVerified);
    }

    void unitGoneMidTransfer()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,vanish=2");
        QVERIFY(f.run());
        QCOMPARE(f.countSent(cr(kFirmware[2])), 9);
        QVERIFY(f.finals().contains("File transfer failed"));
    }

    // After the transfer: the new program answers late, never, or with bad check sums.
    void afterTheTransfer_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("unitVerdict"); // the unit's line at the end of the final log
        // Frames on the line: an unanswered request is four attempts.
        QTest::addColumn<int>("versionReads");
        QTest::addColumn<int>("storedReads");
        QTest::addColumn<int>("calculatedReads");
        // A versionReads of -1 leaves that count unchecked, because the retries depend on the
        // timing. For the rows that check it, 2 is the count expected.
        QTest::newRow("boots after 20 s") << "sys=1,after=0310,boottime=20000" << "File transfered OK"
                                          << "Sys nr 01: File transfered OK" << -1 << 1 << 1;
        QTest::newRow("never boots") << "sys=1,boottime=100000" << "File transfer failed"
                                     << "Sys nr 01: File transfer failed" << -1 << 0 << 0;
        QTest::newRow("check sums differ")
            << "sys=1,badsum" << "File transfer failed" << "Sys nr 01: File transfer failed" << 2 << 1 << 1;
        // A stored check sum never given costs 4 requests of 4 attempts. A calculated one never
        // given costs 7 requests of 4 attempts.
        QTest::newRow("stored check sum never given") << "sys=1,mute=11" << "Unable to get chksum. Try get it manually"
                                                      << "Sys nr 01: not answering" << 2 << 4 * 4 << 0;
        QTest::newRow("calculated check sum never given")
            << "sys=1,mute=12" << "Unable to get chksum. Try get it manually" << "Sys nr 01: not answering" << 2 << 1
            << 7 * 4;
    }
    void afterTheTransfer()
    {
        QFETCH(QString, unit);
        QFETCH(QString, verdict);
        QFETCH(QString, unitVerdict);
        QFETCH(int, versionReads);
        QFETCH(int, storedReads);
        QFETCH(int, calculatedReads);
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit(unit);
        QVERIFY(f.run());
        QCOMPARE(f.finals(), (QStringList{"Download started", "Start download sysnr 01", verdict, "File transfer finished",
                                          unitVerdict}));
        if (versionReads >= 0)
            QCOMPARE(f.countSent(versionRead("01")), versionReads);
        QCOMPARE(f.countSent(storedRead("01")), storedReads);
        QCOMPARE(f.countSent(calculatedRead("01")), calculatedReads);
        // Only the "File transfered OK" verdict counts as all verified.
        QCOMPARE(f.dl.outcome().allVerified, verdict == "File transfered OK");
        const double lastAck = f.lastAckMs();
        const QList<double> reads = f.sentAt(versionRead("01"));
        // Every row needs a version read after the last acknowledgement, and the first one comes
        // more than 15 s later.
        const double firstAfter = *std::find_if(reads.begin(), reads.end(), [&](double t) { return t > lastAck; });
        QVERIFY2(firstAfter - lastAck > 15000, qPrintable(QString::number(firstAfter - lastAck)));
        if (verdict == "File transfer failed" && storedReads == 0) {
            // Tried again and again from 15 s on, given up at 40 s.
            QVERIFY(reads.size() > 20);
            QVERIFY(reads.last() - lastAck < 40000);
            // Giving up clears the boot-up indicator.
            QVERIFY(!f.dl.view().bootUpVisible);
        }
        if (calculatedReads > 4) {
            // One request a second at the most.
            const QList<double> calc = f.sentAt(calculatedRead("01"));
            // Attempt k and attempt k-4 start successive requests of four, and these must be at
            // least about a second apart.
            for (int k = 4; k < calc.size(); k += 4)
                QVERIFY2(calc[k] - calc[k - 4] >= 990, qPrintable(QString::number(calc[k] - calc[k - 4])));
        }
    }

    // A full output buffer holds a line back; it goes out when its deadline passes.
    void outputBufferFull()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        // The unit's acknowledged-line count decides when the buffer is blocked.
        auto &unit = f.addUnit("sys=1,after=0310");
        bool blocked = false;
        connect(&f.bus, &Port::dataAvailable, this, [&] {
            if (!blocked && unit.linesAcked() == 1) {
                blocked = true;
                // After the first acknowledgement the output buffer has no room. At 50 ms the
                // block is lifted.
                f.bus.setOutFree(0);
                f.at(50, [&] { f.bus.setOutFree(-1); });
            }
        });
        QVERIFY(f.run());
        QVERIFY(blocked);
        // The held line goes out once and is not repeated.
        QCOMPARE(f.countSent(cr(kFirmware[1])), 1);
        QVERIFY(f.finals().contains("File transfered OK"));
    }

    // "A unexpected failure." inside the transfer: shown once, the run given up.
    void linkFailureEndsTheRun()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        auto &unit = f.addUnit("sys=1,after=0310");
        connect(&f.bus, &Port::dataAvailable, this, [&] {
            // From the second acknowledgement on, every put on the port fails.
            if (unit.linesAcked() == 2)
                f.bus.setPutFails(true);
        });
        QVERIFY(f.run());
        // Another 60 s passes so that any later box or log would show up; only one error may
        // appear.
        f.clock.runFor(60'000);
        QCOMPARE(f.surface.errors(), QStringList{"A unexpected failure."});
        QVERIFY(f.dl.outcome().abandoned);
        QVERIFY(!f.dl.outcome().allVerified);
        QVERIFY(!f.bus.isOpen());
        QVERIFY(f.dl.view().downloadEnabled);
        QVERIFY(f.dl.view().pagesEnabled);
        // Unlike a lost port, the abandoned run writes no log file. It ends idle with the controls
        // enabled again.
        QVERIFY(f.logFiles().isEmpty());
        QCOMPARE(f.dl.step(), RunStep::Idle);
    }

    void linkFailureInTheSequence()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1");
        // Puts fail from the start, so the failure hits the unit sequence before any transfer, and
        // the run is abandoned the same way.
        f.bus.setPutFails(true);
        QVERIFY(f.run());
        QCOMPARE(f.surface.errors(), QStringList{"A unexpected failure."});
        QVERIFY(f.dl.outcome().abandoned);
        QVERIFY(!f.bus.isOpen());
    }
};

// The test runs under a core application with no GUI.
QTEST_GUILESS_MAIN(TestDownloadFailures)
#include "test_download_failures.moc"
