// The one judge of replies that the reads, the writes and the census share: which
// completed reply answers a read of a field from a unit, or a write, and why another
// does not. Frames carry the simulator's check sums, not the link's.
#include "linkfixture.h"
#include "unit/replycheck.h"

#include <QTest>

using namespace molvex;
using test::textFrame;

namespace {

using Kind = ReceivedReply::Kind;

// A sound reply from unit 05 for field 17 carrying U40310. The first two rows share it.
const QByteArray kVersion05 = textFrame("sS1234FF0517U40310e");

} // namespace

// Needed so that ReplyFault can serve as a QTest column type and in QFETCH.
Q_DECLARE_METATYPE(molvex::ReplyFault)

class TestReplyCheck : public QObject {
    Q_OBJECT

private slots:
    // A read of field 17 from unit 05 (or any unit), and what each reply makes of it.
    void readReply_data()
    {
        // The kind is carried as an int and turned back into Kind when the reply is built.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<ReplyFault>("fault");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("reason");
        const int text = int(Kind::Text);
        QTest::newRow("its own answer") << text << kVersion05 << QByteArray("05") << QByteArray("17")
                                        << ReplyFault::None << QByteArray("U40310") << "";
        // With "cc" any replying unit is accepted. The field must still match, as the "another
        // field, any unit asked" row shows.
        QTest::newRow("any unit asked") << text << kVersion05 << QByteArray("cc") << QByteArray("17")
                                        << ReplyFault::None << QByteArray("U40310") << "";
        // The expected value length depends on the field: two characters for field 16, six for
        // field 17.
        QTest::newRow("system number: two characters")
            << text << textFrame("sS1234FFA316A30000e") << QByteArray("cc") << QByteArray("16") << ReplyFault::None
            << QByteArray("A3") << "";
        // Blanks of the right length are returned as the value, not treated as missing.
        QTest::newRow("a blank value is a value") << text << textFrame("sS1234FF0511      e") << QByteArray("05")
                                                  << QByteArray("11") << ReplyFault::None << QByteArray("      ")
                                                  << "";
        QTest::newRow("nothing") << int(Kind::None) << QByteArray() << QByteArray("05") << QByteArray("17")
                                 << ReplyFault::NoReply << QByteArray() << "no reply";
        // For a read, a bare acknowledge is a fault because no value came with it.
        QTest::newRow("lone acknowledge") << int(Kind::Ack) << QByteArray() << QByteArray("05") << QByteArray("17")
                                          << ReplyFault::Acknowledge << QByteArray()
                                          << "acknowledge without a value";
        // The pair after FF is the replying unit, as the reason text shows.
        QTest::newRow("another unit") << text << textFrame("sS1234FF7717U40310e") << QByteArray("05")
                                      << QByteArray("17") << ReplyFault::OtherUnit << QByteArray()
                                      << "reply from 77, expected 05";
        QTest::newRow("another field") << text << textFrame("sS1234FF0518000018e") << QByteArray("05")
                                       << QByteArray("17") << ReplyFault::OtherField << QByteArray()
                                       << "reply for field 18, expected 17";
        QTest::newRow("another field, any unit asked") << text << textFrame("sS1234FF0518000018e") << QByteArray("cc")
                                                       << QByteArray("17") << ReplyFault::OtherField << QByteArray()
                                                       << "reply for field 18, expected 17";
        // Built without textFrame, so the wrong sum 0835 stays in the frame. The reason gives both
        // the received and the expected sum.
        QTest::newRow("check sum does not add up") << text << QByteArray("sS0835FF0517U40310e")
                                                          << QByteArray("05") << QByteArray("17")
                                                          << ReplyFault::BadChecksum << QByteArray()
                                                          << "reply check sum 0835, expected 0876";
        // The pair after the sum is the addressee. A reply addressed to anything other than FF is
        // not for this side.
        QTest::newRow("to another unit") << text << textFrame("sS1234050717U40310e") << QByteArray("05")
                                         << QByteArray("17") << ReplyFault::NotForUs << QByteArray()
                                         << "reply to 05, not to FF";
        QTest::newRow("value of five") << text << textFrame("sS1234FF0517U4031e") << QByteArray("05")
                                       << QByteArray("17") << ReplyFault::WrongLength << QByteArray()
                                       << "reply value of 5 characters, expected 6";
        QTest::newRow("value of seven") << text << textFrame("sS1234FF0517U403100e") << QByteArray("05")
                                        << QByteArray("17") << ReplyFault::WrongLength << QByteArray()
                                        << "reply value of 7 characters, expected 6";
        // The reason shows the frame with its sum filled in, 0855 in place of 1234, and the
        // control byte written as <1b>.
        QTest::newRow("control byte in it") << text << textFrame("sS1234FF0517U4\x1b" "310e") << QByteArray("05")
                                            << QByteArray("17") << ReplyFault::Garbled << QByteArray()
                                            << "garbled reply: sS0855FF0517U4<1b>310e";
        // A bootloader reply is judged garbled for a read, whatever its content.
        QTest::newRow("bootloader reply") << int(Kind::Boot) << QByteArray("#v100001U40100\x1e\r") << QByteArray("05")
                                          << QByteArray("17") << ReplyFault::Garbled << QByteArray()
                                          << "garbled reply: #v100001U40100<1e><0d>";
    }
    void readReply()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, unit);
        QFETCH(QByteArray, field);
        QFETCH(ReplyFault, fault);
        QFETCH(QByteArray, value);
        QFETCH(QString, reason);
        // The reply is built from its kind and frame. The verdict's fault, value and reason must
        // match the row together.
        const ReplyVerdict verdict = checkReadReply({Kind(kind), frame}, unit, field);
        QCOMPARE(verdict.fault, fault);
        QCOMPARE(verdict.value, value);
        QCOMPARE(verdict.reason, reason);
        // sound() must be true exactly when there is no fault.
        QCOMPARE(verdict.sound(), fault == ReplyFault::None);
    }

    // A write is answered by a lone acknowledge, or by a sound frame from the unit
    // written to, whatever field and value it names.
    void writeReply_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QByteArray>("unit");
        QTest::addColumn<ReplyFault>("fault");
        const int text = int(Kind::Text);
        // Unlike a read, a lone acknowledge fully answers a write.
        QTest::newRow("acknowledge") << int(Kind::Ack) << QByteArray() << QByteArray("05") << ReplyFault::None;
        QTest::newRow("the unit's reply") << text << textFrame("sS1234FF0510100215e") << QByteArray("05")
                                          << ReplyFault::None;
        QTest::newRow("another field named") << text << textFrame("sS1234FF0500010126e") << QByteArray("05")
                                             << ReplyFault::None;
        // A write addressed to any unit accepts a reply from any unit, here 77.
        QTest::newRow("to all units, anyone's reply") << text << textFrame("sS1234FF7700010126e") << QByteArray("cc")
                                                      << ReplyFault::None;
        QTest::newRow("nothing") << int(Kind::None) << QByteArray() << QByteArray("05") << ReplyFault::NoReply;
        QTest::newRow("another unit") << text << textFrame("sS1234FF7710100215e") << QByteArray("05")
                                      << ReplyFault::OtherUnit;
        // The sum 0000 is kept as given, since the frame does not go through textFrame.
        QTest::newRow("check sum does not add up") << text << QByteArray("sS0000FF0510100215e") << QByteArray("05")
                                                   << ReplyFault::BadChecksum;
        QTest::newRow("to another unit") << text << textFrame("sS1234770510100215e") << QByteArray("05")
                                         << ReplyFault::NotForUs;
        QTest::newRow("bootloader reply") << int(Kind::Boot) << QByteArray("#v100001U40100\x1e\r") << QByteArray("05")
                                          << ReplyFault::Garbled;
    }
    void writeReply()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, frame);
        QFETCH(QByteArray, unit);
        QFETCH(ReplyFault, fault);
        // Only the fault is checked for writes; the value and reason are not.
        QCOMPARE(checkWriteReply({Kind(kind), frame}, unit).fault, fault);
    }

    // On the line: the request names the unit and the field that the reply must.
    void readCheckedOnTheLine_data()
    {
        // The unit column is the simulator's option string. silent, ackonly and replyas produce
        // the faulty answers.
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("sound") << "sys=5,version=0310" << QByteArray("sR123405FF17000000e") << QByteArray("U40310")
                               << "";
        QTest::newRow("silent") << "sys=5,silent" << QByteArray("sR123405FF17000000e") << QByteArray() << "no reply";
        QTest::newRow("acknowledge only") << "sys=5,ackonly" << QByteArray("sR123405FF17000000e") << QByteArray()
                                          << "acknowledge without a value";
        // The simulator answers under code 77, which is judged against the unit named in the
        // request.
        QTest::newRow("under another code") << "sys=5,replyas=77" << QByteArray("sR123405FF17000000e")
                                            << QByteArray() << "reply from 77, expected 05";
    }
    void readCheckedOnTheLine()
    {
        QFETCH(QString, unit);
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, value);
        QFETCH(QString, reason);
        test::LinkFixture f;
        f.addUnit(unit);
        // A single simulated unit on a link opened at 9600 baud.
        f.openAt(9600);
        // textFrame fills in the request's check sum. readChecked sends the request and judges the
        // reply against the unit and field it names.
        const ReplyVerdict verdict = readChecked(f.link, textFrame(request));
        QCOMPARE(verdict.value, value);
        QCOMPARE(verdict.reason, reason);
    }
};

QTEST_GUILESS_MAIN(TestReplyCheck)
#include "test_reply_check.moc"
