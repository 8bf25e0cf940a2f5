/*
 * Tests PortCapture's trace and log facilities inside a temporary working directory. Each test
 * drives a capture through port opening, traffic and closing, and through the On, Off and Dump
 * states, then checks which entries reach the files named by kTraceFileName and kLogFileName.
 * makeCapture hands every capture a clock that returns m_now, which nothing changes, so timestamps
 * in the expected text are fixed. init deletes the log directory before every test function and
 * data row. The data-driven states rows run once per facility; the other tests cover an earlier
 * file, a missing directory, capacity trimming and line layout.
 */
#include "ports/portcapture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Needed so CaptureState can be a QTest data column and a QFETCH target.
Q_DECLARE_METATYPE(molvex::CaptureState)

using namespace molvex;

namespace {

// Stored in an int column, so states() compares the fetched int against these enumerators.
enum Facility { Trace, Log };

QByteArray readFile(const QString &name)
{
    QFile f(name);
    // A missing or unopenable file yields an empty array, so content checks against a file that
    // was never written find no text.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The off/on/dump states of the port's two capture facilities, driven the way the port
// drives them (open, traffic, close) and the window sets them (on, off, dump).
class TestCapture : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Restored in cleanupTestCase so the process leaves the temporary directory before it is
    // deleted.
    QString m_oldCwd;
    // Every timestamp in the expected strings below comes from this value.
    QDateTime m_now{QDate(2026, 12, 10), QTime(14, 0, 0)};

    PortCapture makeCapture()
    {
        // The clock lambda captures this, so the test object must outlive every capture made here.
        return PortCapture([this] { return m_now; });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_oldCwd = QDir::currentPath();
        // From here on, relative paths such as "log" resolve inside the temporary directory.
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }
    void cleanupTestCase() { QDir::setCurrent(m_oldCwd); }
    // Starting with no log directory is what missingDirectory relies on, and it keeps one row's
    // files from satisfying the next row's checks.
    void init() { QDir(QStringLiteral("log")).removeRecursively(); }

    void states_data()
    {
        QTest::addColumn<int>("facility");
        QTest::addColumn<QStringList>("steps");     // open close on off dump; any other word is traffic
        QTest::addColumn<bool>("fileWritten");
        QTest::addColumn<QStringList>("inFile");
        QTest::addColumn<QStringList>("notInFile");
        QTest::addColumn<CaptureState>("finalState");

        // Each scenario is added twice, with row names prefixed "trace: " or "log: ".
        for (int facility : {Trace, Log}) {
            const char *name = facility == Trace ? "trace" : "log";
            // newRow returns a reference, and the lambda returns its address so each row can be
            // filled through *row(...).
            auto row = [&](const char *what) { return &QTest::newRow(QByteArray(name).append(": ").append(what).constData()); };
            *row("on while closed starts at the next opening")
                << facility << QStringList{"on", "early", "open", "late", "close"} << true << QStringList{"late"}
                << QStringList{"early"} << CaptureState::On;
            *row("on while open captures at once")
                << facility << QStringList{"open", "before", "on", "after", "dump"} << true << QStringList{"after"}
                << QStringList{"before"} << CaptureState::Off;
            *row("dump while open writes what was captured and ends it")
                << facility << QStringList{"open", "on", "first", "dump", "second", "close"} << true << QStringList{"first"}
                << QStringList{"second"} << CaptureState::Off;
            *row("dump while closed writes nothing")
                << facility << QStringList{"on", "dump"} << false << QStringList{} << QStringList{} << CaptureState::Off;
            *row("close dumps, and the next opening captures again into a new file")
                << facility << QStringList{"on", "open", "first", "close", "open", "second", "close"} << true
                << QStringList{"second"} << QStringList{"first"} << CaptureState::On;
            *row("off discards what was captured")
                << facility << QStringList{"on", "open", "first", "off", "close"} << false << QStringList{}
                << QStringList{} << CaptureState::Off;
            *row("never on writes nothing")
                << facility << QStringList{"open", "first", "close"} << false << QStringList{} << QStringList{}
                << CaptureState::Off;
        }
    }
    void states()
    {
        QFETCH(int, facility);
        QFETCH(QStringList, steps);
        QFETCH(bool, fileWritten);
        QFETCH(QStringList, inFile);
        QFETCH(QStringList, notInFile);
        QFETCH(CaptureState, finalState);

        PortCapture capture = makeCapture();
        // The other facility stays on throughout and must not leak into this one's file.
        if (facility == Trace)
            capture.setLogState(CaptureState::On);
        else
            capture.setTraceState(CaptureState::On);
        // On, off and dump reach only the facility under test; the other facility was switched on
        // just above.
        auto set = [&](CaptureState s) { facility == Trace ? capture.setTraceState(s) : capture.setLogState(s); };
        for (const QString &step : steps) {
            if (step == "open") {
                capture.portOpened();
            } else if (step == "close") {
                capture.portClosing();
            } else if (step == "on") {
                set(CaptureState::On);
            } else if (step == "off") {
                set(CaptureState::Off);
            } else if (step == "dump") {
                set(CaptureState::Dump);
            } else {
                // Every traffic word goes to both facilities with different prefixes, so the final
                // leak check can spot the other facility's entries.
                capture.traceBytes(TraceDirection::Sent, "T-" + step.toLatin1());
                capture.logEvent("L-" + step);
            }
        }
        const QString file = facility == Trace ? QString(kTraceFileName) : QString(kLogFileName);
        const QString prefix = facility == Trace ? "T-" : "L-";
        // Rows where capture was never on, was turned off, or was dumped while closed expect no
        // file at all, not an empty one.
        QCOMPARE(QFile::exists(file), fileWritten);
        const QByteArray text = readFile(file);
        for (const QString &s : inFile)
            QVERIFY2(text.contains((prefix + s).toLatin1()), text.constData());
        for (const QString &s : notInFile)
            QVERIFY2(!text.contains((prefix + s).toLatin1()), text.constData());
        QVERIFY2(!text.contains(facility == Trace ? "L-" : "T-"), "the other facility's entries leaked in");
        // For example, "close dumps…" ends On because a close dumps but keeps capturing for the
        // next opening, while a dump while open ends Off.
        QCOMPARE(facility == Trace ? capture.traceState() : capture.logState(), finalState);
    }

    // A dump replaces an earlier file; a dump while closed leaves an earlier file alone.
    void earlierFile()
    {
        QDir().mkpath("log");
        {
            QFile old(kTraceFileName);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("earlier capture\n");
        }
        PortCapture capture = makeCapture();
        capture.setTraceState(CaptureState::On);
        // The port was never opened, so this dump must leave the earlier file byte for byte.
        capture.setTraceState(CaptureState::Dump);
        QCOMPARE(readFile(kTraceFileName), QByteArray("earlier capture\n"));

        capture.setTraceState(CaptureState::On);
        capture.portOpened();
        capture.traceBytes(TraceDirection::Received, "new");
        // This dump follows captured traffic and must overwrite the earlier file rather than
        // append to it.
        capture.setTraceState(CaptureState::Dump);
        const QByteArray text = readFile(kTraceFileName);
        // "<<" marks Received bytes and ">>" marks Sent bytes in a trace line.
        QVERIFY(text.contains("<< new"));
        QVERIFY(!text.contains("earlier"));
    }

    // The log directory is made when missing; the file is complete or absent.
    void missingDirectory()
    {
        PortCapture capture = makeCapture();
        capture.setLogState(CaptureState::On);
        capture.portOpened();
        capture.logEvent("Open");
        capture.portClosing();
        // The line is the clock's timestamp with milliseconds, then the event text.
        QVERIFY(readFile(kLogFileName).contains("2026-12-10 14:00:00.000 Open"));
    }

    // Beyond the capacity the oldest entries go: bytes for the trace, events for the log.
    void capacity()
    {
        PortCapture capture = makeCapture();
        capture.setTraceCapacity(10);
        capture.setLogCapacity(3);
        capture.setTraceState(CaptureState::On);
        capture.setLogState(CaptureState::On);
        capture.portOpened();
        // Here 10 sent plus 5 received bytes make 15 against a capacity of 10, so the first 5 sent
        // bytes go. "56789" stays on its own line and the header reports 5 dropped.
        capture.traceBytes(TraceDirection::Sent, "0123456789");
        capture.traceBytes(TraceDirection::Received, "ABCDE");
        // Five events against a capacity of 3: events 1 and 2 are dropped, which the log header
        // reports as 2 older.
        for (int i = 1; i <= 5; ++i)
            capture.logEvent(QStringLiteral("event %1").arg(i));
        QCOMPARE(capture.traceHeld(), 10);
        QCOMPARE(capture.logHeld(), 3);
        capture.portClosing();

        const QList<QByteArray> trace = readFile(kTraceFileName).split('\n');
        QVERIFY2(trace.value(0).contains("10 bytes (5 older dropped)"), trace.value(0).constData());
        QCOMPARE(trace.value(1), QByteArray("2026-12-10 14:00:00.000 >> 56789  |  35 36 37 38 39"));
        QCOMPARE(trace.value(2), QByteArray("2026-12-10 14:00:00.000 << ABCDE  |  41 42 43 44 45"));

        const QByteArray log = readFile(kLogFileName);
        QVERIFY(!log.contains("event 2"));
        QVERIFY(log.contains("event 3") && log.contains("event 5"));
        QVERIFY(log.contains("(2 older dropped)"));
    }

    // One line per chunk of up to 64 bytes: time, direction, text with <hh>, hex.
    void traceLines()
    {
        // Control bytes appear as lowercase <hh> in the text column and as uppercase hex in the
        // right column; '#' and 'v' show as 23 and 76.
        QCOMPARE(PortCapture::traceLine(m_now, TraceDirection::Sent, QByteArray("#v\x06\r", 4)),
                 QStringLiteral("2026-12-10 14:00:00.000 >> #v<06><0d>  |  23 76 06 0D"));
        PortCapture capture = makeCapture();
        capture.setTraceState(CaptureState::On);
        capture.portOpened();
        capture.traceBytes(TraceDirection::Sent, QByteArray(100, 'x'));
        capture.portClosing();
        const QList<QByteArray> lines = readFile(kTraceFileName).split('\n');
        // 100 bytes split into chunks of 64 and 36, and the trailing newline leaves an empty
        // fourth element after the split.
        QCOMPARE(lines.size(), 4); // header, 64 + 36 bytes, final newline
        QVERIFY(lines[1].contains(QByteArray(64, 'x') + "  |"));
        QVERIFY(lines[2].contains(QByteArray(36, 'x') + "  |"));
    }
};

// Runs the tests with a non-GUI application object; the capture needs no widgets.
QTEST_GUILESS_MAIN(TestCapture)
#include "test_capture.moc"
