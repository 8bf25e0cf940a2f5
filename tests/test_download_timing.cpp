// Whole runs in virtual time against timed transcripts kept in tests/golden/timing/:
// the same frames in the same order, each within 1 ms of its recorded moment. The
// recordings were made with the run's 1 ms timer; the run's work must still happen at
// the first moment it is due. MOLVEX_WRITE_GOLDEN=1 writes the files anew.
#include "test_download_fixture.h"

#include <QDir>
#include <QFile>
#include <cstdlib>

using namespace molvex;
using namespace molvex::test;

namespace {

// Each data row sets up a DownloadFixture with a send type, unit specs, set text and an optional
// queued answer, then runs it to completion. The bus log is turned into lines of microseconds and
// text, and compared with the stored file named after the row. Files hold one "us text" pair per
// line, split at the first space. With MOLVEX_WRITE_GOLDEN set, the file is written before it is
// read, so that run compares the log against itself.
constexpr qint64 kToleranceUs = 1000;

struct Entry {
    qint64 us;
    QString text; // ">> bytes" or "<< bytes"
};

// Keeps the bus order and marks each entry ">> " when sent and "<< " when received, followed by
// the describeBytes form of its bytes.
QList<Entry> timedEntries(const sim::SimBus &bus)
{
    QList<Entry> out;
    for (const auto &e : bus.entries())
        out.append({e.us, (e.sent ? QStringLiteral(">> ") : QStringLiteral("<< ")) + describeBytes(e.bytes)});
    return out;
}

QString goldenPath(const QString &name)
{
    return QStringLiteral(MOLVEX_TESTS_DIR "/golden/timing/") + name + QStringLiteral(".txt");
}

// mkpath also creates missing parent directories; the result is false only when the file cannot be
// opened, and Truncate drops any older, longer recording.
bool writeGolden(const QString &name, const QList<Entry> &entries)
{
    QDir().mkpath(QStringLiteral(MOLVEX_TESTS_DIR "/golden/timing"));
    QFile file(goldenPath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const Entry &e : entries)
        file.write(QByteArray::number(e.us) + ' ' + e.text.toLatin1() + '\n');
    return true;
}

// A missing or unreadable file gives an empty list, which the test reports as having no recording.
QList<Entry> readGolden(const QString &name)
{
    QList<Entry> out;
    QFile file(goldenPath(name));
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The final newline leaves an empty last piece, and it has no space, so it is skipped; space >
    // 0 also skips lines that start with a space.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype space = line.indexOf(' ');
        if (space > 0)
            out.append({line.left(space).toLongLong(), QString::fromLatin1(line.mid(space + 1))});
    }
    return out;
}

} // namespace

class TestDownloadTiming : public QObject {
    Q_OBJECT
private slots:
    void timedTranscripts_data()
    {
        QTest::addColumn<int>("sendType");
        QTest::addColumn<QStringList>("units");
        QTest::addColumn<QString>("set");
        // With -1, no answer is queued on the surface.
        QTest::addColumn<int>("yesAfterMs"); // the version question answered Yes this late (-1: not asked)
        QTest::newRow("one unit") << int(SendType::BySysNr) << QStringList{"sys=1,after=0310"} << "" << -1;
        QTest::newRow("a set of three")
            << int(SendType::BySet) << QStringList{"sys=1,after=0310", "sys=2,after=0310", "sys=3,after=0310"}
            << "1-3" << -1;
        QTest::newRow("restart") << int(SendType::ByRestart) << QStringList{"sys=1,startboot,after=0310"} << "" << -1;
        QTest::newRow("RS-232") << int(SendType::Rs232) << QStringList{"sys=1,after=0310"} << "" << -1;
        QTest::newRow("no answer to the reset")
            << int(SendType::BySysNr) << QStringList{"sys=1,noreset,after=0310"} << "" << -1;
        QTest::newRow("a line repeated") << int(SendType::BySysNr) << QStringList{"sys=1,noack=2"} << "" << -1;
        QTest::newRow("late boot") << int(SendType::BySysNr) << QStringList{"sys=1,after=0310,boottime=22000"} << ""
                                   << -1;
        QTest::newRow("never boots") << int(SendType::BySysNr) << QStringList{"sys=1,boottime=100000"} << "" << -1;
        QTest::newRow("stored check sum never given")
            << int(SendType::BySysNr) << QStringList{"sys=1,after=0310,mute=11"} << "" << -1;
        QTest::newRow("a set with a silent unit")
            << int(SendType::BySet) << QStringList{"sys=1,after=0310", "sys=2,silent"} << "1,2" << -1;
        QTest::newRow("question answered after 4 s")
            << int(SendType::BySysNr) << QStringList{"sys=1,version=0310,after=0310"} << "" << 4000;
    }
    void timedTranscripts()
    {
        QFETCH(int, sendType);
        QFETCH(QStringList, units);
        QFETCH(QString, set);
        QFETCH(int, yesAfterMs);
        DownloadFixture f;
        f.sendType(SendType(sendType));
        f.request.setText = set;
        for (const QString &unit : units)
            f.addUnit(unit);
        if (yesAfterMs >= 0)
            f.surface.queueAnswer(true, yesAfterMs);
        QVERIFY(f.run());
        const QList<Entry> now = timedEntries(f.bus);
        // Spaces become underscores, so the row "a set of three" uses a_set_of_three.txt.
        const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'));
        if (qEnvironmentVariableIntValue("MOLVEX_WRITE_GOLDEN") == 1)
            QVERIFY(writeGolden(name, now));

        const QList<Entry> recorded = readGolden(name);
        QVERIFY2(!recorded.isEmpty(), qPrintable("no recording " + goldenPath(name)));
        // The counts are compared first, so recorded[i] is in range for every i in the loop.
        QCOMPARE(now.size(), recorded.size());
        for (qsizetype i = 0; i < now.size(); ++i) {
            QCOMPARE(now[i].text, recorded[i].text);
            // Both bounds are inclusive: recorded 4400 and now 5400 gives 1000 and passes, while
            // now 5401 fails.
            const qint64 late = now[i].us - recorded[i].us;
            QVERIFY2(late <= kToleranceUs && late >= -kToleranceUs,
                     qPrintable(QStringLiteral("entry %1 %2: at %3 us, recorded at %4 us")
                                    .arg(i)
                                    .arg(now[i].text)
                                    .arg(now[i].us)
                                    .arg(recorded[i].us)));
        }
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestDownloadTiming)
#include "test_download_timing.moc"
