// Files from outside the program, across every reader: only a regular file within the
// reader's bound is read. A device, a FIFO, a directory or a file over the bound is
// refused with the reason, at once (a FIFO without a writer does not hold the reader),
// and a link is read as what it points to.

#include "calendar/weekfile.h"
#include "cli/commands.h"
#include "cli/exitstatus.h"
#include "download/firmware.h"
#include "link/outsidefile.h"
#include "records/servicerecord.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace molvex;

namespace {

const QByteArray kWeek = "Time,Mon,Tue,Wed,Thu,Fri,Sat,Sun\n"
                         "From,6:30,,,,,,\nTo,8:00,,,,,,\nFrom,,,,,,,\nTo,,,,,,,\n"
                         "From,,,,,,,\nTo,,,,,,,\nFrom,,,,,,,\nTo,,,,,,,\n";
const QByteArray kFirmwareFile = ":00000001FF\r\n";
const QByteArray kRecordLine = "{\"time\":\"2026-12-10T09:00:00+01:00\",\"sysNr\":3,\"verdict\":\"verified\"}\n";

// What a reader made of a path: read, or refused with a reason.
struct Outcome {
    bool read = false;
    QString reason;
};

struct Reader {
    QByteArray good;  // a file it reads
    qint64 maxBytes;  // its bound on the whole file
    std::function<Outcome(const QString &)> read;
};

Reader reader(const QString &name)
{
    if (name == QLatin1String("week file")) {
        return {kWeek, kWeekFileMaxBytes, [](const QString &path) {
                    Outcome o;
                    o.read = readWeekFileText(path, &o.reason).has_value();
                    return o;
                }};
    }
    if (name == QLatin1String("firmware file")) {
        return {kFirmwareFile, kFirmwareMaxBytes, [](const QString &path) {
                    Outcome o;
                    QList<QByteArray> lines;
                    o.read = readFirmwareLines(path, lines, &o.reason) == FirmwareError::None;
                    return o;
                }};
    }
    // The record has no bound on the whole, only on a line.
    return {kRecordLine, 0, [](const QString &path) {
                Outcome o;
                int skipped = 0;
                const QList<ServiceEntry> entries = readServiceRecord(path, &skipped, &o.reason);
                o.read = o.reason.isEmpty() && entries.size() == 1;
                return o;
            }};
}

// A path of each kind in a scratch folder; "good" is the file the others point to.
class Place {
public:
    QString make(const QString &kind, const QByteArray &good, qint64 maxBytes)
    {
        const QString goodPath = writeFile(QStringLiteral("good"), good);
        const QString path = m_dir.filePath(kind);
        if (kind == QLatin1String("regular file"))
            return goodPath;
        if (kind == QLatin1String("link to a regular file"))
            QFile::link(goodPath, path);
        else if (kind == QLatin1String("link to a device"))
            QFile::link(QStringLiteral("/dev/zero"), path);
        else if (kind == QLatin1String("device"))
            return QStringLiteral("/dev/null");
        else if (kind == QLatin1String("FIFO"))
            ::mkfifo(QFile::encodeName(path).constData(), 0600);
        else if (kind == QLatin1String("directory"))
            QDir().mkpath(path);
        else if (kind == QLatin1String("oversized")) // one byte over, sparse: cheap even at 16 MB
            QFile(writeFile(kind, good)).resize(maxBytes + 1);
        return path;
    }

private:
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(bytes);
        return file.fileName();
    }

    QTemporaryDir m_dir;
};

const QStringList kKinds{"regular file", "link to a regular file", "device",   "link to a device",
                         "FIFO",         "directory",              "oversized"};

// The reason each kind is refused with; empty: it is read.
QString expectedReason(const QString &kind, qint64 maxBytes)
{
    if (kind == QLatin1String("device") || kind == QLatin1String("link to a device"))
        return QStringLiteral("is a device, not a regular file");
    if (kind == QLatin1String("FIFO"))
        return QStringLiteral("is a FIFO, not a regular file");
    if (kind == QLatin1String("directory"))
        return QStringLiteral("is a directory, not a regular file");
    if (kind == QLatin1String("oversized"))
        return QStringLiteral("is larger than ") + byteSizeText(maxBytes);
    return {};
}

} // namespace

