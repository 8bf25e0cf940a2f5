// The service record: what a download run appends to log/service.jsonl, how the file
// is written, and which entries the history shows.

#include "records/servicerecord.h"
#include "test_download_fixture.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace molvex;
using namespace molvex::test;

namespace {

// A DownloadFixture whose runs also feed a ServiceRecorder; this member is built after the base,
// so the dl and surface it takes already exist.
struct RecordFixture : DownloadFixture {
    ServiceRecorder recorder{dl, surface};

    // Reads back whatever the run left at kServiceRecordFile; an absent file reads as no entries
    // (see skipsLinesThatAreNoEntry).
    QList<ServiceEntry> record() const { return readServiceRecord(kServiceRecordFile); }
};

// "sys type before after cs1 cs2 verdict repeats" of each entry, and the run's fields.
QStringList summary(const QList<ServiceEntry> &entries)
{
    // Nine fields joined by single spaces, so an empty field shows as two spaces in a row: in "1
    // U4 U40305 ..." the serial is empty, and a unit that never answered leaves a run of spaces
    // before "failed 0".
    QStringList lines;
    for (const ServiceEntry &e : entries)
        lines << QStringList{QString::number(e.sysNr), e.serial,    e.typeCode, e.versionBefore,        e.versionAfter,
                             e.checksum1,              e.checksum2, e.verdict,  QString::number(e.repeats)}
                     .join(u' ');
    return lines;
}

// A bare verified entry with just a time and a sys nr; the offset written in isoTime stays with
// the QDateTime, which the history test needs to judge each entry's own day.
ServiceEntry entryAt(const QString &isoTime, int sysNr)
{
    ServiceEntry e;
    e.time = QDateTime::fromString(isoTime, Qt::ISODate);
    e.sysNr = sysNr;
    e.verdict = kVerdictVerified;
    return e;
}

// Empty when the file cannot be opened, so a missing file and an empty one compare alike.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows its namesake
// reads with QFETCH.
class TestServiceRecord : public QObject {
    Q_OBJECT
private slots:
    void runs_data();
    void runs();
    void runFields();
    void refusedRunWritesNothing();
    void appendsWholeLines();
    void skipsLinesThatAreNoEntry();
    void unwritableRecordIsSaid_data();
    void unwritableRecordIsSaid();
    void history_data();
    void history();
};

void TestServiceRecord::runs_data()
{
    QTest::addColumn<int>("sendType");
    QTest::addColumn<QString>("units"); // unit specs separated by ';'
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<int>("stopAtMs"); // "Stop Sending" then; -1: never

    // after=0310 shows up as the version after, U40310, beside the version before, U40305; both
    // check sums match, so the verdict is verified with 0 repeats.
    QTest::newRow("good run") << int(SendType::BySysNr) << QStringLiteral("sys=1,after=0310")
                              << QStringList{QStringLiteral("1  U4 U40305 U40310 54A9E4 54A9E4 verified 0")} << -1;
    // badsum makes the first check sum read 54A9E5 against 54A9E4, and that difference alone turns
    // the verdict to failed.
    QTest::newRow("check sums differ") << int(SendType::BySysNr) << QStringLiteral("sys=1,after=0310,badsum")
                                       << QStringList{QStringLiteral("1  U4 U40305 U40310 54A9E5 54A9E4 failed 0")} << -1;
    // The request asks for sys 1 (set in runs()) but the only unit is sys 9, so the entry keeps
    // the requested number and the type, with every version and sum empty.
    QTest::newRow("no unit answers") << int(SendType::BySysNr) << QStringLiteral("sys=9")
                                     << QStringList{QStringLiteral("1  U4     failed 0")} << -1;
    // noack=1 leaves the version before known but no version after and no check sums, and the
    // repeats field counts 8.
    QTest::newRow("a line never acknowledged")
        << int(SendType::BySysNr) << QStringLiteral("sys=1,noack=1")
        << QStringList{QStringLiteral("1  U4 U40305    failed 8")} << -1;
    // In a set run each member of setText "3,5" gets its own entry, and the second check sum
    // column stays empty.
    QTest::newRow("a set") << int(SendType::BySet)
                           << QStringLiteral("sys=3,after=0310;sys=5,after=0310")
                           << QStringList{QStringLiteral("3  U4 U40305 U40310 54A9E4  verified 0"),
                                          QStringLiteral("5  U4 U40305 U40310 54A9E4  verified 0")} << -1;
    // Only unit 3 exists, yet the set still names 5, so 5 gets an entry of its own with nothing
    // but the type and a failed verdict.
    QTest::newRow("a set with a unit missing")
        << int(SendType::BySet) << QStringLiteral("sys=3,after=0310")
        << QStringList{QStringLiteral("3  U4 U40305 U40310 54A9E4  verified 0"), QStringLiteral("5  U4     failed 0")} << -1;
    // By restart the entry has sys nr 0 and the serial from serialField, and no version before,
    // since the unit starts in its bootloader.
    QTest::newRow("by restart names the serial")
        << int(SendType::ByRestart) << QStringLiteral("sys=4,serial=123456,startboot,after=0310")
        << QStringList{QStringLiteral("0 123456 U4  U40310 54A9E4 54A9E4 verified 0")} << -1;
    // A stop after 10 s lands in the boot wait: the version before is known, nothing after it, and
    // the verdict reads stopped.
    QTest::newRow("stopped in the boot wait") << int(SendType::BySysNr) << QStringLiteral("sys=1,after=0310")
                                              << QStringList{QStringLiteral("1  U4 U40305    stopped 0")} << 10000;
}

void TestServiceRecord::runs()
{
    QFETCH(int, sendType);
    QFETCH(QString, units);
    QFETCH(QStringList, expected);
    QFETCH(int, stopAtMs);

    RecordFixture f;
    // Scheduled before run() so that it fires from inside the run at the given fixture time.
    if (stopAtMs >= 0)
        f.at(stopAtMs, [&f] { f.dl.stop(); });
    for (const QString &spec : units.split(u';'))
        f.addUnit(spec);
    f.sendType(SendType(sendType));
    // Every row gets the same request; the send type decides which of sysNr, setText or
    // serialField the run goes by.
    f.request.sysNr = 1;
    f.request.setText = QStringLiteral("3,5");
    f.request.serialField = QStringLiteral("123456");
    f.request.sameVersionAnswer = PresetAnswer::Yes;
    // run() returns true in every row, failed and stopped ones included, so the outcome is checked
    // only through the record.
    QVERIFY(f.run());
    QCOMPARE(summary(f.record()), expected);
    // The download log file stays as it is, beside the record (a stop writes none).
    QCOMPARE(f.logFiles().filter(QStringLiteral("File_Download")).size(), stopAtMs >= 0 ? 0 : 1);
}

// The fields that come from the run rather than the unit, and the JSON as written.
void TestServiceRecord::runFields()
{
    RecordFixture f;
    f.addUnit(QStringLiteral("sys=12,after=0310"));
    f.sendType(SendType::BySysNr);
    f.request.sysNr = 12;
    f.request.port = QStringLiteral("/dev/ttyS4");
    // Taken before the run so the entry's time can be bounded: it must lie within a second of
    // this.
    const QDateTime before = f.clock.now();
    QVERIFY(f.run());
    const QList<ServiceEntry> entries = f.record();
    QCOMPARE(entries.size(), 1);
    const ServiceEntry &e = entries.first();
    QCOMPARE(e.port, QStringLiteral("/dev/ttyS4"));
    QCOMPARE(e.sendType, QStringLiteral("RS 485 sys nr."));
    QVERIFY(qAbs(e.time.msecsTo(before)) < 1000);
    // From the start of the unit's turn to the end of the run: at least the boot wait.
    QVERIFY2(e.durationMs > 15000 && e.durationMs < 60000, qPrintable(QString::number(e.durationMs)));
    // The whole file: a single entry written as one JSON line ending in a newline.
    const QByteArray line = fileBytes(kServiceRecordFile);
    QVERIFY(line.endsWith('\n'));
    QCOMPARE(line.count('\n'), 1);
    const QJsonObject json = QJsonDocument::fromJson(line).object();
    QCOMPARE(json.value("sysNr").toInt(), 12);
    // The unit had no serial; it is written as JSON null, not as an empty string.
    QVERIFY(json.value("serial").isNull());
    QCOMPARE(json.value("verdict").toString(), QStringLiteral("verified"));
}

void TestServiceRecord::refusedRunWritesNothing()
{
    RecordFixture f;
    f.sendType(SendType::BySet);
    f.request.setText = QStringLiteral("7-4");
    // The run still returns true for the set "7-4", but writes no entry and does not even create
    // the file.
    QVERIFY(f.run());
    QVERIFY(!QFile::exists(kServiceRecordFile));
}

// Runs append; what was there stays byte for byte, and a line an earlier failure cut
// short is closed off so that the new entry stands on its own line.
void TestServiceRecord::appendsWholeLines()
{
    // Works straight on the append and read functions in a fresh temporary directory, without a
    // run; base is where kServiceRecordFile is placed.
    QTemporaryDir dir;
    const QDir base(dir.path());
    const QString path = base.filePath(kServiceRecordFile);
    QVERIFY(appendServiceEntries({entryAt("2026-12-10T09:00:00+01:00", 3)}, base));
    const QByteArray first = fileBytes(path);
    QVERIFY(appendServiceEntries({entryAt("2026-12-11T09:00:00+01:00", 7), entryAt("2026-12-11T09:01:00+01:00", 8)},
                                 base));
    // The second append keeps the first line byte for byte and adds two more: 3 entries in all.
    QVERIFY(fileBytes(path).startsWith(first));
    QCOMPARE(readServiceRecord(path).size(), 3);

    // Leaves an unterminated fragment at the end, as if an earlier write had stopped partway.
    QFile cut(path);
    QVERIFY(cut.open(QIODevice::Append));
    cut.write("{\"time\":\"2026-12-12T");
    cut.close();
    QVERIFY(appendServiceEntries({entryAt("2026-12-12T10:00:00+01:00", 9)}, base));
    int skipped = -1;
    const QList<ServiceEntry> entries = readServiceRecord(path, &skipped);
    // The fragment is skipped as one line and the new entry still parses, so the append started it
    // on a fresh line: 3 + 1 = 4 entries.
    QCOMPARE(skipped, 1);
    QCOMPARE(entries.size(), 4);
    QCOMPARE(entries.last().sysNr, 9);
    // Writing the last entry to JSON and reading it back gives an equal entry.
    QCOMPARE(entries.last(), *ServiceEntry::fromJson(entries.last().toJson()));
}

void TestServiceRecord::skipsLinesThatAreNoEntry()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("service.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Five lines that are no entry (not JSON, an array, no time, a sys nr given as a string, an
    // empty line) and one full entry.
    file.write("not json\n[1,2]\n{\"sysNr\":3}\n{\"time\":\"2026-12-10T09:00:00+01:00\",\"sysNr\":\"3\"}\n\n"
               "{\"time\":\"2026-12-10T09:00:00+01:00\",\"sysNr\":3,\"verdict\":\"verified\"}\n");
    file.close();
    int skipped = 0;
    const QList<ServiceEntry> entries = readServiceRecord(path, &skipped);
    // Only 4 are counted as skipped: the empty line is passed over without being counted.
    QCOMPARE(skipped, 4);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first().verdict, QStringLiteral("verified"));
    // A file that does not exist reads as no entries rather than an error.
    QCOMPARE(readServiceRecord(dir.filePath(QStringLiteral("missing.jsonl")), &skipped).size(), 0);
}

