// Whole download runs on the simulated bus in virtual time: the good path of every send
// type, the version question, "Stop Sending" at each stage, and the download log file.
#include "download/runverdict.h"
#include "test_download_fixture.h"

using namespace molvex;
using namespace molvex::test;

namespace {

QString out(const QByteArray &bytes) { return ">> " + describeBytes(bytes); }
QString in(const QByteArray &bytes) { return "<< " + describeBytes(bytes); }
QByteArray unitText(const QByteArray &code, const QByteArray &field, const QByteArray &value)
{
    return textFrame("sS1234FF" + code + field + value + "e");
}

} // namespace

namespace {
// Where "Stop Sending" falls in a run.
enum StopMoment { ResetRounds, Transfer, BootWait, SetBootWait };
} // namespace

class TestDownloadRun : public QObject {
    Q_OBJECT

private slots:
    // "RS 485 sys nr." with a unit that answers every step: the whole conversation.
    void sysNrGoodPathTranscript()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.request.sysNr = 5;
        auto &unit = f.addUnit("sys=5,version=0305,after=0310");
        QVERIFY(f.run());

        const QByteArray sum = unit.storedChecksum();
        QCOMPARE(sum.size(), 6);
        QStringList expected{
            out(versionRead("05")),
            in(unitText("05", "17", "U40305")),
            out(resetFrame("05")),
            in(unitText("05", "99", "123456")),
            out(bootFrame('r', "-00005", "000003")),
            in(bootFrame('r', "100005", "000003")),
            out(bootFrame('v', "-00005", "999999")),
            in(bootFrame('v', "100005", "U40100")),
            out(bootFrame('b', "-00005", "057600")),
            in(bootFrame('b', "100005", "057600")),
            out(bootFrame('d', "-00005", "000000")),
            in(bootFrame('d', "100005", "000000")),
        };
        for (const QByteArray &line : kFirmware)
            expected << out(cr(line)) << in(QByteArray(1, char(6)));
        expected << out(versionRead("05")) << in(unitText("05", "17", "U40310"))
                 << out(storedRead("05")) << in(unitText("05", "11", sum))
                 << out(calculatedRead("05")) << in(unitText("05", "12", sum));
        QCOMPARE(f.wire(), expected);

        const QStringList activity{"Start download sysnr 05", "Version no is: U40305", "Get version  no",
                                   "Set return delay to  3", "Get program version  no",
                                   "Bootloader ver. nr. is: U40100", "Set baud to  57600", "Initiate download",
                                   "Downloading file to unit", "Wait for unit to boot up", "Version no is: U40310",
                                   "Stored check sum: " + QString::fromLatin1(sum),
                                   "Calculated check sum : " + QString::fromLatin1(sum), "File transfered OK",
                                   "File transfer finished"};
        QCOMPARE(f.activity(), activity);
        QCOMPARE(f.finals(), (QStringList{"Download started", "Start download sysnr 05", "File transfered OK",
                                          "File transfer finished", "Sys nr 05: File transfered OK"}));

        // The new program is given 15 s; the check sums follow one second apart.
        const double lastAck = f.lastAckMs();
        const double versionAt = f.sentAt(versionRead("05")).last();
        QVERIFY2(versionAt - lastAck > 15000 && versionAt - lastAck < 15100, qPrintable(QString::number(versionAt - lastAck)));
        const double calcAt = f.sentAt(calculatedRead("05")).first();
        const double storedAt = f.sentAt(storedRead("05")).first();
        QVERIFY2(calcAt - storedAt > 990 && calcAt - storedAt < 1100, qPrintable(QString::number(calcAt - storedAt)));
        // A reset that was answered is followed by 3000 ms of silence.
        QVERIFY(f.sentAt(bootFrame('r', "-00005", "000003")).first() - f.sentAt(resetFrame("05")).first() > 3000);

