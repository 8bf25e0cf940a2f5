// Firmware image, unit types and the firmware file list.
#include "download/downloader.h"
#include "download/firmware.h"
#include "download/firmwarecheck.h"
#include "download/unittypes.h"
#include "linkfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace molvex;

namespace {

// The file is created relative to the current directory, which init has set to the test's
// temporary directory. If opening fails, QVERIFY2 records the failure and returns from this helper
// only, so the calling test goes on.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile file(name);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(name));
    file.write(bytes);
}

// Text as a UTF-16 file with its byte-order mark.
QByteArray utf16(QStringView text, bool bigEndian)
{
    // FE FF marks big-endian and FF FE little-endian. Each QChar is one UTF-16 code unit split
    // into its high and low byte. For example, ':' (0x003A) becomes 00 3A big-endian and 3A 00
    // little-endian, and é (0x00E9) becomes E9 00 little-endian.
    QByteArray out = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
    for (QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
    }
    return out;
}

// A request for the first firmware file of type U4 in the current directory.
DownloadRequest firstU4File()
{
    // Index 2 is the U4 type, as builtInTypes shows. The file list is read from disk when the type
    // is chosen, so callers must write their files before calling this. Because choosing a type
    // with files selects file 0, the request gets the first file in the sorted list.
    UnitTypeList types;
    types.buildBuiltIns();
    types.chooseType(2);
    DownloadRequest request;
    request.setFirmware(types);
    return request;
}

} // namespace

class TestDownloadImage : public QObject {
    Q_OBJECT

    QString m_oldDir;
    // A fresh temporary directory is made in init and destroyed in cleanup, so files written by
    // one test never reach another.
    std::unique_ptr<QTemporaryDir> m_dir;

private slots:
    // If either QVERIFY fails here, the test function is not run.
    void init()
    {
        m_oldDir = QDir::currentPath();
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        QVERIFY(QDir::setCurrent(m_dir->path()));
    }
    // The old directory is restored before the temporary one is removed, so the process never
    // keeps a deleted directory as its working directory.
    void cleanup()
    {
        QDir::setCurrent(m_oldDir);
        m_dir.reset();
    }