// What stands in the record's place and is not a regular file of its own gets no line:
// the run ends as it would have, both logs say why, and nothing is written through a
// link (its target stays as it was, or missing).
void TestServiceRecord::unwritableRecordIsSaid_data()
{
    // why is the tail of the message both logs must start with; a directory gets the system's own
    // error text, links and FIFOs a worded reason.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("why");
    QTest::newRow("directory") << "directory" << "Is a directory";
    QTest::newRow("link to a file") << "link to a file" << "it is a symbolic link, which is not followed";
    QTest::newRow("link to nothing") << "link to nothing" << "it is a symbolic link, which is not followed";
    QTest::newRow("FIFO") << "FIFO" << "it is not a regular file";
}

void TestServiceRecord::unwritableRecordIsSaid()
{
    QFETCH(QString, kind);
    QFETCH(QString, why);
    RecordFixture f;
    f.addUnit(QStringLiteral("sys=1,after=0310"));
    // The obstacle is made at the record's own path, so its folder must exist first.
    QVERIFY(QDir().mkpath(QStringLiteral("log")));
    // The link target lives outside log, so anything written through the link would land where the
    // check after the run can see it.
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("other.jsonl"));
    if (kind == QLatin1String("directory")) {
        // Makes a directory at the record file's own path.
        QVERIFY(QDir().mkpath(kServiceRecordFile));
    } else if (kind == QLatin1String("FIFO")) {
        // A FIFO in the record's place; mode 0600 lets the owner read and write it.
        QCOMPARE(::mkfifo(kServiceRecordFile.toLocal8Bit().constData(), 0600), 0);
    } else {
        // Only this case gets a target file with known content; for "link to nothing" the link
        // dangles.
        if (kind == QLatin1String("link to a file")) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("someone else's\n");
        }
        // On Unix QFile::link makes a symbolic link at kServiceRecordFile pointing to target.
        QVERIFY(QFile::link(target, kServiceRecordFile));
    }
    f.sendType(SendType::BySysNr);
    // The run ends as usual; the failure shows only in what it says.
    QVERIFY(f.run());
    const QString said = QStringLiteral("Could not write service record log/service.jsonl: ") + why;
    // The record message is the last line both of the final messages and of the activity log.
    QVERIFY2(f.finals().last().startsWith(said), qPrintable(f.finals().last()));
    QVERIFY(f.activity().last().startsWith(said));
    // The target is unchanged, or for every other kind still absent.
    if (kind == QLatin1String("link to a file"))
        QCOMPARE(fileBytes(target), QByteArray("someone else's\n"));
    else
        QVERIFY(!QFile::exists(target));
}

