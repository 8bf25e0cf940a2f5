// One whole download written out as the bytes on the line, every check sum digit and
// check byte spelled out, so that no check sum routine takes part in the expectation.
#include "test_download_fixture.h"

using namespace molvex;
using namespace molvex::test;

namespace {

// "RS 485 sys nr." to unit 05 (serial 100005, U4 0305, becoming 0310 after the
// download) with the four-line firmware. Gives the transcript without times; false when
// the run did not end.
bool singleUnitDownload(QStringList &wire)
{
    DownloadFixture f;
    f.sendType(SendType::BySysNr);
    f.request.sysNr = 5;
    f.addUnit("sys=5,version=0305,after=0310");
    const bool ended = f.run();
    wire = f.wire();
    return ended;
}

} // namespace

class TestDownloadLiteral : public QObject {
    Q_OBJECT

private slots:
    // Bytes that do not print show as <hh>. The unit's check sum 54A9E4 is that of the
    // data bytes 01 02 03 04 AA BB CC DD.
    void sysNrGoodPath()
    {
        const QStringList expected{
            ">> sR083005FF17000000e",
            "<< sS0880FF0517U40305e",
            ">> sZ086905FF99123456e",
            "<< sS0862FF0599123456e",
            ">> #r-00005000003I<0d>",
            "<< #r100005000003E<0d>",
            ">> #v-00005999999<12><0d>",
            "<< #v100005U40100<1a><0d>",
            ">> #b-00005057600J<0d>",
            "<< #b100005057600F<0d>",
            ">> #d-00005000000Z<0d>",
            "<< #d100005000000V<0d>",
            ">> :0400000001020304F2<0d>",
            "<< <06>",
            ">> :04000400AABBCCDDEA<0d>",
            "<< <06>",
            ">> <0d>",
            "<< <06>",
            ">> :00000001FF<0d>",
            "<< <06>",
            ">> sR083005FF17000000e",
            "<< sS0876FF0517U40310e",
            ">> sR082405FF11000000e",
            "<< sS0885FF051154A9E4e",
            ">> sR082505FF12000000e",
            "<< sS0886FF051254A9E4e",
        };
        QStringList wire;
        QVERIFY(singleUnitDownload(wire));
        QCOMPARE(wire, expected);
    }
};

QTEST_GUILESS_MAIN(TestDownloadLiteral)
#include "test_download_literal.moc"
