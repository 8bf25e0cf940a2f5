// The simulator's and the tests' own check sums against frames written out byte for
// byte, and the link's frame builders against them on the same frames.
#include "link/frames.h"
#include "wirechecksum.h"

#include <QTest>

using namespace molvex;
using namespace molvex::sim;

namespace {

struct Literal {
    const char *name;
    QByteArray frame;
};

// Text frames with their check sums. All but the last two sum below 1000 (one leading
// zero); the last sums to 10201 and keeps its leading four digits.
const Literal kTextFrames[] = {
    {"read system number", "sR0926ccFF16000000e"},
    {"system number reply", "sS0827FF0116010000e"},
    {"read stored check sum", "sR0921ccFF11000000e"},
    {"read calculated check sum", "sR0922ccFF12000000e"},
    {"read version", "sR0927ccFF17000000e"},
    {"read version of 05", "sR083005FF17000000e"},
    {"version reply", "sS0876FF0517U40310e"},
    {"stored check sum reply", "sS0859FF011100AB12e"},
    {"calculated check sum reply", "sS0882FF01121A2B3Ce"},
    {"reset", "sZ0966ccFF99123456e"},
    {"system number write reply", "sS0858FF0739123456e"},
    {"D2 panel write reply", "sS0868FF07D2123456e"},
    {"four digits", "sL1795zzFFzzzzzzzzzze"},
    {"sum of five digits", "sR1020" + QByteArray(82, 'z') + "e"},
};

// Bootloader frames with their check bytes; "sum multiple of 256" has positions 2-14
// summing to 1024, so its check byte is 0.
const Literal kBootFrames[] = {
    {"version ask", QByteArray("#vcccccc999999\xe2\r")},
    {"version reply", QByteArray("#v100001U40100\x1e\r")},
    {"version reply, six characters", QByteArray("#v100001U40305\x17\r")},
    {"return delay", QByteArray("#rcccccc000003\x19\r")},
    {"return delay reply", QByteArray("#r100001000003I\r")},
    {"initiate", QByteArray("#dcccccc000000*\r")},
    {"initiate reply", QByteArray("#d100001000000Z\r")},
    {"sum multiple of 256", QByteArray("#vcccccc444444\x00\r", 16)},
};

// The frame with its check sum overwritten, as a builder receives it.
QByteArray blankText(QByteArray frame) { return frame.replace(2, 4, "xxxx"); }
QByteArray blankBoot(QByteArray frame)
{
    frame[14] = char(0xF4);
    return frame;
}

template <std::size_t N>
void addRows(const Literal (&rows)[N])
{
    QTest::addColumn<QByteArray>("frame");
    for (const Literal &row : rows)
        QTest::newRow(row.name) << row.frame;
}

} // namespace

class TestWireChecksum : public QObject {
    Q_OBJECT

private slots:
    void textFill_data() { addRows(kTextFrames); }
    void textFill()
    {
        QFETCH(QByteArray, frame);
        QByteArray built = blankText(frame);
        fillTextChecksum(built);
        QCOMPARE(built, frame);
        QVERIFY(textChecksumRight(frame));
    }

    void bootFill_data() { addRows(kBootFrames); }
    void bootFill()
    {
        QFETCH(QByteArray, frame);
        QCOMPARE(frame.size(), 16);
        QByteArray built = blankBoot(frame);
        fillBootChecksum(built);
        QCOMPARE(built, frame);
        QVERIFY(bootChecksumRight(frame));
    }

    // One byte of a right frame changed: counted positions spoil the check, the others do not.
    void textCheckedPositions_data()
    {
        QTest::addColumn<int>("position"); // 1-based
        QTest::addColumn<bool>("right");
        QTest::newRow("start") << 1 << false;
        QTest::newRow("command letter") << 2 << false;
        QTest::newRow("first sum digit") << 3 << false;
        QTest::newRow("last sum digit") << 6 << false;
        QTest::newRow("first after the sum") << 7 << false;
        QTest::newRow("last before the end") << 18 << false;
        QTest::newRow("end") << 19 << true;
    }
    void textCheckedPositions()
    {
        QFETCH(int, position);
        QFETCH(bool, right);
        QByteArray frame = "sR0926ccFF16000000e";
        frame[position - 1] = char(frame[position - 1] + 1);
        QCOMPARE(textChecksumRight(frame), right);
    }

    void bootCheckedPositions_data()
    {
        QTest::addColumn<int>("position"); // 1-based
        QTest::addColumn<bool>("right");
        QTest::newRow("start") << 1 << true;
        QTest::newRow("letter") << 2 << false;
        QTest::newRow("last data character") << 14 << false;
        QTest::newRow("check byte") << 15 << false;
        QTest::newRow("CR") << 16 << true;
    }
    void bootCheckedPositions()
    {
        QFETCH(int, position);
        QFETCH(bool, right);
        QByteArray frame("#vcccccc999999\xe2\r");
        frame[position - 1] = char(frame[position - 1] + 1);
        QCOMPARE(bootChecksumRight(frame), right);
    }

    // A multiple of 256 is sent as 0: the value 256 does not fit, and 0xFF (255) is wrong.
    void bootSumMultipleOf256_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("right");
        QTest::newRow("check byte 0") << QByteArray("#vcccccc444444\x00\r", 16) << true;
        QTest::newRow("check byte 255") << QByteArray("#vcccccc444444\xff\r", 16) << false;
        QTest::newRow("check byte 1") << QByteArray("#vcccccc444444\x01\r", 16) << false;
    }
    void bootSumMultipleOf256()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, right);
        QCOMPARE(bootChecksumRight(frame), right);
    }

    void tooShort_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("boot");
        QTest::newRow("text of 6") << QByteArray("sR12ce") << false;
        QTest::newRow("boot of 14") << QByteArray("#vcccccc999999") << true;
    }
    void tooShort()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, boot);
        QByteArray filled = frame;
        boot ? fillBootChecksum(filled) : fillTextChecksum(filled);
        QCOMPARE(filled, frame);
        QVERIFY(!(boot ? bootChecksumRight(frame) : textChecksumRight(frame)));
    }

    // The link's own builders give the same bytes on every frame above.
    void linkBuildersAgree_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<bool>("boot");
        for (const Literal &row : kTextFrames)
            QTest::addRow("text: %s", row.name) << row.frame << false;
        for (const Literal &row : kBootFrames)
            QTest::addRow("boot: %s", row.name) << row.frame << true;
    }
    void linkBuildersAgree()
    {
        QFETCH(QByteArray, frame);
        QFETCH(bool, boot);
        QByteArray ours = boot ? blankBoot(frame) : blankText(frame);
        QByteArray link = ours;
        if (boot) {
            fillBootChecksum(ours);
            addBootChecksum(link);
        } else {
            fillTextChecksum(ours);
            addTextChecksum(link);
        }
        QCOMPARE(link, ours);
        QCOMPARE(link, frame);
    }
};

QTEST_GUILESS_MAIN(TestWireChecksum)
#include "test_wire_checksum.moc"