class TestOutsideFiles : public QObject {
    Q_OBJECT

private slots:
    void readers_data()
    {
        QTest::addColumn<QString>("readerName");
        QTest::addColumn<QString>("kind");
        for (const char *name : {"week file", "firmware file", "service record"}) {
            for (const QString &kind : kKinds) {
                if (QLatin1String(name) == QLatin1String("service record") && kind == QLatin1String("oversized"))
                    continue; // see overlongRecordLine
                QTest::addRow("%s, %s", name, qPrintable(kind)) << QString::fromLatin1(name) << kind;
            }
        }
    }
    void readers()
    {
        QFETCH(QString, readerName);
        QFETCH(QString, kind);
        const Reader r = reader(readerName);
        Place place;
        const QString path = place.make(kind, r.good, r.maxBytes);
        QElapsedTimer timer;
        timer.start();
        const Outcome outcome = r.read(path);
        QVERIFY2(timer.elapsed() < 2000, "the reader waited on the file");
        const QString expected = expectedReason(kind, r.maxBytes);
        QCOMPARE(outcome.read, expected.isEmpty());
        QCOMPARE(outcome.reason, expected);
    }

    // The bound is on the file's size and on what is read: the limit itself is taken.
    void boundIsInclusive()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("f")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(100));
        QString reason;
        QCOMPARE(readOutsideFile(file.fileName(), 100, &reason).value_or("x").size(), 100);
        QVERIFY(!readOutsideFile(file.fileName(), 99, &reason));
        QCOMPARE(reason, QStringLiteral("is larger than 99 bytes"));
        bool missing = false;
        QVERIFY(!readOutsideFile(dir.filePath(QStringLiteral("none")), 100, &reason, &missing));
        QVERIFY(missing);
    }

    // The record is read line by line: a line over the bound is skipped as no entry
    // and the lines around it are read; a record without a file is empty, not an error.
    void overlongRecordLine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("service.jsonl"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kRecordLine);
        file.write(QByteArray(kServiceLineMaxBytes * 3, 'x') + '\n');
        file.write(kRecordLine);
        file.close();
        int skipped = 0;
        QString error;
        QCOMPARE(readServiceRecord(path, &skipped, &error).size(), 2);
        QCOMPARE(skipped, 1);
        QVERIFY(error.isEmpty());
        QCOMPARE(readServiceRecord(dir.filePath(QStringLiteral("missing")), &skipped, &error).size(), 0);
        QVERIFY(error.isEmpty());
    }

    // The command line ends at once with status 1 on what it cannot read: the week of
    // schedule --week (before any port is opened) and the record of history.
    void commands_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("status");
        QTest::newRow("schedule, link to a device") << "schedule" << "link to a device" << kExitFailed;
        QTest::newRow("schedule, FIFO") << "schedule" << "FIFO" << kExitFailed;
        QTest::newRow("schedule, oversized") << "schedule" << "oversized" << kExitFailed;
        QTest::newRow("history, regular file") << "history" << "regular file" << kExitDone;
        QTest::newRow("history, link to a regular file") << "history" << "link to a regular file" << kExitDone;
        QTest::newRow("history, directory") << "history" << "directory" << kExitFailed;
        QTest::newRow("history, FIFO") << "history" << "FIFO" << kExitFailed;
        QTest::newRow("history, link to a device") << "history" << "link to a device" << kExitFailed;
    }
    void commands()
    {
        QFETCH(QString, command);
        QFETCH(QString, kind);
        QFETCH(int, status);
        Place place;
        QElapsedTimer timer;
        timer.start();
        if (command == QLatin1String("schedule")) {
            const QString path = place.make(kind, kWeek, kWeekFileMaxBytes);
            QCOMPARE(runCommandLine({"molvex-cli", "schedule", "--res", "10", "--week", path, "--port", "/nonexistent/tty"}, MachinePaths{}), status);
        } else {
            QTemporaryDir work;
            const QString old = QDir::currentPath();
            QDir::setCurrent(work.path());
            QDir().mkpath(QStringLiteral("log"));
            const QString target = place.make(kind, kRecordLine, 0);
            if (kind == QLatin1String("directory"))
                QDir().mkpath(kServiceRecordFile);
            else if (kind == QLatin1String("regular file"))
                QFile::copy(target, kServiceRecordFile);
            else
                QFile::link(target, kServiceRecordFile);
            const int result = runCommandLine({"molvex-cli", "history"}, MachinePaths{});
            QDir::setCurrent(old);
            QCOMPARE(result, status);
        }
        QVERIFY2(timer.elapsed() < 2000, "the command waited on the file");
    }
};

QTEST_GUILESS_MAIN(TestOutsideFiles)
#include "test_outside_files.moc"