void TestServiceRecord::history_data()
{
    QTest::addColumn<QString>("since");
    QTest::addColumn<int>("sysNr"); // -1: any
    QTest::addColumn<QList<int>>("expected");

    // Expected lists are sys nrs in time order: 5 (10th 09:00), 3 (10th 23:30), 7 (11th), then 3
    // and 0 (12th).
    QTest::newRow("all, sorted by time") << QString() << -1 << QList<int>{5, 3, 7, 3, 0};
    // Since a day includes that day; the sys 3 entry at 23:30 on the 10th stays out because its
    // own offset puts it on the 10th.
    QTest::newRow("since a day") << QStringLiteral("2026-12-11") << -1 << QList<int>{7, 3, 0};
    QTest::newRow("since the first day") << QStringLiteral("2026-12-09") << -1 << QList<int>{5, 3, 7, 3, 0};
    QTest::newRow("since after the last") << QStringLiteral("2026-12-13") << -1 << QList<int>{};
    QTest::newRow("one unit") << QString() << 3 << QList<int>{3, 3};
    QTest::newRow("one unit since a day") << QStringLiteral("2026-12-11") << 3 << QList<int>{3};
    // sysNr 0 filters for entries addressed as 0 and matches only that one; only -1 in this table
    // leaves the filter unset.
    QTest::newRow("units addressed as any") << QString() << 0 << QList<int>{0};
    QTest::newRow("a unit never serviced") << QString() << 200 << QList<int>{};
}

