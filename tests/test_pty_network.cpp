// Lines behind the network, end to end: molvex-cli against Debian's ser2net, which
// this test starts on 127.0.0.1 in front of molvex-unitsim's pseudo-terminal. ser2net
// sets the terminal's speed as the program asks over RFC 2217, and the simulator hears
// frames only at the speed the terminal is set to, so a speed that was not switched
// shows as a unit that never answers.
#include "childprocess.h"
#include "clirun.h"
#include "intelhex.h"
#include "linkfixture.h"
#include "ser2net.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace test = molvex::test;
using test::CliRun;
using test::runCli;
using test::Ser2net;

namespace {

const QByteArray kFirmware = ":0400000001020304F2\r\n:04000400AABBCCDDEA\r\n:04000800112233444A\r\n:00000001FF\r\n";
const QString kQuickUnit = QStringLiteral("sys=1,boottime=300,after=0310");

// A simulator on its pseudo-terminal in a folder of its own, traced.
struct SimLine {
    QTemporaryDir dir;
    QString link = dir.filePath("ttyUNIT");
    QString traceFile = dir.filePath("unitsim.trace");
    test::ChildProcess sim;

    bool start(const QStringList &units) { return test::startUnitSim(sim, link, units, traceFile); }
    QString heard() const { return test::heardInTrace(traceFile); }
    // The trace's ">>" entries (what the units heard), each with the speed it was heard at.
    QStringList heardLines() const
    {
        QFile trace(traceFile);
        QStringList lines;
        if (trace.open(QIODevice::ReadOnly))
            for (const QByteArray &entry : trace.readAll().split('\n'))
                if (const qsizetype at = entry.indexOf(" >> "); at >= 0)
                    lines << QString::fromLatin1(entry.mid(at + 4));
        return lines;
    }
    bool writeFirmware(const QByteArray &bytes = kFirmware) const
    {
        QFile file(dir.filePath("U40310.HEX"));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    CliRun cli(const QStringList &args) const { return runCli(dir.path(), args, 60'000); }
};

// One simulator behind one ser2net connection of the accepter given.
struct NetLine : SimLine {
    Ser2net server;
    QString url;

    bool start(const QStringList &units, Ser2net::Accepter accepter = Ser2net::Accepter::Rfc2217)
    {
        QString error;
        if (!SimLine::start(units))
            return false;
        if (!server.start(dir.path(), {{accepter, link, {}}}, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        url = server.url(0);
        return true;
    }
};

QString both(const CliRun &r)
{
    return r.out.join('\n') + QStringLiteral("\n--- stderr:\n") + r.err;
}

} // namespace

class TestPtyNetwork : public QObject {
    Q_OBJECT

private slots:
    // The tests need the real server: scripts/deps.sh installs it.
    void initTestCase() { QVERIFY2(!Ser2net::program().isEmpty(), "ser2net is not installed: run scripts/deps.sh"); }

    // A whole download at 115200 through RFC 2217: the unit is addressed at 9600, told
    // the speed, and hears every line of the file at 115200; its check sum verifies.
    void wholeDownloadAt115200()
    {
        NetLine line;
        QVERIFY(line.start({kQuickUnit}));
        QVERIFY(line.writeFirmware());
        const CliRun r = line.cli({"download", "--port", line.url, "--baud", "115200", "--type", "U4", "--version", "0310",
                                   "--sys", "1"});
        QVERIFY2(r.exitCode == 0, qPrintable(both(r)));
        QVERIFY(r.out.contains("Set baud to  115200"));
        QVERIFY(r.out.contains("Version no is: U40310"));
        QCOMPARE(r.out.mid(r.out.size() - 2), (QStringList{"File transfered OK", "File transfer finished"}));

        const QStringList heard = line.heardLines();
        const QStringList records = heard.filter(QRegularExpression("^:"));
        QCOMPARE(records.size(), 4);
        for (const QString &record : records)
            QVERIFY2(record.endsWith("@115200"), qPrintable(record));
        const QStringList speedCommand = heard.filter("#b-00001115200");
        QCOMPARE(speedCommand.size(), 1);
        QVERIFY(speedCommand.first().endsWith("@9600"));
    }

    // A read, a week written to a unit, and what the doctor says about the port.
    void readWriteAndDoctor()
    {
        NetLine line;
        QVERIFY(line.start({"sys=5"}));
        const CliRun read = line.cli({"read", "--port", line.url, "--sys", "5", "version"});
        QVERIFY2(read.exitCode == 0, qPrintable(both(read)));
        QCOMPARE(read.out, QStringList{"Version no: U40305"});

        QFile week(line.dir.filePath("week.csv"));
        QVERIFY(week.open(QIODevice::WriteOnly));
        week.write("Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\r\nFrom,06:30,,,,,,\r\nTo,22:00,,,,,,\r\n"
                   "From,,,,,,,\r\nTo,,,,,,,\r\nFrom,,,,,,,\r\nTo,,,,,,,\r\nFrom,,,,,,,\r\nTo,,,,,,,\r\n");
        week.close();
        const CliRun written = line.cli({"schedule", "--port", line.url, "--sys", "5", "--res", "10", "--week", "week.csv"});
        QVERIFY2(written.exitCode == 0, qPrintable(both(written)));
        QCOMPARE(written.out.filter("Recieved: sS").size(), 28);
        QVERIFY(line.heard().contains(QString::fromLatin1(test::textFrame("sK123405FF101106302200e"))));

        const CliRun doctor = line.cli({"doctor", "--port", line.url, "--baud", "115200"});
        QVERIFY2(doctor.exitCode == 0, qPrintable(both(doctor)));
        QCOMPARE(doctor.out.size(), 1);
        const QString said = doctor.out.first();
        QVERIFY2(said.startsWith(line.url + ": no problem found (connects in "), qPrintable(said));
        QVERIFY2(said.contains("speaks RFC 2217, takes 9600 and 115200 baud (confirmed)"), qPrintable(said));
        QVERIFY2(said.contains(QRegularExpression("round trip [0-9.]+ ms: .* adds [0-9.]+ ms per line")), qPrintable(said));
    }

    void census()
    {
        NetLine line;
        QVERIFY(line.start({"sys=3,serial=100003", "sys=7,serial=100007,type=U2,version=0210"}));
        const CliRun r = line.cli({"scan", "--port", line.url, "--range", "1-9", "--json"});
        QVERIFY2(r.exitCode == 0, qPrintable(both(r)));
        const QJsonObject result = QJsonDocument::fromJson(r.out.join('\n').toUtf8()).object();
        QCOMPARE(result.value("complete"), QJsonValue(true));
        QStringList found;
        for (const QJsonValue &row : result.value("units").toArray())
            found << QString::number(row.toObject().value("sysNr").toInt()) + ' ' + row.toObject().value("version").toString();
        QCOMPARE(found, (QStringList{"3 U40305", "7 U20210"}));
    }

    // Two lines behind one server, each its own simulator, downloaded at once.
    void twoLinesAtOnce()
    {
        SimLine first;
        SimLine second;
        QVERIFY(first.start({kQuickUnit}));
        QVERIFY(second.start({kQuickUnit}));
        QVERIFY(first.writeFirmware());
        Ser2net server;
        QString error;
        QVERIFY2(server.start(first.dir.path(), {{Ser2net::Accepter::Rfc2217, first.link, {}},
                                                  {Ser2net::Accepter::Rfc2217, second.link, {}}},
                              &error),
                 qPrintable(error));
        const CliRun r = first.cli({"download", "--port", server.url(0), "--port", server.url(1), "--sys", "1", "--baud",
                                    "115200", "--type", "U4", "--version", "0310"});
        QVERIFY2(r.exitCode == 0, qPrintable(both(r)));
        QCOMPARE(r.out.filter(server.url(0) + ": File transfered OK").size(), 1);
        QCOMPARE(r.out.filter(server.url(1) + ": File transfered OK").size(), 1);
        for (const SimLine *line : {&first, &second}) {
            const QStringList records = line->heardLines().filter(QRegularExpression("^:"));
            QCOMPARE(records.size(), 4);
            QVERIFY2(records.filter("@115200").size() == 4, qPrintable(records.join('\n')));
        }
    }

    // The server goes away in the middle of the file: the run ends at once, says why,
    // and exits 1.
    void serverKilledMidTransfer()
    {
        NetLine line;
        QVERIFY(line.start({kQuickUnit}));
        // At 9600 baud, 300 lines keep the transfer going for some seconds.
        QVERIFY(test::writeHexFile(line.dir.filePath("U40310.HEX"), 300, [](int i, int b) { return char(i + b); }));
        test::RunningCli cli;
        QVERIFY(cli.start(line.dir.path(), {"download", "--port", line.url, "--baud", "9600", "--type", "U4", "--version",
                                            "0310", "--sys", "1"}));
        QVERIFY2(cli.waitFor("Downloading file to unit"), cli.err.constData());
        QTest::qWait(300);
        QElapsedTimer sinceKill;
        line.server.kill();
        sinceKill.start();
        const int status = cli.finish(30'000);
        qInfo("the run ended %lld ms after the server was killed", sinceKill.elapsed());
        QCOMPARE(status, 1);
        const QString all = QString::fromLocal8Bit(cli.out + cli.err);
        QVERIFY2(all.contains(QStringLiteral("Port %1 was lost: the server closed the connection").arg(line.url)),
                 qPrintable(all));
        QVERIFY2(!all.contains("File transfered OK"), qPrintable(all));
        // Ended by the loss, not by a unit that stopped answering: no retries were waited for.
        QVERIFY2(sinceKill.elapsed() < 5000, qPrintable(all));
    }

    // Ports that cannot be reached say why in their own words, and nothing runs.
    void unreachable_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("said");
        QTest::newRow("refused") << QStringLiteral("rfc2217://127.0.0.1:%1").arg(test::freeTcpPort())
                                 << "the connection was refused (no server listens on port";
        QTest::newRow("unknown host") << "rfc2217://no-such-host.invalid:4001" << "unknown host \"no-such-host.invalid\"";
        QTest::newRow("raw, refused") << QStringLiteral("tcp://127.0.0.1:%1").arg(test::freeTcpPort())
                                      << "the connection was refused";
    }
    void unreachable()
    {
        QFETCH(QString, url);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const CliRun read = runCli(dir.path(), {"read", "--port", url, "--sys", "1", "version"});
        QCOMPARE(read.exitCode, 1);
        QVERIFY2(read.err.contains(said), qPrintable(read.err));
        const CliRun doctor = runCli(dir.path(), {"doctor", "--port", url});
        QCOMPARE(doctor.exitCode, 1);
        QVERIFY2(doctor.out.join('\n').contains(said) && doctor.out.join('\n').contains("Fix: "),
                 qPrintable(doctor.out.join('\n')));
    }

    // A raw server runs at its fixed 9600: reads work, a download at 9600 runs, and one
    // at 115200 is refused before anything goes on the line.
    void rawServerAtItsFixedSpeed()
    {
        NetLine line;
        QVERIFY(line.start({"sys=1,boottime=300,after=0310"}, Ser2net::Accepter::Raw));
        QVERIFY(line.writeFirmware());
        const CliRun read = line.cli({"read", "--port", line.url, "--sys", "1", "version"});
        QVERIFY2(read.exitCode == 0, qPrintable(both(read)));
        QCOMPARE(read.out, QStringList{"Version no: U40305"});

        const QString heardBefore = line.heard();
        const CliRun fast = line.cli({"download", "--port", line.url, "--baud", "115200", "--type", "U4", "--version",
                                      "0310", "--sys", "1"});
        QCOMPARE(fast.exitCode, 1);
        QVERIFY2(fast.err.contains(line.url + " is a raw TCP port: its server's line runs at a fixed 9600 baud"),
                 qPrintable(both(fast)));
        QVERIFY2(fast.err.contains("at 115200 baud"), qPrintable(fast.err));
        QVERIFY(!fast.out.contains("Download started"));
        QTest::qWait(200);
        QCOMPARE(line.heard(), heardBefore);

        const CliRun doctor = line.cli({"doctor", "--port", line.url, "--baud", "115200"});
        QCOMPARE(doctor.exitCode, 1);
        QVERIFY2(doctor.out.join('\n').contains("a download at 115200 baud cannot run on it"), qPrintable(doctor.out.join('\n')));

        const CliRun slow = line.cli({"download", "--port", line.url, "--baud", "9600", "--type", "U4", "--version", "0310",
                                      "--sys", "1"});
        QVERIFY2(slow.exitCode == 0, qPrintable(both(slow)));
        QCOMPARE(slow.out.mid(slow.out.size() - 2), (QStringList{"File transfered OK", "File transfer finished"}));
    }
};

QTEST_GUILESS_MAIN(TestPtyNetwork)
#include "test_pty_network.moc"
