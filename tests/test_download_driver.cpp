// The driver's pieces that need no line: the download set, the download log file and
// the elapsed-time text.
#include "download/downloader.h"
#include "download/downloadlog.h"
#include "download/downloadset.h"
#include "test_download_fixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace molvex;

class TestDownloadDriver : public QObject {
    Q_OBJECT

private slots:
    // The rows pin down how readSetNumber reads one number: leading blanks are skipped, an
    // optional sign comes first, and a "$", "x", "0x" or "0X" prefix switches to hex. Reading
    // stops at the first character that is no digit in that base. Text with no digits gives 0. For
    // example, "-$A" gives -10, and "$1G" stops at G and gives 1.
    void readNumber_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "42" << 42;
        QTest::newRow("leading blanks") << "   7" << 7;
        QTest::newRow("trailing blank") << "5 " << 5;
        QTest::newRow("stops at first non-digit") << "4-" << 4;
        QTest::newRow("stops at letters") << "12ab" << 12;
        QTest::newRow("sign alone") << "-" << 0;
        QTest::newRow("negative") << "-3" << -3;
        QTest::newRow("plus") << "+8" << 8;
        QTest::newRow("no digits") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("dollar hex") << "$A" << 10;
        QTest::newRow("x hex") << "x1f" << 31;
        QTest::newRow("0x hex") << "0x1F" << 31;
        QTest::newRow("0X hex") << "0X10" << 16;
        QTest::newRow("hex stops at non-hex") << "$1G" << 1;
        QTest::newRow("prefix without digits") << "$" << 0;
        QTest::newRow("negative hex") << "-$A" << -10;
        QTest::newRow("zero alone") << "0" << 0;
        // Twenty nines is far past the int range, and the result is clamped to the int maximum
        // rather than wrapped.
        QTest::newRow("huge saturates") << "99999999999999999999" << std::numeric_limits<int>::max();
    }
    void readNumber()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(readSetNumber(text), value);
    }

    // parseDownloadSet returns false on a bad item but keeps what it read before it, so "1,,2"
    // fails with {1}. A falling range such as "7-4" adds nothing and is no error here. Repeats and
    // the written order are kept. 359 is the highest number taken.
    void downloadSet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("good");
        QTest::addColumn<QList<int>>("numbers");
        using L = QList<int>;
        QTest::newRow("ranges and singles") << "1,3,4-7,10" << true << L{1, 3, 4, 5, 6, 7, 10};
        QTest::newRow("falling range gives nothing") << "7-4" << true << L{};
        QTest::newRow("falling range then a number") << "7-4,2" << true << L{2};
        QTest::newRow("empty item") << "1,,2" << false << L{1};
        QTest::newRow("comma at the end") << "1,2," << false << L{1, 2};
        QTest::newRow("zero") << "0" << false << L{};
        QTest::newRow("empty text") << "" << false << L{};
        QTest::newRow("repeats kept") << "2,2" << true << L{2, 2};
        QTest::newRow("order kept") << "10,1" << true << L{10, 1};
        // A lone "-3" is read as a range from zero, and zero is refused, so the list stays empty.
        QTest::newRow("minus three is a range from zero") << "-3" << false << L{};
        QTest::newRow("letters") << "ab" << false << L{};
        QTest::newRow("blanks around") << " 5 , 6" << true << L{5, 6};
        QTest::newRow("hex dollar") << "$A" << true << L{10};
        QTest::newRow("hex 0x") << "0x1F" << true << L{31};
        QTest::newRow("hex range") << "$A-$C" << true << L{10, 11, 12};
        QTest::newRow("highest code") << "359" << true << L{359};
        QTest::newRow("beyond any code") << "360" << false << L{};
        // An end past 359 refuses the whole range without adding any part of it, so "358-360"
        // gives an empty list and not {358, 359}.
        QTest::newRow("runaway range") << "1-0x7FFFFFFF" << false << L{};
        QTest::newRow("range to highest") << "358-359" << true << L{358, 359};
        QTest::newRow("range past highest") << "358-360" << false << L{};
    }
    void downloadSet()
    {
        QFETCH(QString, text);
        QFETCH(bool, good);
        QFETCH(QList<int>, numbers);
        QList<int> got;
        // The flag and the list are checked separately, because a failed parse still leaves its
        // numbers in got.
        QCOMPARE(parseDownloadSet(text, got), good);
        QCOMPARE(got, numbers);
    }

    // A set's units are taken in the order written, a range expanded in place.
    void setOrder()
    {
        // The fixture runs the whole set. The log writes each system number with two digits, so 1
        // becomes "01" and 10 stays "10".
        test::DownloadFixture f;
        f.sendType(SendType::BySet);
        f.request.setText = "1,3,4-7,10";
        QVERIFY(f.run());
        QCOMPARE(f.dl.setNumbers(), (QList<int>{1, 3, 4, 5, 6, 7, 10}));
        QCOMPARE(f.finals().filter("Start download sysnr"),
                 (QStringList{"Start download sysnr 01", "Start download sysnr 03", "Start download sysnr 04",
                              "Start download sysnr 05", "Start download sysnr 06", "Start download sysnr 07",
                              "Start download sysnr 10"}));
    }

    // The milliseconds are rounded half up to whole seconds, followed by "sek" with no separator.
    // For example, 37,499 gives 37sek, 37,500 gives 38sek and 999,600 gives 1000sek.
    void elapsedText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0sek";
        QTest::newRow("rounds down") << qint64(37'499) << "37sek";
        QTest::newRow("half rounds up") << qint64(37'500) << "38sek";
        QTest::newRow("three digits") << qint64(999'400) << "999sek";
        QTest::newRow("a thousand, plain") << qint64(999'600) << "1000sek";
        QTest::newRow("long, plain") << qint64(12'345'000) << "12345sek";
    }
    void elapsedText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QCOMPARE(molvex::elapsedText(ms), text);
    }

    // Named by year, month, hour and minute; a taken name gets "_2", "_3", ...
    void logFileNeverOverwrites()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QDir base(dir.path());
        const QDateTime first(QDate(2026, 12, 10), QTime(14, 5, 10));
        const QDateTime second(QDate(2026, 12, 20), QTime(14, 5, 59)); // no day in the name
        // The name holds the year and month, then the hour and minute, and drops the seconds.
        // 14:05:10 on the 10th of December 2026 gives "202612_14_05".
        QCOMPARE(downloadLogFileName(first, base), QString("log/File_Download202612_14_05.txt"));

        // The second time differs only in day and seconds, so it maps to the same name. Each later
        // write takes the next free suffix and leaves the earlier files alone.
        QCOMPARE(writeDownloadLog({"one", "two"}, first, base), QString("log/File_Download202612_14_05.txt"));
        QCOMPARE(writeDownloadLog({"three"}, second, base), QString("log/File_Download202612_14_05_2.txt"));
        QCOMPARE(writeDownloadLog({"four"}, second, base), QString("log/File_Download202612_14_05_3.txt"));

        auto content = [&](const QString &name) {
            QFile file(base.filePath(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
        };
        // Each line, the last one included, ends in CRLF.
        QCOMPARE(content("log/File_Download202612_14_05.txt"), QByteArray("one\r\ntwo\r\n"));
        QCOMPARE(content("log/File_Download202612_14_05_2.txt"), QByteArray("three\r\n"));
        QCOMPARE(content("log/File_Download202612_14_05_3.txt"), QByteArray("four\r\n"));

        // Lines run at once each name their file by their port, before the suffix.
        QCOMPARE(writeDownloadLog({"a"}, first, base, nullptr, nullptr, "dev_ttyUSB0"),
                 QString("log/File_Download202612_14_05_dev_ttyUSB0.txt"));
        // Another port in the same minute gets a file of its own with no suffix, since the suffix
        // is counted for the whole name with the port.
        QCOMPARE(writeDownloadLog({"b"}, first, base, nullptr, nullptr, "dev_ttyUSB1"),
                 QString("log/File_Download202612_14_05_dev_ttyUSB1.txt"));
        // When a port's name is taken, the number goes after the port part.
        QCOMPARE(writeDownloadLog({"c"}, second, base, nullptr, nullptr, "dev_ttyUSB0"),
                 QString("log/File_Download202612_14_05_dev_ttyUSB0_2.txt"));
    }

    // The log folder does not exist in the new temporary folder, so the write must create it.
    void logFileLatin1AndFolder()
    {
        QTemporaryDir dir;
        const QDir base(dir.path());
        // log/ is made when missing; text goes out as Latin-1.
        const QString name = writeDownloadLog({QString::fromUtf8("Version no is: U4\xC3\xA9")},
                                              QDateTime(QDate(2026, 1, 2), QTime(3, 4)), base);
        // The month, hour and minute are padded to two digits, so January 3:04 gives
        // "202601_03_04".
        QCOMPARE(name, QString("log/File_Download202601_03_04.txt"));
        QFile file(base.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The two-byte UTF-8 character comes out as one Latin-1 byte.
        QCOMPARE(file.readAll(), QByteArray("Version no is: U4\xE9\r\n"));
    }

    // A plain file named "log" stops the folder from being made, so the write has to fail.
    void logFileThatCannotBeWritten()
    {
        QTemporaryDir dir;
        const QDir base(dir.path());
        QFile blocker(base.filePath("log")); // a plain file where the folder should be
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QString attempted;
        // Failure gives an empty name, while the fourth argument still receives the name that was
        // tried.
        QCOMPARE(writeDownloadLog({"x"}, QDateTime(QDate(2026, 12, 10), QTime(14, 5)), base, &attempted), QString());
        QCOMPARE(attempted, QString("log/File_Download202612_14_05.txt"));
    }
};

// The test runs under a core application with no GUI.
QTEST_GUILESS_MAIN(TestDownloadDriver)
#include "test_download_driver.moc"
