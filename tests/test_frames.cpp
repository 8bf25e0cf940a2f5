/*
 * Exercises the frame helpers from link/frames.h with data-driven Qt tests. addTextChecksum writes
 * the four characters after the leading two of a text frame, addBootChecksum fills the byte at
 * index 14 of a 16-byte boot frame, and sysNrCode turns a system number into a two-character code.
 * Each _data slot builds a table, and the matching slot runs once per row.
 */
#include "link/frames.h"

#include <QTest>

using namespace molvex;

class TestFrames : public QObject {
    Q_OBJECT
private slots:
    void textChecksum_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("system number read") << QByteArray("sR1234ccFF16000000e") << QByteArray("sR0926ccFF16000000e");
        QTest::newRow("stored check sum") << QByteArray("sR1234ccFF11000000e") << QByteArray("sR0921ccFF11000000e");
        QTest::newRow("version read") << QByteArray("sR1234ccFF17000000e") << QByteArray("sR0927ccFF17000000e");
        QTest::newRow("reset keeps its sum") << QByteArray("sZ0966ccFF99123456e") << QByteArray("sZ0966ccFF99123456e");
        // The same frame with letters where the sum goes gets the same sum as with digits, so
        // those four characters play no part in computing it.
        QTest::newRow("placeholder ignored") << QByteArray("sRxxxxccFF16000000e") << QByteArray("sR0926ccFF16000000e");
        QTest::newRow("four digits") << QByteArray("sL1234zzFFzzzzzzzzzze") << QByteArray("sL1795zzFFzzzzzzzzzze");
        // Five bytes leave no room for the sum field, so the frame comes back unchanged.
        QTest::newRow("too short is left alone") << QByteArray("sR12e") << QByteArray("sR12e");
    }
    void textChecksum()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, expected);
        addTextChecksum(frame);
        QCOMPARE(frame, expected);
        addTextChecksum(frame); // idempotent
        QCOMPARE(frame, expected);
    }

    void bootChecksum_data()
    {
        QTest::addColumn<QByteArray>("body"); // positions 1-14
        QTest::addColumn<int>("check");
        QTest::newRow("version ask") << QByteArray("#vcccccc999999") << 226;
        QTest::newRow("initiate") << QByteArray("#dcccccc000000") << 42;
        QTest::newRow("return delay") << QByteArray("#rcccccc000003") << 25;
        // positions 2-14 summing to a multiple of 256: the check value 256 goes out as 0
        QTest::newRow("sum multiple of 256") << QByteArray("#vcccccc444444") << 0;
    }
    void bootChecksum()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, check);
        QCOMPARE(body.size(), 14);
        // Index 14 starts as 244 so the test can see the check byte being overwritten; index 15,
        // the carriage return, must come through untouched.
        QByteArray frame = body + char(244) + char(13);
        addBootChecksum(frame);
        QCOMPARE(int(quint8(frame[14])), check);
        QCOMPARE(frame.left(14), body);
        QCOMPARE(frame[15], char(13));
        // Bytes 1 to 14, which leave out the leading '#' and include the check byte, must add up
        // to a multiple of 256.
        int sum = 0;
        for (int i = 1; i < 15; ++i)
            sum += quint8(frame[i]);
        QCOMPARE(sum % 256, 0);
    }

    void systemNumberCodes_data()
    {
        QTest::addColumn<int>("sysNr");
        QTest::addColumn<QByteArray>("code");
        // Up to 99 the code is two decimal digits; from 100 the tens count becomes a letter, A for
        // 10 up to Z for 35, so 123 gives C3 and 359 gives Z9.
        const std::pair<int, const char *> rows[] = {{1, "01"},   {7, "07"},   {42, "42"},  {99, "99"},  {100, "A0"},
                                                     {109, "A9"}, {110, "B0"}, {123, "C3"}, {255, "P5"}, {359, "Z9"}};
        for (const auto &[n, c] : rows)
            QTest::newRow(c) << n << QByteArray(c);
    }
    void systemNumberCodes()
    {
        QFETCH(int, sysNr);
        QFETCH(QByteArray, code);
        QCOMPARE(molvex::sysNrCode(sysNr), code);
    }
};

QTEST_GUILESS_MAIN(TestFrames)
#include "test_frames.moc"
