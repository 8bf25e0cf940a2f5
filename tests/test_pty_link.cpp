#include "ports/comports.h"
#include "link/frames.h"
#include "link/linkengine.h"
#include "unit/unitprotocol.h"
#include "session/portcontrol.h"
#include "link/qtclock.h"
#include "ports/serialport.h"
#include "childprocess.h"
#include "linkfixture.h"
#include "recordingsurface.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <ctime>
#include <memory>

using namespace molvex;
using molvex::test::ChildProcess;
using molvex::test::textFrame;

namespace {

double processCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The real port path end to end: SerialPort over QSerialPort on a pseudo-terminal, with
// molvex-unitsim serving one U4 unit, system number 1, listening at 9600, as COM 1.
class TestPtyLink : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_oldCwd;
    QString m_link;
    MachinePaths m_paths; // the port directory is the scratch folder
    std::unique_ptr<ChildProcess> m_sim;
    std::unique_ptr<SerialPort> m_port;
    std::unique_ptr<QtClock> m_clock;
    std::unique_ptr<LinkEngine> m_engine;

    const QByteArray m_readSysNr = textFrame("sR1234ccFF16000000e");   // any unit's system number
    const QByteArray m_readOther = textFrame("sR123402FF16000000e");   // system number 2: nobody

    void startSim()
    {
        m_sim = std::make_unique<ChildProcess>();
        QVERIFY2(QFileInfo::exists(QStringLiteral(MOLVEX_BIN_DIR "/molvex-unitsim")), "molvex-unitsim is not built");
        QVERIFY2(test::startUnitSim(*m_sim, m_link), "molvex-unitsim did not come up");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldCwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path())); // capture files go to ./log
        m_paths.portDir = m_dir.path();
        m_link = m_dir.filePath(QStringLiteral("COM1"));
    }
    void cleanupTestCase() { QDir::setCurrent(m_oldCwd); }

    void init()
    {
        QDir(QStringLiteral("log")).removeRecursively();
        startSim();
        m_port = std::make_unique<SerialPort>(m_paths);
        m_port->setDevice(QStringLiteral("1"));
        m_clock = std::make_unique<QtClock>();
        m_engine = std::make_unique<LinkEngine>(*m_port, *m_clock);
        m_engine->setValueLength(replyValueLength);
    }
    void cleanup()
    {
        m_engine.reset();
        m_port.reset();
        m_clock.reset();
        m_sim.reset();
    }

    // One exchange in the bracket the operations use; the capture shows every attempt.
    void exchange_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("sends");
        QTest::newRow("answered") << m_readSysNr << 9600 << 0 << QByteArray("01") << 1;
        QTest::newRow("nobody with that number") << m_readOther << 9600 << 2 << QByteArray() << 4;
        QTest::newRow("the unit listens at 9600 only") << m_readSysNr << 57600 << 2 << QByteArray() << 4;
    }
    void exchange()
    {
        QFETCH(QByteArray, frame);
        QFETCH(int, baud);
        QFETCH(int, result);
        QFETCH(QByteArray, reply);
        QFETCH(int, sends);

        m_port->setTraceState(CaptureState::On);
        m_port->setLogState(CaptureState::On);
        m_port->open();
        m_port->setBaud(baud);
        QCOMPARE(m_engine->sendAndWait(frame), SendStatus(result));
        QCOMPARE(m_engine->lastReply(), reply);
        m_port->close();

        const QByteArray trace = readFile(kTraceFileName);
        QCOMPARE(trace.count(">> " + frame), sends);
        if (result == 0)
            QVERIFY2(trace.contains("<< sS") && trace.contains("FF0116010000e"), trace.constData());
        else
            QVERIFY2(!trace.contains("<< "), trace.constData());
        const QByteArray log = readFile(kLogFileName);
        QVERIFY2(log.contains("Open " + QFile::encodeName(canonicalDevice(m_link))), log.constData());
        QVERIFY2(log.contains(QStringLiteral("Baud %1").arg(baud).toLatin1()), log.constData());
        QVERIFY2(log.contains("Close"), log.constData());
    }

    // A reply reaction that starts another exchange (as the check-sum steps of the transfer
    // do) gets its answer: data keeps arriving while a data-available handler waits.
    void exchangeInsideReplyReaction()
    {
        m_port->open();
        m_port->setBaud(9600);
        int nested = -1;
        QObject::connect(m_engine.get(), &LinkEngine::replyCompleted, [&] {
            if (nested == -1) {
                nested = -2;
                nested = int(m_engine->sendAndWait(m_readSysNr));
            }
        });
        QCOMPARE(m_engine->sendAndWait(m_readSysNr), SendStatus::Answered);
        QCOMPARE(nested, int(SendStatus::Answered));
        QCOMPARE(m_engine->lastReply(), QByteArray("01"));
    }

    // The line held by another program: the COM list shows it occupied and SetPortOpen
    // refuses with the system's message; once the other program is gone it opens.
    void heldByAnotherProgram()
    {
        ChildProcess holder;
        // A process that opens the line, takes flock on it and waits, as a terminal program does.
        QVERIFY(holder.start(QStringLiteral("sh"),
                             {"-c", "exec 9<>\"$0\" && flock --nonblock 9 && exec sleep 60", m_link},
                             [this] { return probeComPort(m_paths, 1) == kProbeHeld; }));
        QVERIFY(listComPorts(m_paths).contains(QStringLiteral("Occupied1")));


        test::RecordingSurface surface;
        PortControl control(*m_port, surface, m_paths);
        control.setComText(QStringLiteral("1"));
        QVERIFY(!control.setPortOpen(true));
        QVERIFY(!m_port->isOpen());
        // The system's message, then the program that holds the line, named.
        QCOMPARE(surface.errors().size(), 1);
        const QStringList message = surface.errors().first().split(QLatin1Char('\n'));
        QCOMPARE(message.value(0), QStringLiteral("Com nr 1 is open .Stopp other programs that use this port"));
        QVERIFY2(message.value(1).contains(QLatin1String(": in use by sleep (pid ")), qPrintable(message.value(1)));

        holder.stop();
        QVERIFY(control.setPortOpen(true));
        m_port->setBaud(9600);
        QCOMPARE(m_engine->sendAndWait(m_readSysNr), SendStatus::Answered);
        QVERIFY(control.setPortOpen(false));
    }

    // The unit's line goes away in the middle of an exchange: the port closes itself at
    // the first error, says so once, does not spin, and the exchange ends unanswered.
    void unitVanishes()
    {
        QSignalSpy lost(m_port.get(), &Port::lost);
        m_port->open();
        m_port->setBaud(9600);
        QCOMPARE(m_engine->sendAndWait(m_readSysNr), SendStatus::Answered);

        const QString terminal = QFileInfo(m_link).canonicalFilePath();
        QTimer::singleShot(40, m_port.get(), [this] { m_sim->kill(); });
        const double cpuBefore = processCpuSeconds();
        const qint64 wallBefore = m_clock->monoMs();
        QCOMPARE(m_engine->sendAndWait(m_readOther), SendStatus::NoAnswer);
        // Some time with the port gone, for a spinning poll to show.
        m_engine->waitMs(200, true);
        const double cpu = processCpuSeconds() - cpuBefore;
        const double wall = double(m_clock->monoMs() - wallBefore) / 1000.0;

        QCOMPARE(lost.count(), 1);
        QVERIFY(!m_port->isOpen());
        QVERIFY2(cpu < 0.5 * wall, qPrintable(QStringLiteral("%1 s of CPU in %2 s").arg(cpu).arg(wall)));
        QCOMPARE(m_engine->sendAndWait(m_readSysNr), SendStatus::NoAnswer); // puts go nowhere now
        // The terminal is gone. Its number may already serve another test's terminal
        // (the tests run side by side): the port is opened only while no terminal has
        // that number, so as never to take another test's line.
        if (!QFileInfo::exists(terminal))
            QVERIFY_THROWS_EXCEPTION(PortError, m_port->open());
    }
};

QTEST_GUILESS_MAIN(TestPtyLink)
#include "test_pty_link.moc"