        // End of run: window unlocked, progress full, log file written, port closed.
        QVERIFY(!f.bus.isOpen());
        QVERIFY(f.dl.view().downloadEnabled);
        QVERIFY(!f.dl.view().stopVisible);
        QVERIFY(f.dl.view().pagesEnabled);
        QCOMPARE(f.dl.view().lineCount, 4);
        QCOMPARE(f.dl.view().linesSent, 4);
        QCOMPARE(f.dl.step(), RunStep::Idle);
        QCOMPARE(f.logFiles(), QStringList{"File_Download202612_14_00.txt"});
        QCOMPARE(f.fileContent("log/File_Download202612_14_00.txt"), (activity.join("\r\n") + "\r\n").toLatin1());
        QCOMPARE(f.dl.outcome().logFile, QString("log/File_Download202612_14_00.txt"));
        QVERIFY(f.dl.outcome().allVerified);
        QCOMPARE(f.dl.outcome().unitsTransferredOk, 1);
        QCOMPARE(f.dl.outcome().unitsFailed, 0);
    }

    // The unit restarts without answering the reset: it is found in its bootloader.
    void sysNrUnitThatDoesNotAnswerTheReset()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.request.sysNr = 5;
        f.addUnit("sys=5,version=0305,after=0310,noreset");
        QVERIFY(f.run());
        const QStringList expected{"Start download sysnr 05", "Version no is: U40305", "Get version  no", "reset unit",
                                   "Bootloader Ver. nr. is: U40100", "Get version  no", "Set return delay to  3",
                                   "Get program version  no", "Bootloader ver. nr. is: U40100", "Set baud to  57600",
                                   "Initiate download", "Downloading file to unit"};
        QCOMPARE(f.activity().mid(0, expected.size()), expected);
        QCOMPARE(f.activity().last(1), QStringList{"File transfer finished"});
        QVERIFY(f.activity().contains("File transfered OK"));
        // "sR" version read, "sZ" reset (four attempts), "#v", "#r", "#v", "#b", "#d", lines.
        const QList<QByteArray> sent = f.sent();
        QCOMPARE(sent.mid(0, 10),
                 (QList<QByteArray>{versionRead("05"), resetFrame("05"), resetFrame("05"), resetFrame("05"),
                                    resetFrame("05"), bootFrame('v', "-00005", "999999"),
                                    bootFrame('r', "-00005", "000003"), bootFrame('v', "-00005", "999999"),
                                    bootFrame('b', "-00005", "057600"), bootFrame('d', "-00005", "000000")}));
        QVERIFY(f.dl.outcome().allVerified);
    }

    void progressAndLabelsDuringTheTransfer()
    {
        QList<QByteArray> lines;
        for (int i = 0; i < 40; ++i)
            lines << hexRecord(i * 16, QByteArray::fromHex("000102030405060708090A0B0C0D0E0F"));
        lines << ":00000001FF";
        DownloadFixture f(lines);
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1");
        f.request.delays.returnDelay = 60; // the bootloader waits 60 ms before each acknowledgement
        QList<int> progress;
        QStringList tid;
        bool bootShownAtWait = false;
        connect(&f.dl, &Downloader::viewChanged, this, [&] {
            if (progress.isEmpty() || progress.last() != f.dl.view().linesSent)
                progress << f.dl.view().linesSent;
            if (tid.isEmpty() || tid.last() != f.dl.view().elapsedText)
                tid << f.dl.view().elapsedText;
            if (f.activity().value(f.activity().size() - 1) == "Wait for unit to boot up")
                bootShownAtWait = bootShownAtWait || f.dl.view().bootUpVisible;
        });
        QVERIFY(f.run());
        // 0 at the start of the unit, one step per line after the first, the maximum at the end.
        QList<int> steps{0};
        for (int k = 1; k < 41; ++k)
            steps << k;
        steps << 41;
        QCOMPARE(progress, steps);
        QCOMPARE(f.dl.view().lineCount, 41);
        QCOMPARE(tid.first(), QString("0sek"));
        QVERIFY2(tid.contains("1sek") && tid.contains("2sek"), qPrintable(tid.join(' ')));
        QVERIFY(bootShownAtWait);
        QVERIFY(!f.dl.view().bootUpVisible); // hidden once the new version answered
        QCOMPARE(f.dl.view().bootUpText, QString()); // and cleared at the end of the run
    }

    // "RS 485 many sys nr.": each unit of the set in turn, then the version sweep.
    void setGoodPath()
    {
        DownloadFixture f;
        f.sendType(SendType::BySet);
        f.request.setText = "1,3";
        f.addUnit("sys=1,after=0310");
        f.addUnit("sys=2,after=0310");
        f.addUnit("sys=3,after=0310");
        QVERIFY(f.run());
        const QByteArray sum1 = f.bus.unit(0).storedChecksum();
        const QByteArray sum3 = f.bus.unit(2).storedChecksum();
        QCOMPARE(f.bus.unit(1).downloads(), 0);
        QCOMPARE(f.activity(),
                 (QStringList{"Start download sysnr 01", "Version no is: U40305", "Set baud to  57600",
                              "Downloading file to unit", "File transfered OK sysnr 01", "Wait for unit to boot up",
                              "Start download sysnr 03", "Version no is: U40305", "Set baud to  57600",
                              "Downloading file to unit", "File transfered OK sysnr 03",
                              "Wait for unit to boot up", "Wait for unit to boot up", "Get Vernr for Unitnr.01",
                              "Version nr is: U40310", "Stored check sum: " + QString::fromLatin1(sum1),
                              "Get Vernr for Unitnr.03", "Version nr is: U40310",
                              "Stored check sum: " + QString::fromLatin1(sum3), "File transfer finished"}));
        QCOMPARE(f.finals(),
                 (QStringList{"Download started", "Start download sysnr 01", "File transfered OK sysnr 01",
                              "Start download sysnr 03", "File transfered OK sysnr 03", "Get Vernr for Unitnr.01",
                              "Version nr is: U40310", "Get Vernr for Unitnr.03", "Version nr is: U40310",
                              "File transfer finished", "Sys nr 01: File transfered OK",
                              "Sys nr 03: File transfered OK"}));
        // Addressed by the zero-padded code; no calculated check sum in a set.
        QCOMPARE(f.countSent(bootFrame('d', "-00001", "000000")), 1);
        QCOMPARE(f.countSent(bootFrame('d', "-00003", "000000")), 1);
        QCOMPARE(f.countSent(calculatedRead("01")) + f.countSent(calculatedRead("03")), 0);
        QCOMPARE(f.countSent(storedRead("01")), 1);
        QCOMPARE(f.countSent(storedRead("03")), 1);
        // The sweep asks one unit every 3 s at the earliest.
        const double v1 = f.sentAt(versionRead("01")).last(), v3 = f.sentAt(versionRead("03")).last();
        QVERIFY2(v3 - v1 >= 3000, qPrintable(QString::number(v3 - v1)));
        QVERIFY(f.dl.outcome().allVerified);
        QCOMPARE(f.dl.outcome().unitsTransferredOk, 2);
    }

    // The last unit of a set starts its own boot wait, even when the previous one (or,
    // for a set of one, the program's start) lies long before.
    void lastUnitOfASetRenewsTheBootWait()
    {
        DownloadFixture f;
        f.sendType(SendType::BySet);
        f.request.setText = "4";
        f.addUnit("sys=4,after=0310,boottime=5000");
        f.clock.runFor(50'000); // the program has been idle for 50 s
        QVERIFY(f.run());
        QVERIFY2(!f.finals().contains("File transfer failed sysnr 04"), qPrintable(f.finals().join('|')));
        QCOMPARE(f.activity().count("Wait for unit to boot up"), 2);
        QVERIFY(f.activity().contains("Version nr is: U40310"));
        QVERIFY(f.dl.outcome().allVerified);
        // 6 s for the unit, then 20 s for the set before the sweep.
        const double lastAck = f.lastAckMs();
        const double sweep = f.sentAt(versionRead("04")).last();
        QVERIFY2(sweep - lastAck > 26000 && sweep - lastAck < 26100, qPrintable(QString::number(sweep - lastAck)));
    }

    void setRepeatsAndFailedUnits()
    {
        DownloadFixture f;
        f.sendType(SendType::BySet);
        f.request.setText = "2,7,2";
        f.addUnit("sys=2,after=0310");
        f.addUnit("sys=7,silent"); // not on the line
        QVERIFY(f.run());
        QCOMPARE(f.bus.unit(0).downloads(), 2);
        QVERIFY(f.activity().contains("Could not reset unit 07"));
        QCOMPARE(f.finals().count("File transfered OK sysnr 02"), 2);
        QVERIFY(f.finals().contains("Unable to get Versjon nr for Unitnr07"));
        QVERIFY(!f.dl.outcome().allVerified);
        QCOMPARE(f.dl.outcome().unitsTransferredOk, 2);
    }

    // What became of each unit the run addressed, in order: what the command line's
    // summary of several lines shows, the verdict lines that end the final log and the
    // run's result in one line.
    void unitVerdicts_data()
    {
        QTest::addColumn<int>("sendType");
        QTest::addColumn<QString>("setText");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<QStringList>("verdicts");
        QTest::addColumn<QStringList>("verdictLines");
        QTest::addColumn<QString>("result");
        QTest::addColumn<bool>("fileThere");
        QTest::newRow("one unit verified")
            << int(SendType::BySysNr) << "" << QStringList{"sys=1,after=0310"} << QStringList{"01 verified"}
            << QStringList{"File transfer finished", "Sys nr 01: File transfered OK"} << "1 of 1 unit updated" << true;
        QTest::newRow("check sums differ")
            << int(SendType::BySysNr) << "" << QStringList{"sys=1,badsum"} << QStringList{"01 transferred"}
            << QStringList{"File transfer failed", "File transfer finished", "Sys nr 01: File transfer failed"}
            << "0 of 1 unit updated; failed: 01" << true;
        QTest::newRow("silent unit") << int(SendType::BySysNr) << "" << QStringList{"sys=1,silent"}
                                     << QStringList{"01 not transferred"}
                                     << QStringList{"File transfer finished", "Sys nr 01: not answering"}
                                     << "0 of 1 unit updated; failed: 01" << true;
        QTest::newRow("unit of another type")
            << int(SendType::BySysNr) << "" << QStringList{"sys=1,wrongtype=U2"} << QStringList{"01 not transferred"}
            << QStringList{"File transfer finished", "Sys nr 01: refused"} << "0 of 1 unit updated; failed: 01" << true;
        QTest::newRow("a line never acknowledged")
            << int(SendType::BySysNr) << "" << QStringList{"sys=1,noack=1"} << QStringList{"01 not transferred"}
            << QStringList{"File transfer failed", "File transfer finished", "Sys nr 01: File transfer failed"}
            << "0 of 1 unit updated; failed: 01" << true;
        QTest::newRow("gone while the check sum is asked")
            << int(SendType::BySysNr) << "" << QStringList{"sys=1,after=0310,vanish=checksum"}
            << QStringList{"01 transferred"}
            << QStringList{"Unable to get chksum. Try get it manually", "File transfer finished",
                           "Sys nr 01: not answering"}
            << "0 of 1 unit updated; failed: 01" << true;
        QTest::newRow("RS-232") << int(SendType::Rs232) << "" << QStringList{"sys=1,after=0310"}
                                << QStringList{"cc verified"} << QStringList{"Unit cc: File transfered OK"}
                                << "1 of 1 unit updated" << true;
        QTest::newRow("set with a silent unit")
            << int(SendType::BySet) << "2,7,2" << QStringList{"sys=2,after=0310", "sys=7,silent"}
            << QStringList{"02 verified", "07 not transferred", "02 verified"}
            << QStringList{"Sys nr 02: File transfered OK", "Sys nr 07: not answering", "Sys nr 02: File transfered OK"}
            << "2 of 3 units updated; failed: 07" << true;
        // The transfer to 2 gives up: 3 never gets its file, and the sweep asks only the
        // units after 2, so nothing confirms 1.
        QTest::newRow("set whose transfer fails")
            << int(SendType::BySet) << "1,2,3" << QStringList{"sys=1,after=0310", "sys=2,noack=1", "sys=3,after=0310"}
            << QStringList{"01 transferred", "02 not transferred"}
            << QStringList{"Sys nr 01: transferred, not verified", "Sys nr 02: File transfer failed",
                           "Sys nr 03: File transfer failed"}
            << "0 of 3 units updated; failed: 02, 03; not verified: 01" << true;
        QTest::newRow("set refused") << int(SendType::BySet) << "7-4" << QStringList{"sys=7"} << QStringList{}
                                     << QStringList{"Download started", "Set 7-4: refused"}
                                     << "Refused: Sett is wrong format" << true;
        QTest::newRow("set refused for its file")
            << int(SendType::BySet) << "3,5" << QStringList{"sys=3"} << QStringList{}
            << QStringList{"Sys nr 03: refused", "Sys nr 05: refused"}
            << "Refused: Error while Loading file" << false;
    }
    void unitVerdicts()
    {
        QFETCH(int, sendType);
        QFETCH(QString, setText);
        QFETCH(QStringList, units);
        QFETCH(QStringList, verdicts);
        QFETCH(QStringList, verdictLines);
        QFETCH(QString, result);
        QFETCH(bool, fileThere);
        DownloadFixture f;
        f.sendType(SendType(sendType));
        f.request.setText = setText;
        f.request.autoReset = true; // RS-232: the unit restarts by command
        for (const QString &unit : units)
            f.addUnit(unit);
        if (!fileThere)
            QVERIFY(QFile::remove("U40310.HEX"));
        QVERIFY(f.run());
        QStringList got;
        for (const UnitRun &unit : f.dl.outcome().units)
            got << QString::fromLatin1(unit.code) + (unit.verdict == kVerdictVerified ? " verified"
                                                     : unit.transferred               ? " transferred"
                                                                                      : " not transferred");
        QCOMPARE(got, verdicts);
        const QStringList finals = f.finals();
        QCOMPARE(finals.mid(finals.size() - verdictLines.size()), verdictLines);
        QCOMPARE(runResult(f.dl.outcome()).text, result);
        // Only the final log gets the verdicts: the activity log and its file stay as they were.
        QVERIFY(!f.activity().join('\n').contains("Sys nr"));
    }

    // "Download by restart" without automatic reset: the user switches the units on in
    // their bootloader; the activity log starts afresh once one answers.
    void restartByTheUser()
    {
        DownloadFixture f;
        f.sendType(SendType::ByRestart);
        auto &unit = f.addUnit("sys=9,after=0310");
        f.at(2000, [&] { unit.powerCycle(f.clock.monoUs(), true); });
        QVERIFY(f.run());
        const QByteArray r = bootFrame('r', "cccccc", "000003");
        QVERIFY(f.countSent(r) > 4);
        QCOMPARE(f.countSent(resetFrame("cc")), 0);
        QCOMPARE(f.countSent(versionRead("cc")), 2); // before and after
        QCOMPARE(f.activity().first(), QString("Set return delay to  3"));
        QVERIFY(!f.activity().contains("No connection to unit.(try Reset)"));
        QVERIFY(f.activity().contains("File transfered OK"));
        QCOMPARE(f.countSent(storedRead("cc")), 1);
        QCOMPARE(f.countSent(calculatedRead("cc")), 1);
        QCOMPARE(f.countSent(bootFrame('d', "cccccc", "000000")), 1);
        QVERIFY(f.finals().contains("File transfered OK"));
        QVERIFY(!f.finals().contains("Start download sysnr cc"));
        QVERIFY(f.dl.outcome().allVerified);
    }

    void restartWithAutomaticReset()
    {
        DownloadFixture f;
        f.sendType(SendType::ByRestart);
        f.request.autoReset = true;
        f.ports.setAutoReset(true);
        QVERIFY(f.ports.panel().warningsVisible);
        f.addUnit("sys=9,after=0310");
        QVERIFY(f.run());
        QCOMPARE(f.sent().mid(0, 2), (QList<QByteArray>{versionRead("cc"), resetFrame("cc")}));
        QCOMPARE(f.countSent(bootFrame('b', "cccccc", "057600")), 1);
        QVERIFY(f.finals().contains("File transfered OK"));
        QVERIFY(f.dl.outcome().allVerified);
    }

    // An acknowledgement with line noise behind it in the same read still moves the
    // transfer on, once per read: every line goes out exactly once.
    void noiseBehindAcknowledgements_data()
    {
        QTest::addColumn<QString>("noise");
        QTest::newRow("noise bytes") << "acknoise";
        QTest::newRow("a frame's start") << "acknoise=7353";
        QTest::newRow("a second ACK") << "acknoise=06";
    }
    void noiseBehindAcknowledgements()
    {
        QFETCH(QString, noise);
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,after=0310," + noise);
        QVERIFY(f.run());
        for (const QByteArray &line : kFirmware)
            QCOMPARE(f.countSent(cr(line)), 1);
        QVERIFY(f.dl.outcome().allVerified);
    }

    // RS-232: "cc" and "cccccc"; the line stays at 9600 whatever the baud box said when
    // the run started, and the unit is told so before anything else happens at speed.
    void rs232_data()
    {
        QTest::addColumn<QString>("baud");
        QTest::newRow("box at 9600") << "9600";
        QTest::newRow("box at 57600") << "57600";
        QTest::newRow("box at 115200") << "115200";
    }
    void rs232()
    {
        QFETCH(QString, baud);
        DownloadFixture f;
        f.sendType(SendType::Rs232);
        f.ports.setBaudText(baud);
        f.request.baud = baud;
        f.request.autoReset = true;
        f.addUnit("sys=42,after=0310");
        QVERIFY(f.run());
        QCOMPARE(f.sent().mid(0, 2), (QList<QByteArray>{versionRead("cc"), resetFrame("cc")}));
        QCOMPARE(f.countSent(bootFrame('b', "cccccc", "009600")), 1);
        QCOMPARE(f.bus.baud(), 9600);
        QVERIFY(!f.activity().join('|').contains("Set baud to"));
        QVERIFY(f.finals().contains("File transfered OK"));
        QVERIFY(f.dl.outcome().allVerified);
        QCOMPARE(f.ports.baudText(), QString("9600"));
        QVERIFY(!f.ports.baudEnabled());
    }

    // The program already runs the chosen version: the question, answered three ways.
    void versionQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("afterMs");
        QTest::newRow("yes within 6 s") << true << 5000;
        QTest::newRow("yes after 10 s") << true << 10000;
        QTest::newRow("no") << false << 1000;
    }
    void versionQuestion()
    {
        QFETCH(bool, yes);
        QFETCH(int, afterMs);
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.request.sysNr = 3;
        f.addUnit("sys=3,version=0310");
        f.surface.queueAnswer(yes, afterMs);
        QVERIFY(f.run());
        QCOMPARE(f.surface.questions(), QStringList{"Unit and chosen vernr. is equal. Download anyway?"});
        if (!yes) {
            QCOMPARE(f.activity(), (QStringList{"Start download sysnr 03", "Version no is: U40310", "Get version  no",
                                                "Downloading stopped", "File transfer finished"}));
            QCOMPARE(f.finals(), (QStringList{"Download started", "Start download sysnr 03", "Downloading stopped",
                                              "File transfer finished", "Sys nr 03: stopped"}));
            QCOMPARE(f.countSent(resetFrame("03")), 0);
            QCOMPARE(f.logFiles().size(), 1);
            QVERIFY(f.dl.outcome().stopped);
            QVERIFY(!f.dl.outcome().allVerified);
            return;
        }
        QVERIFY(f.finals().contains("File transfered OK"));
        QVERIFY(f.dl.outcome().allVerified);
        if (afterMs <= 6000) {
            QCOMPARE(f.activity().mid(0, 3),
                     (QStringList{"Start download sysnr 03", "Version no is: U40310", "Get version  no"}));
            QCOMPARE(f.countSent(versionRead("03")), 2); // before and after the transfer
        } else {
            // The sequence ran again from its start, with an emptied activity log.
            QCOMPARE(f.activity().mid(0, 2), (QStringList{"Version no is: U40310", "Get version  no"}));
            QCOMPARE(f.countSent(versionRead("03")), 3);
            QCOMPARE(f.countSent(resetFrame("03")), 1);
        }
    }

    // The bootloader reports the chosen version: asked after the bootloader's answer.
    void versionQuestionFromTheBootloader()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,version=0305,bootver=0310,noreset");
        f.surface.queueAnswer(false);
        QVERIFY(f.run());
        QCOMPARE(f.surface.questions().size(), 1);
        QVERIFY(f.activity().contains("Bootloader Ver. nr. is: U40310"));
        QVERIFY(f.finals().contains("Downloading stopped"));
        QCOMPARE(f.countSent(bootFrame('r', "-00001", "000003")), 0);
    }

    // A stop is seen where the sequence looks; a transfer, boot wait or sweep ends at once.
    void stopDuringTheResetRounds()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,silent");
        f.at(1500, [&] { f.dl.stop(); });
        QVERIFY(f.run());
        QCOMPARE(f.activity().last(2), (QStringList{"Transfer stopped", "File transfer finished"}));
        QCOMPARE(f.countSent(resetFrame("01")), 4);           // the round under way when clicked
        QCOMPARE(f.logFiles().size(), 1);                     // the run still ends through its end
        QVERIFY(!f.bus.isOpen());
        QVERIFY(f.dl.outcome().stopped);
    }

    void stopDuringTheTransfer()
    {
        QList<QByteArray> lines(30, ":0400000001020304F2");
        lines << ":00000001FF";
        DownloadFixture f(lines);
        f.sendType(SendType::BySysNr);
        auto &unit = f.addUnit("sys=1,after=0310");
        bool stopped = false;
        connect(&f.bus, &Port::dataAvailable, this, [&] {
            if (!stopped && unit.linesAcked() == 10) {
                stopped = true;
                f.dl.stop();
            }
        });
        QVERIFY(f.run());
        f.clock.runFor(60'000);
        // The tenth acknowledgement had already sent the eleventh line; nothing follows it.
        QCOMPARE(unit.linesAcked(), 11);
        QCOMPARE(f.countSent(cr(lines[0])), 11);
        QVERIFY(!f.bus.isOpen());                 // a stopped run releases the port
        QVERIFY(f.logFiles().isEmpty());          // and writes no download log file
        QVERIFY(f.dl.view().downloadEnabled);
        QVERIFY(f.dl.view().pagesEnabled);
        QVERIFY(!f.dl.view().stopVisible);
        QVERIFY(!f.activity().contains("Wait for unit to boot up"));
        QCOMPARE(f.dl.step(), RunStep::Idle);
        QVERIFY(f.dl.outcome().stopped);
        QVERIFY(!f.dl.outcome().allVerified);
    }

    // Between the return delay and the transfer: the sequence still starts the transfer.
    void stopBeforeTheTransferStarts()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        auto &unit = f.addUnit("sys=1,after=0310");
        bool clicked = false;
        connect(&f.bus, &Port::dataAvailable, this, [&] {
            if (!clicked && f.bus.sentFrames().last() == bootFrame('b', "-00001", "057600")) {
                clicked = true;
                f.dl.stop();
                QVERIFY(!f.dl.view().downloadEnabled); // the sequence is still under way
            }
        });
        QVERIFY(f.run());
        QVERIFY(clicked);
        QVERIFY(f.activity().contains("Transfer stopped"));
        QCOMPARE(f.activity().indexOf("Transfer stopped"), f.activity().indexOf("Downloading file to unit") + 1);
        QCOMPARE(unit.linesAcked(), kFirmware.size());
        QVERIFY(f.dl.outcome().stopped);
    }

    void stopDuringTheBootWait()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,after=0310");
        f.dl.start(f.request);
        QVERIFY(f.clock.runUntil([&] { return f.activity().contains("Wait for unit to boot up"); }, 60'000));
        f.clock.runFor(5000);
        f.dl.stop();
        QVERIFY(!f.dl.isRunning());
        const int before = int(f.sent().size());
        f.clock.runFor(60'000);
        QCOMPARE(int(f.sent().size()), before);
        QVERIFY(!f.bus.isOpen());
    }

    // "Stop Sending" while the boot wait or the sweep waits for a version answer: the
    // answer that comes in after it does not start the check sums again.
    void stopDuringTheVersionRead_data()
    {
        QTest::addColumn<int>("sendType");
        QTest::newRow("boot wait") << int(SendType::BySysNr);
        QTest::newRow("version sweep") << int(SendType::BySet);
    }
    void stopDuringTheVersionRead()
    {
        QFETCH(int, sendType);
        DownloadFixture f;
        f.sendType(SendType(sendType));
        f.request.setText = "1";
        f.addUnit("sys=1,after=0310");
        bool clicked = false;
        connect(&f.bus, &Port::dataAvailable, this, [&] {
            if (!clicked && f.activity().contains("Wait for unit to boot up") &&
                f.bus.sentFrames().last() == versionRead("01")) {
                clicked = true;
                f.dl.stop();
            }
        });
        f.dl.start(f.request);
        f.clock.runFor(80'000);
        QVERIFY(clicked);
        QVERIFY(!f.dl.isRunning());
        QCOMPARE(f.dl.step(), RunStep::Idle);
        QCOMPARE(f.countSent(storedRead("01")), 0);
        QVERIFY(!f.activity().contains("File transfer finished"));
        QVERIFY(f.dl.view().downloadEnabled);
    }

    // "Stop Sending" is said once in each log wherever it falls; the bar stays where the
    // work stood and the boot-up time goes.
    void stopIsLoggedAndTheRunEndsWhereItStood_data()
    {
        QTest::addColumn<int>("moment");
        QTest::addColumn<bool>("fileThrough");
        QTest::newRow("reset rounds") << int(ResetRounds) << false;
        QTest::newRow("transfer") << int(Transfer) << false;
        QTest::newRow("boot wait") << int(BootWait) << true;
        QTest::newRow("boot wait of a set") << int(SetBootWait) << true;
    }
    void stopIsLoggedAndTheRunEndsWhereItStood()
    {
        QFETCH(int, moment);
        QFETCH(bool, fileThrough);
        QList<QByteArray> lines(30, ":0400000001020304F2");
        lines << ":00000001FF";
        DownloadFixture f(lines);
        f.sendType(moment == SetBootWait ? SendType::BySet : SendType::BySysNr);
        f.request.setText = "1";
        auto &unit = f.addUnit(moment == ResetRounds ? "sys=1,silent" : "sys=1,after=0310");
        f.dl.start(f.request);
        switch (moment) {
        case ResetRounds:
            QVERIFY(f.clock.runUntil([&] { return f.activity().contains("reset unit"); }, 60'000));
            break;
        case Transfer:
            QVERIFY(f.clock.runUntil([&] { return unit.linesAcked() >= 10; }, 60'000));
            break;
        case BootWait:
        case SetBootWait:
            QVERIFY(f.clock.runUntil([&] { return f.dl.view().bootUpText == "3sek"; }, 60'000));
            QVERIFY(f.dl.view().bootUpVisible);
            break;
        }
        f.dl.stop();
        f.clock.runFor(60'000);
        QVERIFY(!f.dl.isRunning());
        QVERIFY(f.dl.outcome().stopped);
        QCOMPARE(f.finals().count("Transfer stopped"), 1);
        QCOMPARE(f.activity().count("Transfer stopped"), 1);
        const RunView &view = f.dl.view();
        QVERIFY(!view.bootUpVisible);
        QCOMPARE(view.bootUpText, QString());
        QCOMPARE(view.lineCount, 31);
        if (fileThrough)
            QCOMPARE(view.linesSent, 31);
        else
            QVERIFY2(view.linesSent < 31, qPrintable(QString::number(view.linesSent)));
        if (moment == Transfer)
            QVERIFY2(view.linesSent >= 9, qPrintable(QString::number(view.linesSent)));
    }

    // Every run that ends takes its boot-up time away, and the bar shows how far the
    // last unit's file got.
    void endOfARun_data()
    {
        QTest::addColumn<int>("sendType");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("linesSent");
        QTest::addColumn<bool>("bootUpShown"); // during the run
        const int all = int(kFirmware.size());
        QTest::newRow("one unit") << int(SendType::BySysNr) << "sys=1,after=0310" << all << true;
        QTest::newRow("a set") << int(SendType::BySet) << "sys=1,after=0310" << all << true;
        QTest::newRow("an absent unit") << int(SendType::BySysNr) << "sys=4" << 0 << false;
        // A set has its boot wait and sweep even when no unit took the file.
        QTest::newRow("an absent unit of a set") << int(SendType::BySet) << "sys=4" << 0 << true;
    }
    void endOfARun()
    {
        QFETCH(int, sendType);
        QFETCH(QString, unit);
        QFETCH(int, linesSent);
        QFETCH(bool, bootUpShown);
        DownloadFixture f;
        f.sendType(SendType(sendType));
        f.request.setText = "1";
        f.addUnit(unit);
        bool shown = false;
        connect(&f.dl, &Downloader::viewChanged, this, [&] { shown = shown || f.dl.view().bootUpVisible; });
        QVERIFY(f.run());
        QCOMPARE(shown, bootUpShown);
        QVERIFY(!f.dl.view().bootUpVisible);
        QCOMPARE(f.dl.view().bootUpText, QString());
        QCOMPARE(f.dl.view().linesSent, linesSent);
        QCOMPARE(f.dl.view().lineCount, int(kFirmware.size()));
        QVERIFY(!f.finals().contains("Transfer stopped"));
    }

    // A line whose wire time rounds to nothing (a lone CR at 115200) is repeated at its
    // deadline, the repeat delay itself, not a tick later.
    void repeatsOfAnEmptyLineKeepTheirDeadline()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.request.baud = "115200";
        f.addUnit("sys=1,noack=2");
        QVERIFY(f.run());
        const QList<double> at = f.sentAt(cr(""));
        QCOMPARE(at.size(), 9); // once on the acknowledgement, then at each of 8 deadlines
        for (int i = 2; i < at.size(); ++i)
            QCOMPARE(qRound(at[i] - at[i - 1]), 100);
    }

    void stopDuringTheRestartWait()
    {
        DownloadFixture f;
        f.sendType(SendType::ByRestart);
        f.at(3000, [&] { f.dl.stop(); });
        QVERIFY(f.run());
        QVERIFY(f.activity().contains("No connection to unit.(try Reset)"));
        QCOMPARE(f.activity().last(), QString("Transfer stopped"));
        QVERIFY(!f.bus.isOpen());
        QVERIFY(f.logFiles().isEmpty());
    }

    // While a run is under way "Download to Unit" is disabled and does nothing.
    void noSecondRunWhileOneRuns()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,after=0310");
        bool disabledDuringRun = true;
        connect(&f.dl, &Downloader::viewChanged, this, [&] {
            if (f.dl.isRunning() && f.dl.view().downloadEnabled)
                disabledDuringRun = false;
        });
        f.at(2000, [&] { f.dl.start(f.request); });
        f.at(20000, [&] { f.dl.start(f.request); });
        QVERIFY(f.run());
        QVERIFY(disabledDuringRun);
        QCOMPARE(f.finals().count("Download started"), 1);
        QCOMPARE(f.countSent(resetFrame("01")), 1);
        QVERIFY(f.dl.outcome().allVerified);
    }

    // Two runs in the same minute of the same hour and month: the second log file gets "_2".
    void logFileNeverOverwritten()
    {
        DownloadFixture f;
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,version=0310");
        f.surface.queueAnswer(false);
        QVERIFY(f.run());
        f.surface.queueAnswer(false);
        QVERIFY(f.run());
        QCOMPARE(f.logFiles(), (QStringList{"File_Download202612_14_00.txt", "File_Download202612_14_00_2.txt"}));
        QCOMPARE(f.dl.outcome().logFile, QString("log/File_Download202612_14_00_2.txt"));
    }

    // A run whose record cannot be written is not a verified run, however its units did:
    // both logs say which file and why, in the system's words.
    void logFileThatCannotBeWritten()
    {
        DownloadFixture f;
        QVERIFY(QDir().rmdir("log"));
        QFile blocker("log");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        f.sendType(SendType::BySysNr);
        f.addUnit("sys=1,after=0310");
        QVERIFY(f.run());
        QVERIFY(f.finals().contains("File transfered OK"));
        const QString line = f.activity().last();
        QVERIFY2(line.startsWith("Could not write download log file log/File_Download202612_14_00.txt: "),
                 qPrintable(line));
        QVERIFY(line.size() > 70); // the reason follows
        // The unit confirmed its file, but the run's record is lost: not a run that updated it.
        QCOMPARE(f.finals().mid(f.finals().size() - 2), (QStringList{line, "Sys nr 01: File transfered OK"}));
        const RunResult result = runResult(f.dl.outcome());
        QCOMPARE(result.kind, RunResult::Kind::Failed);
        QCOMPARE(result.text, QString("1 of 1 unit updated; log file not written"));
        QVERIFY(!f.bus.isOpen()); // the port is closed all the same
        QVERIFY(f.dl.outcome().logFile.isEmpty());
        QVERIFY(!f.dl.outcome().logFileError.isEmpty());
        QVERIFY(!f.dl.outcome().allVerified);
    }
};

QTEST_GUILESS_MAIN(TestDownloadRun)
#include "test_download_run.moc"
