// Stable names end to end: molvex-unitsim presents its pseudo-terminal under a by-id
// style name in a folder of the test's own, and molvex-cli lists it, reads through the
// name after the "adapter" came back on another terminal, and picks it with --port auto.
#include "childprocess.h"
#include "clirun.h"
#include "ports/portenumerator.h"

#include <QProcessEnvironment>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace molvex;

namespace {

// Two stable names that differ only in the serial part. The "two" row needs them distinct, so that
// each can be found by name in the error text.
const QString kNameA = QStringLiteral("usb-Molvex_Sim_RS485_SIM0001-if00-port0");
const QString kNameB = QStringLiteral("usb-Molvex_Sim_RS485_SIM0002-if00-port0");

} // namespace

// Drives the built molvex-cli against simulators whose terminals are reached only through by-id
// style links in a temporary folder.
class TestPtyPorts : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    MachinePaths m_paths; // an empty port directory, the by-id folder below
    // The same folder serves two purposes. startUnitSimAs places its links here, and molvex-cli is
    // told it through MOLVEX_BY_ID_DIR, so both must name it.
    QString byIdDir() const { return m_dir.filePath(QStringLiteral("by-id")); }

    // molvex-cli told the same folders through its environment, as a technician would.
    test::CliRun runCli(const QStringList &args) const
    {
        // Starting from the system environment keeps everything else the child needs. Only the two
        // folder variables are overridden.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MOLVEX_PORT_DIR"), m_paths.portDir);
        environment.insert(QStringLiteral("MOLVEX_BY_ID_DIR"), m_paths.byIdDir);
        return test::runCli(QString(), args, 60'000, environment);
    }

    // A simulator with one unit of this version, under the stable name.
    bool startAdapter(test::ChildProcess &sim, const QString &name, const QString &version)
    {
        // The terminal path is name + version inside the temporary folder. Two simulators sharing
        // a stable name therefore get distinct terminals, and the by-id link follows whichever
        // started last, as the check at the second start shows.
        return test::startUnitSimAs(sim, m_dir.filePath(name + version), byIdDir(), name,
                                    {QStringLiteral("sys=5,version=") + version});
    }

private slots:
    // Points port enumeration at an empty ports folder and the test's by-id folder, so only
    // simulated adapters can appear.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("ports"))));
        m_paths.portDir = m_dir.filePath(QStringLiteral("ports"));
        m_paths.byIdDir = byIdDir();
        // Enumerates with the same paths molvex-cli is given. A real USB adapter found here would
        // also be a --port auto candidate and would upset the "none" and "two" rows, so the whole
        // test is skipped.
        for (const PortFacts &facts : SystemPortEnumerator(m_paths).ports(false))
            if (facts.isUsb())
                QSKIP("this machine has USB serial adapters of its own; --port auto cannot be shown here");
    }

    void listedAndReadByItsStableName()
    {
        test::ChildProcess first;
        QVERIFY(startAdapter(first, kNameA, QStringLiteral("0305")));
        // Resolving the link gives the terminal it points to. That is what the listing's "device"
        // must report, and what must change once the second simulator takes over the name.
        const QString firstDevice = QFileInfo(byIdDir() + QLatin1Char('/') + kNameA).canonicalFilePath();

        const test::CliRun ports = runCli({QStringLiteral("ports"), QStringLiteral("--json")});
        QCOMPARE(ports.exitCode, 0);
        QJsonObject listed;
        // If no entry carries kNameA, listed stays empty and the comparisons below fail on empty
        // strings.
        for (const QJsonValue &port : QJsonDocument::fromJson(ports.output.toUtf8()).array())
            if (port[QStringLiteral("byId")].toString() == kNameA)
                listed = port.toObject();
        QCOMPARE(listed[QStringLiteral("device")].toString(), firstDevice);
        QCOMPARE(listed[QStringLiteral("state")].toString(), QStringLiteral("free"));
        QCOMPARE(listed[QStringLiteral("usb")].toBool(), true);

        // The port is named by its stable name, not by its terminal path.
        test::CliRun read = runCli({QStringLiteral("read"), QStringLiteral("--port"), kNameA, QStringLiteral("version")});
        QCOMPARE(read.exitCode, 0);
        QVERIFY2(read.output.contains(QStringLiteral("Version no: U40305")), qPrintable(read.output + read.err));

        // The same name on another terminal: the adapter plugged into another socket.
        test::ChildProcess second;
        // The first simulator is still running. The shared name now resolves to the second one's
        // terminal.
        QVERIFY(startAdapter(second, kNameA, QStringLiteral("0310")));
        QVERIFY(QFileInfo(byIdDir() + QLatin1Char('/') + kNameA).canonicalFilePath() != firstDevice);
        read = runCli({QStringLiteral("read"), QStringLiteral("--port"), kNameA, QStringLiteral("version")});
        QCOMPARE(read.exitCode, 0);
        QVERIFY2(read.output.contains(QStringLiteral("Version no: U40310")), qPrintable(read.output + read.err));

        // Both simulators share kNameA, so there is only one by-id entry. auto therefore has
        // exactly one USB port to pick, and it reaches the 0310 unit.
        read = runCli({QStringLiteral("read"), QStringLiteral("--port"), QStringLiteral("auto"), QStringLiteral("version")});
        QCOMPARE(read.exitCode, 0);
        QVERIFY2(read.output.contains(QStringLiteral("Version no: U40310")), qPrintable(read.output + read.err));
    }

    void autoWithNoneAndTwo_data()
    {
        QTest::addColumn<QStringList>("adapters");
        QTest::addColumn<QString>("said");
        QTest::newRow("none") << QStringList{} << "--port auto: no USB serial port found";
        QTest::newRow("two") << QStringList{kNameA, kNameB} << "--port auto: 2 USB serial ports found, choose one: ";
    }
    void autoWithNoneAndTwo()
    {
        QFETCH(QStringList, adapters);
        QFETCH(QString, said);
        // Each simulator keeps one address while the vector grows. All of them live until the end
        // of the row.
        std::vector<std::unique_ptr<test::ChildProcess>> sims;
        for (const QString &name : adapters) {
            sims.push_back(std::make_unique<test::ChildProcess>());
            QVERIFY(startAdapter(*sims.back(), name, QStringLiteral("0305")));
        }
        // The download arguments are otherwise complete, so the port choice is what makes it fail.
        const test::CliRun run = runCli({QStringLiteral("download"), QStringLiteral("--port"), QStringLiteral("auto"),
                                   QStringLiteral("--baud"), QStringLiteral("57600"), QStringLiteral("--type"),
                                   QStringLiteral("U4"), QStringLiteral("--version"), QStringLiteral("0310")});
        // Both rows end with exit code 2. For "none" the name loop below checks nothing.
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains(said), qPrintable(run.err));
        for (const QString &name : adapters)
            QVERIFY2(run.err.contains(name), qPrintable(run.err));
    }
};

QTEST_GUILESS_MAIN(TestPtyPorts)
#include "test_pty_ports.moc"