void TestServiceRecord::history()
{
    QFETCH(QString, since);
    QFETCH(int, sysNr);
    QFETCH(QList<int>, expected);

    // File order is not time order; the day is the entry's own local day (23:30 at
    // +01:00 on the 10th is the 10th, though it is the 11th in some other zone).
    const QList<ServiceEntry> entries{entryAt("2026-12-11T08:00:00+01:00", 7), entryAt("2026-12-10T09:00:00+01:00", 5),
                                      entryAt("2026-12-10T23:30:00+01:00", 3), entryAt("2026-12-12T10:00:00+01:00", 3),
                                      entryAt("2026-12-12T11:00:00+01:00", 0)};
    HistoryFilter filter;
    if (!since.isEmpty())
        filter.since = QDate::fromString(since, Qt::ISODate);
    // Negative means no sys nr filter, so the field stays unset and every number passes.
    if (sysNr >= 0)
        filter.sysNr = sysNr;
    QList<int> shown;
    // historyOf gets the entries out of time order and returns them filtered and sorted.
    for (const ServiceEntry &e : historyOf(entries, filter))
        shown << e.sysNr;
    QCOMPARE(shown, expected);
}

// Builds a main with a QCoreApplication and no GUI; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestServiceRecord)
#include "test_service_record.moc"