    // padZeros trims blanks and control characters, then pads on the left with zeros up to the
    // width. It never cuts longer text, and it adds at most 51 zeros.
    void zeroPadding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("baud 57600") << QByteArray("57600") << 6 << QByteArray("057600");
        QTest::newRow("baud 115200 stays") << QByteArray("115200") << 6 << QByteArray("115200");
        QTest::newRow("baud 9600") << QByteArray("9600") << 6 << QByteArray("009600");
        QTest::newRow("return delay 3") << QByteArray("3") << 2 << QByteArray("03");
        QTest::newRow("never shortens") << QByteArray("100") << 2 << QByteArray("100");
        QTest::newRow("empty") << QByteArray("") << 2 << QByteArray("00");
        QTest::newRow("blank") << QByteArray("   ") << 2 << QByteArray("00");
        QTest::newRow("code A3") << QByteArray("A3") << 5 << QByteArray("000A3");
        QTest::newRow("code 12") << QByteArray("12") << 5 << QByteArray("00012");
        QTest::newRow("controls trimmed") << QByteArray("\t 7\r\n") << 3 << QByteArray("007");
        // Width 80 for "1" would need 79 zeros, but the result has only 51 before the digit.
        QTest::newRow("at most 51 zeros") << QByteArray("1") << 80 << QByteArray(51, '0') + "1";
        QTest::newRow("zero width") << QByteArray("5") << 0 << QByteArray("5");
    }
    void zeroPadding()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, width);
        QFETCH(QByteArray, expected);
        QCOMPARE(molvex::padZeros(text, width), expected);
    }

    // CR, LF and CRLF each count as one break. A final break adds no empty line. With a UTF-8 or
    // UTF-16 mark the text is decoded and kept as one byte per character. Without a mark, the
    // bytes are kept as read.
    void lines_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QList<QByteArray>>("expected");
        using L = QList<QByteArray>;
        QTest::newRow("CR LF") << QByteArray(":01\r\n:02\r\n") << L{":01", ":02"};
        QTest::newRow("LF") << QByteArray(":01\n:02\n") << L{":01", ":02"};
        QTest::newRow("CR") << QByteArray(":01\r:02\r") << L{":01", ":02"};
        QTest::newRow("no final break") << QByteArray(":01\r\n:02") << L{":01", ":02"};
        QTest::newRow("mixed breaks") << QByteArray(":01\r:02\n:03\r\n:04") << L{":01", ":02", ":03", ":04"};
        QTest::newRow("empty lines kept") << QByteArray(":01\r\n\r\n\n:02\r\n") << L{":01", "", "", ":02"};
        // LF followed by CR is two separate breaks, so ":01\n\r:02" gives ":01", an empty line and
        // ":02".
        QTest::newRow("LF CR is two breaks") << QByteArray(":01\n\r:02") << L{":01", "", ":02"};
        // A file holding only CRLF yields a single empty line, not an empty list.
        QTest::newRow("lone break") << QByteArray("\r\n") << L{""};
        QTest::newRow("utf-8 mark stripped") << QByteArray("\xEF\xBB\xBF:01\r\n:02\r\n") << L{":01", ":02"};
        // C3 A9 is the UTF-8 form of U+00E9, which is stored as the single byte E9.
        QTest::newRow("utf-8 text as one byte per character")
            << QByteArray("\xEF\xBB\xBF:A\xC3\xA9\r\n") << L{QByteArray(":A\xE9")};
        QTest::newRow("utf-16 LE") << utf16(u":01\r\n:02\xE9\r\n", false) << L{":01", QByteArray(":02\xE9")};
        QTest::newRow("utf-16 BE") << utf16(u":01\r:02", true) << L{":01", ":02"};
        QTest::newRow("latin-1 bytes as read") << QByteArray(":\xE9\xFF\x01\r\n") << L{QByteArray(":\xE9\xFF\x01")};
    }
    void lines()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QList<QByteArray>, expected);
        QList<QByteArray> got;
        // splitFirmwareLines reports its result as a FirmwareError and fills the list it is given.
        QCOMPARE(splitFirmwareLines(raw, got), FirmwareError::None);
        QCOMPARE(got, expected);
    }

    // An empty file and a file holding only a mark are both Empty. A UTF-16 character above 255
    // cannot be one byte. An odd UTF-16 length and broken UTF-8 are BadEncoding.
    void refusedImages_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<int>("error");
        QTest::newRow("empty file") << QByteArray() << int(FirmwareError::Empty);
        QTest::newRow("only a mark") << QByteArray("\xEF\xBB\xBF") << int(FirmwareError::Empty);
        QTest::newRow("utf-16 character above 255")
            << utf16(u":\u2020", false) << int(FirmwareError::NotOneByte);
        // The literal is split so that "\0" does not absorb the following '0' as an octal digit.
        // The explicit length keeps the embedded NUL: two mark bytes, then three bytes, which is
        // an odd count.
        QTest::newRow("utf-16 odd length") << QByteArray("\xFF\xFE:\0" "0", 5) << int(FirmwareError::BadEncoding);
        QTest::newRow("invalid utf-8 after its mark") << QByteArray("\xEF\xBB\xBF:\xC3(") << int(FirmwareError::BadEncoding);
    }
    void refusedImages()
    {
        QFETCH(QByteArray, raw);
        QFETCH(int, error);
        QList<QByteArray> got;
        QCOMPARE(int(splitFirmwareLines(raw, got)), error);
    }

    // The progress maximum and the rows come from one read: they always agree.
    void loadSetsProgressMaximum()
    {
        // Each line is ":10", a four-digit index and "00AABBCC". For i = 0 this gives
        // ":10000000AABBCC", which the final check expects as the first line.
        QByteArray content;
        for (int i = 0; i < 1200; ++i)
            content += ":10" + QByteArray::number(i).rightJustified(4, '0') + "00AABBCC\r\n";
        writeFile("U40305.HEX", content);
        test::LinkFixture f;
        Downloader dl(f.link, f.ports, f.surface);
        DownloadRequest request = firstU4File();
        QVERIFY(dl.loadFirmwareFile(request));
        QCOMPARE(dl.lines().size(), 1200);
        QCOMPARE(dl.view().lineCount, 1200);
        QCOMPARE(dl.lines().first(), QByteArray(":10000000AABBCC"));
    }

    void loadOfDeletedFileFails()
    {
        // A load that once succeeded must fail once the file is gone, and it must leave no lines
        // behind. A request with no file name also fails.
        writeFile("U40305.HEX", ":00000001FF\r\n");
        test::LinkFixture f;
        Downloader dl(f.link, f.ports, f.surface);
        DownloadRequest request = firstU4File();
        QVERIFY(dl.loadFirmwareFile(request));
        QVERIFY(QFile::remove("U40305.HEX"));
        QVERIFY(!dl.loadFirmwareFile(request));
        QVERIFY(dl.lines().isEmpty());
        request.firmwareFile.clear();
        QVERIFY(!dl.loadFirmwareFile(request));
    }

    // The size shown for a good file counts its lines and the bytes of its data records.
    void summary_data()
    {
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::addColumn<QString>("text");
        // There are 1150 records of 16 data bytes, which is 18400 bytes, shown as "18.4 kB".
        // Adding the address record and the end record gives 1152 lines.
        QList<QByteArray> big;
        for (int i = 0; i < 1150; ++i)
            big << test::hexRecord(i * 16, QByteArray(16, char(i)));
        big << ":020000040800F2" << ":00000001FF"; // an extended address record carries no data
        QTest::newRow("1150 records of 16 bytes") << big << "1152 lines, 18.4 kB of data";
        QTest::newRow("end record only") << QList<QByteArray>{":00000001FF"} << "1 line, 0.0 kB of data";
        QTest::newRow("an empty line counts as a line") << QList<QByteArray>{":0400000001020304F2", "", ":00000001FF"}
                                                        << "3 lines, 0.0 kB of data";
    }
    void summary()
    {
        QFETCH(QList<QByteArray>, lines);
        QFETCH(QString, text);
        // checkIntelHex gives a false value for a good file, and only then is the summary
        // compared.
        QVERIFY(!checkIntelHex(lines));
        QCOMPARE(firmwareSummary(lines), text);
    }

    // buildBuiltIns drops the type added before it, so "XX" is absent. It leaves five types in a
    // fixed order with none chosen.
    void builtInTypes()
    {
        UnitTypeList types;
        types.addType("XX", "left over");
        types.buildBuiltIns();
        QCOMPARE(types.names(),
                 (QStringList{"Ferro One 2", "Ferro One 2000", "FerroOne Pro", "FerroOne Pro U5", "KVT 2000 Panel"}));
        QCOMPARE(types.codes(), (QStringList{"U2", "U3", "U4", "U5", "D2"}));
        QCOMPARE(types.typeIndex(), -1);
        // With no type chosen, the code reads "U?" and there are no versions.
        QCOMPARE(types.typeCode(), QString("U?"));
        QVERIFY(types.versions().isEmpty());
    }

    // Names are compared as text: case ignored, the code never a pattern or a path.
    void fileList_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("versions");
        // Sorted by name, case ignored ('.' before digits), as the listing of the
        // system this tool came from returns them.
        QTest::newRow("U4") << "U4" << QStringList{"U4.HEX", "U40305.HEX", "U40310.HEX", "U40400.hex", "u40500.hex"}
                            << QStringList{"", "0305", "0310", "0400", "0500"};
        QTest::newRow("U5") << "U5" << QStringList{"U50101.HEX"} << QStringList{"0101"};
        QTest::newRow("lower-case code") << "u5" << QStringList{"U50101.HEX"} << QStringList{"0101"};
        QTest::newRow("star is not a pattern") << "*" << QStringList{} << QStringList{};
        QTest::newRow("question mark is not a pattern") << "U?" << QStringList{} << QStringList{};
        QTest::newRow("parent path") << "../" << QStringList{} << QStringList{};
        QTest::newRow("parent path and code") << "../U4" << QStringList{} << QStringList{};
        QTest::newRow("unknown code") << "D2" << QStringList{} << QStringList{};
        QTest::newRow("long code") << "U40305" << QStringList{"U40305.HEX"} << QStringList{"0305"};
    }
    // The decoys must all be left out: hidden names, other extensions, other prefixes, a directory
    // with a matching name, and a match inside a subdirectory. "U4.HEX" sorts first because '.'
    // comes before digits. With the long code "U40305" the version is still "0305".
    void fileList()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, files);
        QFETCH(QStringList, versions);
        for (const char *name : {"U40305.HEX", "U40310.HEX", "U50101.HEX", "u40500.hex", "U40400.hex", "U4.HEX",
                                 ".U40999.HEX", "U40305.HEX.bak", "U4readme.txt", "X40305.HEX"})
            writeFile(QString::fromLatin1(name), ":00000001FF\r\n");
        QVERIFY(QDir().mkdir("U4x.HEX"));       // a directory is no firmware file
        QVERIFY(QDir().mkdir("sub"));
        writeFile("sub/U40777.HEX", ":00000001FF\r\n");

        UnitTypeList types;
        types.buildBuiltIns();
        types.addType(code, "Under test");
        // The type under test is appended last, so it is chosen by the last index.
        types.chooseType(int(types.types().size()) - 1);
        QCOMPARE(types.typeCode(), code);
        QCOMPARE(types.files(), files);
        QCOMPARE(types.versions(), versions);
        // Choosing a type selects its first file when there is one. With no files, the index is
        // -1.
        QCOMPARE(types.fileIndex(), files.isEmpty() ? -1 : 0);
    }

    // chooseType rebuilds the versions and files from the directory. The version text follows the
    // selected first file.
    void choosingAnotherTypeRebuildsTheList()
    {
        writeFile("U40305.HEX", ":00000001FF\r\n");
        writeFile("U40310.HEX", ":00000001FF\r\n");
        writeFile("U50101.HEX", ":00000001FF\r\n");
        UnitTypeList types;
        types.buildBuiltIns();
        types.chooseType(2); // "FerroOne Pro"
        QCOMPARE(types.typeCode(), QString("U4"));
        QCOMPARE(types.versions(), (QStringList{"0305", "0310"}));
        QCOMPARE(types.files(), (QStringList{"U40305.HEX", "U40310.HEX"}));
        QCOMPARE(types.versionText(), QString("0305"));
        types.chooseType(0); // "Ferro One 2": no files
        QCOMPARE(types.typeCode(), QString("U2"));
        QVERIFY(types.versions().isEmpty());
        QCOMPARE(types.fileIndex(), -1);
        // An index of -1 changes nothing, so U2 stays chosen.
        types.chooseType(-1); // nothing chosen: the list stays
        QCOMPARE(types.typeCode(), QString("U2"));
    }

    // addType trims the code, "  U7 " becoming "U7", and appends the type at the end.
    void addAndDeleteUnitTypes()
    {
        writeFile("U40305.HEX", ":00000001FF\r\n");
        test::RecordingSurface surface;
        UnitTypeList types;
        types.buildBuiltIns();
        types.addType("  U7 ", "Test unit");
        QCOMPARE(types.names().last(), QString("Test unit"));
        QCOMPARE(types.codes().last(), QString("U7"));
        QCOMPARE(types.typeIndex(), -1); // the selection does not change

        // Nothing chosen: no question, nothing deleted.
        types.deleteChosenType(surface);
        // Five built-ins plus U7 make six types. With nothing chosen, no question was asked and
        // nothing was removed.
        QCOMPARE(types.names().size(), 6);
        QVERIFY(surface.questions().isEmpty());

        types.chooseType(2);
        // The queued answers are used in order. The first deletion is cancelled, and only the
        // second answer, yes, removes FerroOne Pro.
        surface.queueAnswer(false);
        types.deleteChosenType(surface); // Cancel
        QCOMPARE(types.names().size(), 6);
        surface.queueAnswer(true);
        types.deleteChosenType(surface);
        QCOMPARE(surface.questions(), (QStringList{"Delete Unit type", "Delete Unit type"}));
        QCOMPARE(types.names(),
                 (QStringList{"Ferro One 2", "Ferro One 2000", "FerroOne Pro U5", "KVT 2000 Panel", "Test unit"}));
        QCOMPARE(types.codes(), (QStringList{"U2", "U3", "U5", "D2", "U7"}));
        // The deleted type's versions stay until another type is chosen.
        QCOMPARE(types.typeCode(), QString("U4"));
        // "0305" comes from U40305.HEX, written at the start of this test.
        QCOMPARE(types.versions(), QStringList{"0305"});
    }
};

// The tests run without a GUI application object.
QTEST_GUILESS_MAIN(TestDownloadImage)
#include "test_download_image.moc"
