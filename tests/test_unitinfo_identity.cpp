// The identity page: which unit each button addresses, the frames and log lines of the
// reads and writes, what they leave in the grid, the port bracket, and what the other
// pages' operations return. Expected frames are built here with the fixture's own
// check sums.
#include "test_unitinfo_fixture.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <iterator>

using namespace molvex;
using test::textFrame;
using test::UnitInfoFixture;

namespace {

// Short names for the two rows the tests read addresses and serial numbers from and check after
// writes; a row's Read String is column 1, its Write String column 2 and its Status column 3 of
// the same grid.
constexpr int kSerialRow = IdentityGrid::SerialRow;
constexpr int kSysNrRow = IdentityGrid::SysNrRow;

// The buttons of the page, by name.
bool press(UnitInfoFixture &f, const QString &button, const QString &typeCode = {})
{
    // Maps a button name to the UnitInfo method behind it. Only "sys nr write" uses typeCode, and
    // "read entered resurs" always reads resource 1, so the data tables only need to name the
    // button.
    if (button == "serial read")
        return f.info.readSerialRow();
    if (button == "sys nr read")
        return f.info.readSysNrRow();
    if (button == "version read")
        return f.info.readVersionRow();
    if (button == "stored check sum")
        return f.info.readStoredChecksumRow();
    if (button == "calculated check sum")
        return f.info.readCalculatedChecksumRow();
    if (button == "serial write")
        return f.info.writeSerialRow();
    if (button == "sys nr write")
        return f.info.writeSysNrRow(typeCode);
    if (button == "read entered resurs")
        return f.info.readResourceRow(1);
    if (button == "read all resurses")
        return f.info.readAllResources();
    // qFatal aborts the whole test run, so a misspelt button in a data table stops everything
    // instead of passing as a refused press that returned false.
    qFatal("no button %s", qPrintable(button));
}

// What each button sends to an address (the serial write with the Write String "42",
// "Read entered resurs" with resource 1).
QByteArray frameOf(const QString &button, const QByteArray &address)
{
    // Covers only the buttons that take their address from the Sys nr cell; "sys nr read" and "sys
    // nr write" have no entry and would reach qFatal. The address goes right after "sR1234", e.g.
    // "A3" gives textFrame("sR1234A3FF15000000e") for the serial read.
    if (button == "serial read")
        return textFrame("sR1234" + address + "FF15000000e");
    if (button == "version read")
        return textFrame("sR1234" + address + "FF17000000e");
    if (button == "stored check sum")
        return textFrame("sR1234" + address + "FF11000000e");
    if (button == "calculated check sum")
        return textFrame("sR1234" + address + "FF12000000e");
    // The Write String "42" goes out zero-padded to six characters, as "000042".
    if (button == "serial write")
        return textFrame("sN1234" + address + "FF15000042e");
    if (button == "read entered resurs")
        return textFrame("sR1234" + address + "FF18123456e");
    qFatal("no frame for %s", qPrintable(button));
}

// True when any activity line contains "Set baud to". QStringList::filter matches substrings
// case-sensitively, so the double-blank "Set baud to  57600" lines are found. Used to show that a
// refused press restored no baud.
bool logHasBaudLine(const UnitInfoFixture &f)
{
    return !f.surface.activityLines().filter("Set baud to").isEmpty();
}

// An operation of the page, or one the other pages call, against unit 05 (the new
// number 7 for the system number write): whether it succeeded and the value it read.
struct Outcome {
    // Stays false unless runHostile finds a success.
    bool ok = false;
    // A caller operation's returned string, or the Read String of the button's row. Empty when the
    // operation fills no row.
    QString value;
};

// One operation to run against a misbehaving unit. The name must be either a button known to press
// or one of the four caller names runHostile checks first.
struct HostileOperation {
    const char *name;
    int row;            // the grid row it fills; 0: none
    const char *asks;   // the unit that must answer: "05", "07", or "cc" for any
    const char *value;  // what the unit holds; empty for the writes
};

// Twelve operations, each crossed with six faults in hostileUnit_data. The sys nr read asks "cc"
// because hostileUnit empties its Sys nr cell. The two writes hold no value, so a lone acknowledge
// is enough for them to succeed. Rows refer to an entry by its index, so the order only has to
// stay the same between the two functions.
const HostileOperation kHostileOperations[] = {
    {"serial read", IdentityGrid::SerialRow, "05", "ABC123"},
    {"sys nr read", IdentityGrid::SysNrRow, "cc", "05"},
    {"version read", IdentityGrid::VersionRow, "05", "U40310"},
    {"stored check sum", IdentityGrid::Checksum1Row, "05", "1A2B3C"},
    {"calculated check sum", IdentityGrid::Checksum2Row, "05", "0F0E0D"},
    {"read entered resurs", IdentityGrid::rowOfResource(1), "05", "000018"},
    {"readSerial", 0, "05", "ABC123"},
    {"readSystemNumber", 0, "cc", "05"},
    {"readVersionNumber", 0, "05", "U40310"},
    {"readResource", 0, "05", "000018"},
    {"serial write", 0, "05", ""},
    {"sys nr write", 0, "07", ""},
};

// Runs one HostileOperation against unit 05 and turns the result into an Outcome. Caller
// operations are judged by their returned string, and buttons by press's return value plus their
// row's Read String.
Outcome runHostile(UnitInfoFixture &f, const HostileOperation &op)
{
    const QString name = op.name;
    // Only the four failure strings count as failure. Any other returned string, including an
    // empty one, is taken as a success carrying that value.
    const auto returned = [](const QString &result) {
        return Outcome{!QStringList{"Error", "Serial Error", "Port Error", "Wrong systemnr"}.contains(result), result};
    };
    // The caller operations use the fixed address "05" and, where they take one, a sleep of 0 so
    // no pause is added.
    if (name == "readSerial")
        return returned(f.info.readSerial("05"));
    if (name == "readSystemNumber")
        return returned(f.info.readSystemNumber());
    if (name == "readVersionNumber")
        return returned(f.info.readVersionNumber("05", 0));
    if (name == "readResource")
        return returned(f.info.readResource("05", 1, 0));
    // Every button gets "U4" as its type code; only the sys nr write uses it.
    const bool ok = press(f, name, "U4");
    return {ok, op.row ? f.readString(op.row) : QString()};
}

// All nine buttons of the page. Unlike frameOf, this list includes the sys nr read, the sys nr
// write and "read all resurses", so the port-refusal and link-failure tests cover every button.
const QStringList kRowButtons{"serial read", "sys nr read", "version read", "stored check sum", "calculated check sum",
                              "serial write", "sys nr write", "read entered resurs", "read all resurses"};

} // namespace

class TestUnitInfoIdentity : public QObject {
    Q_OBJECT

private slots:
    // unitAddress and systemNumberCode both return an optional; an empty expected column means no
    // value. The rows show where the two differ: "cc" is an address for any unit but not a system
    // number code. Both trim decimal input, yet reject a blank before "cc" and capital "CC".
    void addressRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("address"); // unitAddress; empty: none
        QTest::addColumn<QByteArray>("code");    // systemNumberCode; empty: none
        // unitAddress gives no address for empty text. The buttons still send to "cc" for an empty
        // cell (see sysNrCellAddressing), so that fallback lies in the page, not in this function.
        QTest::newRow("empty") << "" << QByteArray() << QByteArray();
        QTest::newRow("any unit") << "cc" << QByteArray("cc") << QByteArray();
        QTest::newRow("any unit, blank before") << " cc" << QByteArray() << QByteArray();
        QTest::newRow("any unit, capitals") << "CC" << QByteArray() << QByteArray();
        QTest::newRow("code 05") << "05" << QByteArray("05") << QByteArray("05");
        QTest::newRow("code A3") << "A3" << QByteArray("A3") << QByteArray("A3");
        QTest::newRow("code Z9, 359") << "Z9" << QByteArray("Z9") << QByteArray("Z9");
        // A letter code needs a capital letter followed by one digit; "a3", "A" and "5x" are all
        // refused.
        QTest::newRow("small letter") << "a3" << QByteArray() << QByteArray();
        QTest::newRow("code 00 names no unit") << "00" << QByteArray() << QByteArray();
        // Decimal text is trimmed and padded to two digits: "5" and " 5 " both give "05".
        QTest::newRow("5") << "5" << QByteArray("05") << QByteArray("05");
        QTest::newRow("5 with blanks") << " 5 " << QByteArray("05") << QByteArray("05");
        QTest::newRow("99") << "99" << QByteArray("99") << QByteArray("99");
        // Numbers from 100 on take a letter for all but the last digit: 100 gives "A0", 103 gives
        // "A3", 123 gives "C3" (12 becomes C), and 359 gives "Z9".
        QTest::newRow("100") << "100" << QByteArray("A0") << QByteArray("A0");
        QTest::newRow("103") << "103" << QByteArray("A3") << QByteArray("A3");
        QTest::newRow("123") << "123" << QByteArray("C3") << QByteArray("C3");
        QTest::newRow("359") << "359" << QByteArray("Z9") << QByteArray("Z9");
        // 360 is one past the highest code "Z9", and 0 and "00" name no unit, so the range that
        // yields a code is 1 to 359.
        QTest::newRow("360") << "360" << QByteArray() << QByteArray();
        QTest::newRow("0") << "0" << QByteArray() << QByteArray();
        QTest::newRow("-5") << "-5" << QByteArray() << QByteArray();
        // Twenty digits lie far outside any int; the text must be refused rather than wrap around
        // into a valid code.
        QTest::newRow("twenty digits") << "99999999999999999999" << QByteArray() << QByteArray();
        QTest::newRow("x") << "x" << QByteArray() << QByteArray();
        QTest::newRow("5x") << "5x" << QByteArray() << QByteArray();
        QTest::newRow("A") << "A" << QByteArray() << QByteArray();
    }
    // value_or maps "no address" to an empty array, so the empty expected columns compare
    // directly.
    void addressRule()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, address);
        QFETCH(QByteArray, code);
        QCOMPARE(unitAddress(text).value_or(QByteArray()), address);
        QCOMPARE(systemNumberCode(text).value_or(QByteArray()), code);
    }

    // The Read String of "Sys nr" as each button takes it. Nobody answers: a frame goes
    // out four times. "!" refuses with "Wrong systemnr"; "box" is "Need sysnr to write
    // serienr". Neither sends anything, restores the baud or leaves the port open.
    void sysNrCellAddressing_data()
    {
        // Crosses six buttons with eight Sys nr cell texts. Each addresses array lines up with
        // cells by index, so adding a cell means widening the array of 8 and filling every row.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<QByteArray>("address");
        const QStringList cells{"", "cc", " cc", "05", "A3", "103", "5", "x"};
        const struct {
            const char *button;
            const char *addresses[8];
        } table[] = {
            {"serial read", {"cc", "cc", "cc", "05", "A3", "A3", "05", "!"}},
            {"version read", {"cc", "cc", "!", "05", "A3", "A3", "05", "!"}},
            {"stored check sum", {"cc", "cc", "cc", "05", "A3", "A3", "05", "cc"}},
            {"calculated check sum", {"cc", "cc", "cc", "05", "A3", "A3", "05", "cc"}},
            {"serial write", {"box", "cc", "!", "05", "A3", "A3", "05", "!"}},
            {"read entered resurs", {"cc", "cc", "cc", "05", "A3", "A3", "05", "cc"}},
        };
        // Each row tag holds the button and the quoted cell, e.g. "version read, \" cc\"".
        for (const auto &row : table)
            for (int i = 0; i < cells.size(); ++i)
                QTest::addRow("%s, \"%s\"", row.button, qPrintable(cells[i]))
                    << row.button << cells[i] << QByteArray(row.addresses[i]);
    }
    // No unit is added, so press always returns false and only the frames, label and boxes tell
    // the cases apart.
    void sysNrCellAddressing()
    {
        QFETCH(QString, button);
        QFETCH(QString, cell);
        QFETCH(QByteArray, address);
        UnitInfoFixture f;
        f.setReadString(kSysNrRow, cell);
        f.setWriteString(kSerialRow, "42");
        QVERIFY(!press(f, button));
        QVERIFY(!f.bus.isOpen());
        // A refusal still opened the port once at the exchange speed: the fixture started at
        // 57600, yet bus.baud() is 9600 afterwards with no "Set baud to" line. So the refusal
        // comes after the open and skips the baud restore.
        if (address == "!" || address == "box") {
            QCOMPARE(f.bus.sentFrames(), QList<QByteArray>());
            QCOMPARE(f.grid.information(), address == "!" ? QString("Wrong systemnr") : QString());
            QCOMPARE(f.surface.errors(), address == "box" ? QStringList{"Need sysnr to write serienr"} : QStringList());
            QCOMPARE(f.bus.openCount(), 1);
            QVERIFY(!logHasBaudLine(f));
            QCOMPARE(f.bus.baud(), 9600);
        } else {
            // Unanswered, the same frame goes out kSendAttempts times, and the information label
            // stays empty.
            QCOMPARE(f.bus.sentFrames(), QList<QByteArray>(kSendAttempts, frameOf(button, address)));
            QCOMPARE(f.grid.information(), QString());
        }
    }

    // One exchange per button with its log lines and what it leaves in its row (the
    // Read String was "old"). The port was at 57600: only the serial read restores it.
    void identityExchanges_data()
    {
        // Pairs each button with a success and a no-answer case. The expected frame, log, row
        // contents, status and final baud are all checked in one run.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("unit"); // empty: nobody answers
        QTest::addColumn<QString>("sysNrCell");
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("readString");
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("baudAfter");
        // A single unit answering every identity read; its system number 5 makes it answer to
        // "05".
        const QString unit = "sys=5,serial=ABC123,version=0310,stored=1A2B3C,calc=0F0E0D";
        // The sys nr read always addresses "cc", whatever the cell holds, and its expected frame
        // is a raw byte array rather than one built with textFrame.
        QTest::newRow("sys nr") << "sys nr read" << unit << "" << QByteArray("sR0926ccFF16000000e")
                                << QStringList{"Sys nr: 05"} << kSysNrRow << "05" << "OK" << 9600;
        // Unanswered, the row keeps "old" (set here through the Sys nr cell itself), the status
        // becomes "Error", and the log line ends right after the colon.
        QTest::newRow("sys nr, no answer") << "sys nr read" << "" << "old" << QByteArray("sR0926ccFF16000000e")
                                           << QStringList{"Error reading sys nr: "} << kSysNrRow << "old" << "Error"
                                           << 9600;
        QTest::newRow("version") << "version read" << unit << "05" << textFrame("sR123405FF17000000e")
                                 << QStringList{"Version no: U40310"} << 3 << "U40310" << "OK" << 9600;
        QTest::newRow("version, no answer") << "version read" << "" << "05" << textFrame("sR123405FF17000000e")
                                            << QStringList{"Error reading version no: "} << 3 << "old" << "Error"
                                            << 9600;
        // The serial read alone logs "Set baud to  57600" and leaves the port at 57600. The other
        // reads leave it at the 9600 of the exchange, whether or not the unit answered.
        QTest::newRow("serial") << "serial read" << unit << "05" << textFrame("sR123405FF15000000e")
                                << QStringList{"Set baud to  57600", "Serial nr: ABC123"} << kSerialRow << "ABC123"
                                << "OK" << 57600;
        QTest::newRow("serial, no answer") << "serial read" << "" << "05" << textFrame("sR123405FF15000000e")
                                           << QStringList{"Set baud to  57600", "Error reading Serial nr"}
                                           << kSerialRow << "old" << "Error" << 57600;
        // The check-sum reads log nothing and fill rows 4 and 5.
        QTest::newRow("stored check sum") << "stored check sum" << unit << "05" << textFrame("sR123405FF11000000e")
                                          << QStringList() << 4 << "1A2B3C" << "OK" << 9600;
        QTest::newRow("stored check sum, no answer") << "stored check sum" << "" << "05"
                                                     << textFrame("sR123405FF11000000e") << QStringList() << 4
                                                     << "old" << "Error" << 9600;
        QTest::newRow("calculated check sum") << "calculated check sum" << unit << "05"
                                              << textFrame("sR123405FF12000000e") << QStringList() << 5 << "0F0E0D"
                                              << "OK" << 9600;
        QTest::newRow("calculated check sum, no answer") << "calculated check sum" << "" << "05"
                                                         << textFrame("sR123405FF12000000e") << QStringList() << 5
                                                         << "old" << "Error" << 9600;
    }
    void identityExchanges()
    {
        QFETCH(QString, button);
        QFETCH(QString, unit);
        QFETCH(QString, sysNrCell);
        QFETCH(QByteArray, frame);
        QFETCH(QStringList, log);
        QFETCH(int, row);
        QFETCH(QString, readString);
        QFETCH(QString, status);
        QFETCH(int, baudAfter);
        UnitInfoFixture f;
        // With no unit on the bus, every frame goes unanswered.
        if (!unit.isEmpty())
            f.addUnit(unit);
        // Check sums of an earlier exchange do not count as this one's.
        f.openAt(57600);
        // The stale replies arrive while the port is open at 57600 and before the press. If they
        // were taken as this exchange's check sums, rows 4 and 5 would show STALE1 or STALE2
        // instead of "old".
        f.receiveEarlier(test::LinkFixture::replyFrame("11", "STALE1"));
        f.receiveEarlier(test::LinkFixture::replyFrame("12", "STALE2"));
        // Closed again, so the press must open the port itself. The baud stays at 57600, which
        // makes a restore, or its absence, visible afterwards.
        f.bus.close();
        f.setReadString(kSysNrRow, sysNrCell);
        // The Sys nr row already got its value from sysNrCell; every other row starts at "old", so
        // an untouched row on failure can be seen.
        if (row != kSysNrRow)
            f.setReadString(row, "old");

        QCOMPARE(press(f, button), status == "OK");
        // One frame when the unit answers, kSendAttempts when nobody does.
        const int attempts = unit.isEmpty() ? kSendAttempts : 1;
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>(attempts, frame));
        // Every attempt goes out at 9600, even though the port was last at 57600.
        QCOMPARE(f.sentBauds(), QList<int>(attempts, 9600));
        QCOMPARE(f.surface.activityLines(), log);
        QCOMPARE(f.readString(row), readString);
        QCOMPARE(f.status(row), status);
        QVERIFY(!f.bus.isOpen());
        QCOMPARE(f.bus.baud(), baudAfter);
        // Neither a success nor a silent unit opens an error box.
        QVERIFY(f.surface.errors().isEmpty());
    }

    // A check sum that comes back blank is no check sum.
    void blankChecksumIsAnError()
    {
        UnitInfoFixture f;
        f.setReadString(4, "old");
        // The reply holds six blanks and is set to arrive 40 ms (40'000 µs) of virtual time from
        // now.
        f.bus.injectReceived(test::LinkFixture::replyFrame("11", "      "), f.clock.monoUs() + 40'000);
        QVERIFY(!f.info.readStoredChecksumRow());
        // A single frame shows the blank reply still counted as an answer and ended the retries,
        // yet the row keeps "old" and is marked "Error".
        QCOMPARE(f.bus.sentFrames().size(), 1);
        QCOMPARE(f.readString(4), QString("old"));
        QCOMPARE(f.status(4), QString("Error"));
    }

    // The calculated check sum is looked at 200 ms after the answer; nothing else runs meanwhile.
    void calculatedChecksumWaitsBlocked()
    {
        UnitInfoFixture f;
        f.addUnit("sys=5,calc=0F0E0D");
        f.setReadString(kSysNrRow, "05");
        const qint64 start = f.clock.monoMs();
        bool ranDuringPause = false;
        // Due at 150 ms, inside the 200 ms wait. ranDuringPause staying false shows the wait does
        // not run the clock's pending callbacks.
        f.clock.callAfterUs(150'000, [&] { ranDuringPause = true; });
        QVERIFY(f.info.readCalculatedChecksumRow());
        QVERIFY(f.clock.monoMs() - start >= 200);
        QVERIFY(!ranDuringPause);
        QCOMPARE(f.readString(5), QString("0F0E0D"));
    }

    // Writes: the frame, the log and the row 2 Status; a refused input sends nothing.
    // Rows 1 and 2 hold the unit's serial number and code as a read left them.
    void writes_data()
    {
        // Serial and system number writes, each with a success, a silent unit and the inputs
        // refused before anything is sent. An empty box, information or status column means that
        // place must stay empty.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("unit"); // empty: nobody answers
        QTest::addColumn<QString>("typeCode");
        QTest::addColumn<QString>("serialCell");
        QTest::addColumn<QString>("writeString");
        QTest::addColumn<QByteArray>("frame"); // empty: nothing sent
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("information");
        QTest::addColumn<QString>("sysNrStatus");
        const QStringList restored{"Set baud to  57600"};
        // The unit answers to "05" and holds serial 100005, matching the serial cell of most rows.
        const QString u4 = "sys=5,serial=100005";

        // The Write String "42" is padded to "000042" in both the frame and the log line. The log
        // line has no blank before "downloaded".
        QTest::newRow("serial 42") << "serial write" << u4 << "" << "100005" << "42"
                                   << textFrame("sN123405FF15000042e")
                                   << QStringList{"Serial nr 000042downloaded to unit OK ", "Set baud to  57600"} << ""
                                   << "" << "";
        // Six characters go out unpadded.
        QTest::newRow("serial of six") << "serial write" << u4 << "" << "100005" << "ABC123"
                                       << textFrame("sN123405FF15ABC123e")
                                       << QStringList{"Serial nr ABC123downloaded to unit OK ", "Set baud to  57600"}
                                       << "" << "" << "";
        // An empty Write String writes "000000".
        QTest::newRow("serial empty") << "serial write" << u4 << "" << "100005" << ""
                                      << textFrame("sN123405FF15000000e")
                                      << QStringList{"Serial nr 000000downloaded to unit OK ", "Set baud to  57600"}
                                      << "" << "" << "";
        // Seven characters are refused in an error box before the port sends anything.
        QTest::newRow("serial of seven refused") << "serial write" << u4 << "" << "100005" << "1234567"
                                                 << QByteArray() << QStringList()
                                                 << "Serial nr has more than 6 characters" << "" << "";
        QTest::newRow("serial, no answer") << "serial write" << "" << "" << "100005" << "42"
                                           << textFrame("sN123405FF15000042e")
                                           << QStringList{"Error writing Serial nr: ", "Set baud to  57600"} << ""
                                           << "" << "";

        // The new number 07 goes where a read puts the address, followed by the serial number from
        // the serial cell. The unit is not addressed by its current code "05".
        QTest::newRow("sys nr 7") << "sys nr write" << u4 << "U4" << "100005" << "7" << textFrame("sn123407FF39100005e")
                                  << QStringList{"Sys nr: 07  downloaded to unit OK ", "Set baud to  57600"} << ""
                                  << "" << "OK";
        // "123" is converted to "C3" by the same rule as addressRule, in both the frame and the
        // log.
        QTest::newRow("sys nr 123") << "sys nr write" << u4 << "U4" << "100005" << "123"
                                    << textFrame("sn1234C3FF39100005e")
                                    << QStringList{"Sys nr: C3  downloaded to unit OK ", "Set baud to  57600"} << ""
                                    << "" << "OK";
        // A letter code is taken as typed. An empty type code still gives the same frame as "U4".
        QTest::newRow("sys nr A3") << "sys nr write" << u4 << "" << "100005" << "A3" << textFrame("sn1234A3FF39100005e")
                                   << QStringList{"Sys nr: A3  downloaded to unit OK ", "Set baud to  57600"} << ""
                                   << "" << "OK";
        // For a unit of type D2, the frame's second letter is "o" instead of "n", and "D2" stands
        // where the U4 rows have "39".
        QTest::newRow("D2 unit") << "sys nr write" << "sys=5,serial=100005,type=D2" << "D2" << "100005" << "7"
                                 << textFrame("so123407FFD2100005e")
                                 << QStringList{"Sys nr: 07  downloaded to unit OK ", "Set baud to  57600"} << ""
                                 << "" << "OK";
        // The serial cell "42" goes out padded to "000042".
        QTest::newRow("short serial padded") << "sys nr write" << "sys=5,serial=000042" << "U4" << "42" << "7"
                                             << textFrame("sn123407FF39000042e")
                                             << QStringList{"Sys nr: 07  downloaded to unit OK ", "Set baud to  57600"}
                                             << "" << "" << "OK";
        QTest::newRow("sys nr, no answer") << "sys nr write" << "" << "U4" << "100005" << "7"
                                           << textFrame("sn123407FF39100005e")
                                           << QStringList{"Error writing sys nr: ", "Set baud to  57600"} << "" << ""
                                           << "Error";
        // An empty serial cell opens the "Choose Serienr" box and sends nothing.
        QTest::newRow("no serial nr") << "sys nr write" << u4 << "U4" << "" << "7" << QByteArray() << QStringList()
                                      << "Choose Serienr" << "" << "";
        QTest::newRow("serial nr of seven") << "sys nr write" << u4 << "U4" << "1234567" << "7" << QByteArray()
                                            << QStringList() << "Serial nr has more than 6 characters" << "" << "";
        // A bad new number goes to the information label, not a box. "cc" is refused too, since it
        // is no system number code (see addressRule).
        QTest::newRow("new nr empty") << "sys nr write" << u4 << "U4" << "100005" << "" << QByteArray() << QStringList()
                                      << "" << "Wrong systemnr" << "";
        QTest::newRow("new nr cc") << "sys nr write" << u4 << "U4" << "100005" << "cc" << QByteArray() << QStringList()
                                   << "" << "Wrong systemnr" << "";
        QTest::newRow("new nr 0") << "sys nr write" << u4 << "U4" << "100005" << "0" << QByteArray() << QStringList()
                                  << "" << "Wrong systemnr" << "";
        QTest::newRow("new nr 360") << "sys nr write" << u4 << "U4" << "100005" << "360" << QByteArray()
                                    << QStringList() << "" << "Wrong systemnr" << "";
    }
    // Fills the serial cell and sets the Sys nr cell to "05", then puts the Write String on the
    // button's own row.
    void writes()
    {
        QFETCH(QString, button);
        QFETCH(QString, unit);
        QFETCH(QString, typeCode);
        QFETCH(QString, serialCell);
        QFETCH(QString, writeString);
        QFETCH(QByteArray, frame);
        QFETCH(QStringList, log);
        QFETCH(QString, box);
        QFETCH(QString, information);
        QFETCH(QString, sysNrStatus);
        UnitInfoFixture f;
        if (!unit.isEmpty())
            f.addUnit(unit);
        f.setReadString(kSerialRow, serialCell);
        f.setReadString(kSysNrRow, "05");
        f.setWriteString(button == "serial write" ? kSerialRow : kSysNrRow, writeString);

        // A press succeeds only when a frame was due and a unit was there to answer it.
        QCOMPARE(press(f, button, typeCode), !unit.isEmpty() && !frame.isEmpty());
        // Zero frames for a refused input, one for an answer, kSendAttempts for silence.
        const int attempts = frame.isEmpty() ? 0 : unit.isEmpty() ? kSendAttempts : 1;
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>(attempts, frame));
        QCOMPARE(f.sentBauds(), QList<int>(attempts, 9600));
        QCOMPARE(f.surface.activityLines(), log);
        QCOMPARE(f.surface.errors(), box.isEmpty() ? QStringList() : QStringList{box});
        QCOMPARE(f.grid.information(), information);
        // Only the sys nr write sets a status, on the Sys nr row, and the serial row's status
        // stays empty.
        QCOMPARE(f.status(kSysNrRow), sysNrStatus);
        QCOMPARE(f.status(kSerialRow), QString());
        // A write never changes the cells it took its address and serial number from.
        QCOMPARE(f.readString(kSysNrRow), QString("05"));
        QCOMPARE(f.readString(kSerialRow), serialCell);
        QVERIFY(!f.bus.isOpen());
        // Same pattern as sysNrCellAddressing: a refused write leaves the port at the exchange
        // speed of 9600, while a write that sent a frame restores 57600.
        QCOMPARE(f.bus.baud(), frame.isEmpty() ? 9600 : 57600);
    }

    // The unit keeps what was written: the page reads the new serial number and the new
    // system number back, and the old code no longer answers.
    void writeThenReadBack()
    {
        UnitInfoFixture f;
        f.addUnit("sys=5,version=0310");
        // With the Sys nr cell empty, the sys nr read addresses "cc" and fills the cell with "05",
        // which the later reads then address.
        QVERIFY(f.info.readSysNrRow());
        QCOMPARE(f.readString(kSysNrRow), QString("05"));
        QVERIFY(f.info.readSerialRow());
        QCOMPARE(f.readString(kSerialRow), QString("100005"));

        f.setWriteString(kSerialRow, "654321");
        QVERIFY(f.info.writeSerialRow());
        // Clearing the cell makes the value read back come from the unit alone.
        f.setReadString(kSerialRow, QString());
        QVERIFY(f.info.readSerialRow());
        QCOMPARE(f.readString(kSerialRow), QString("654321"));

        f.setWriteString(kSysNrRow, "123");
        QVERIFY(f.info.writeSysNrRow("U4"));
        // The write does not touch the cell, so it still says "05" even though the unit now
        // answers to "C3".
        QCOMPARE(f.readString(kSysNrRow), QString("05"));
        QVERIFY(!f.info.readVersionRow()); // "05" is gone
        QCOMPARE(f.status(3), QString("Error"));

        // From here on, sentFrames holds only the three read-back frames compared at the end.
        f.bus.clearTranscript();
        QVERIFY(f.info.readSysNrRow());
        QCOMPARE(f.readString(kSysNrRow), QString("C3"));
        QVERIFY(f.info.readSerialRow());
        QCOMPARE(f.readString(kSerialRow), QString("654321"));
        // Decimal "123" in the cell is converted back to "C3", as the last expected frame shows.
        f.setReadString(kSysNrRow, "123");
        QVERIFY(f.info.readVersionRow());
        QCOMPARE(f.readString(3), QString("U40310"));
        QCOMPARE(f.bus.sentFrames(),
                 (QList<QByteArray>{textFrame("sR1234ccFF16000000e"), textFrame("sR1234C3FF15000000e"),
                                    textFrame("sR1234C3FF17000000e")}));
    }

    // A port that does not open: nothing goes out and the port control has said why; the
    // serial read alone reports the failure in its row.
    void portRefused_data()
    {
        // The serial read alone logs the failure and marks its row "Error". The other buttons
        // leave the Sys nr row's status empty, and nothing appears in the log.
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("log");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("status");
        for (const QString &button : kRowButtons) {
            const bool serialRead = button == "serial read";
            QTest::newRow(qPrintable(button)) << button
                                              << (serialRead ? QStringList{"Error reading Serial nr"} : QStringList())
                                              << (serialRead ? kSerialRow : kSysNrRow)
                                              << (serialRead ? QString("Error") : QString());
        }
    }
    void portRefused()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, log);
        QFETCH(int, row);
        QFETCH(QString, status);
        UnitInfoFixture f;
        f.addUnit("sys=5");
        // The unit is present, so any failure here comes from the port that will not open.
        f.bus.setOpenFails(true);
        f.setReadString(kSerialRow, "100005");
        f.setReadString(kSysNrRow, "05");
        f.setWriteString(kSerialRow, "42");
        f.setWriteString(kSysNrRow, "7");
        f.grid.setInformation("before");
        QVERIFY(!press(f, button, "U4"));
        QCOMPARE(f.bus.sentFrames(), QList<QByteArray>());
        QCOMPARE(f.surface.errors().size(), 1);
        // The one error box is the port control's, starting "Com nr ".
        QVERIFY(f.surface.errors().constFirst().startsWith("Com nr "));
        QCOMPARE(f.surface.activityLines(), log);
        QCOMPARE(f.status(row), status);
        // The information label keeps "before": a port failure neither clears it nor writes "Wrong
        // systemnr".
        QCOMPARE(f.grid.information(), QString("before"));
        QVERIFY(!f.bus.isOpen());
    }

    // An exchange that fails inside the link abandons the operation: the port is closed,
    // the person sees "A unexpected failure.", and the next operation runs normally.
    void linkFailureClosesThePort_data()
    {
        // Every button of the page against a bus whose sends fail.
        QTest::addColumn<QString>("button");
        for (const QString &button : kRowButtons)
            QTest::newRow(qPrintable(button)) << button;
    }
    void linkFailureClosesThePort()
    {
        QFETCH(QString, button);
        UnitInfoFixture f;
        f.addUnit("sys=5");
        f.setReadString(kSerialRow, "100005");
        f.setReadString(kSysNrRow, "05");
        f.setWriteString(kSysNrRow, "7");
        // With sends failing, the exchange fails inside the link. Per the bracket, the port is
        // closed and a single "A unexpected failure." box is shown.
        f.bus.setPutFails(true);
        QVERIFY(!press(f, button, "U4"));
        QVERIFY(!f.bus.isOpen());
        QCOMPARE(f.surface.errors(), QStringList{"A unexpected failure."});
        // No "Error" activity line appears, so the failure does not go through the ordinary
        // no-answer reporting.
        QVERIFY(f.surface.activityLines().filter("Error").isEmpty());

        // Once sends work again, the next operation runs and closes the port, so the failed one
        // left nothing behind.
        f.bus.setPutFails(false);
        QVERIFY(f.info.readSysNrRow());
        QVERIFY(!f.bus.isOpen());
    }

    // The operations of the other pages: the address each one sends to, or its refusal.
    // Nobody answers. They touch neither the grid nor the information label.
    void callerAddressing_data()
    {
        // The two caller reads treat the same text differently. readSerial turns a blank into "cc"
        // and trims " cc", while readVersionNumber takes an empty text as "cc" but refuses " cc".
        // Unanswered, they return "Serial Error" and "Error" respectively.
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("sysNr");
        QTest::addColumn<QByteArray>("frame"); // empty: refused
        QTest::addColumn<QString>("result");
        const QByteArray serial = "FF15000000e";
        const QByteArray version = "FF17000000e";
        QTest::newRow("serial, blank") << "serial" << " " << textFrame("sR1234cc" + serial) << "Serial Error";
        QTest::newRow("serial, cc") << "serial" << "cc" << textFrame("sR1234cc" + serial) << "Serial Error";
        QTest::newRow("serial, cc trimmed") << "serial" << " cc" << textFrame("sR1234cc" + serial) << "Serial Error";
        QTest::newRow("serial, A3") << "serial" << "A3" << textFrame("sR1234A3" + serial) << "Serial Error";
        QTest::newRow("serial, 5") << "serial" << "5" << textFrame("sR123405" + serial) << "Serial Error";
        QTest::newRow("serial, 103") << "serial" << "103" << textFrame("sR1234A3" + serial) << "Serial Error";
        QTest::newRow("serial, x") << "serial" << "x" << QByteArray() << "Wrong systemnr";
        QTest::newRow("serial, 0") << "serial" << "0" << QByteArray() << "Wrong systemnr";
        QTest::newRow("version, empty") << "version" << "" << textFrame("sR1234cc" + version) << "Error";
        QTest::newRow("version, cc") << "version" << "cc" << textFrame("sR1234cc" + version) << "Error";
        QTest::newRow("version, A3") << "version" << "A3" << textFrame("sR1234A3" + version) << "Error";
        QTest::newRow("version, 5") << "version" << "5" << textFrame("sR123405" + version) << "Error";
        QTest::newRow("version, blank cc") << "version" << " cc" << QByteArray() << "Wrong systemnr";
        QTest::newRow("version, x") << "version" << "x" << QByteArray() << "Wrong systemnr";
    }
    void callerAddressing()
    {
        QFETCH(QString, operation);
        QFETCH(QString, sysNr);
        QFETCH(QByteArray, frame);
        QFETCH(QString, result);
        UnitInfoFixture f;
        // A sleep of 0 adds no pause after the version exchange.
        const QString got = operation == "serial" ? f.info.readSerial(sysNr) : f.info.readVersionNumber(sysNr, 0);
        QCOMPARE(got, result);
        QCOMPARE(f.bus.sentFrames(), frame.isEmpty() ? QList<QByteArray>() : QList<QByteArray>(kSendAttempts, frame));
        // A caller read logs "Set baud to  57600" whenever it sent a frame, the version read
        // included, unlike the version button in identityExchanges.
        QCOMPARE(f.surface.activityLines(), frame.isEmpty() ? QStringList() : QStringList{"Set baud to  57600"});
        QCOMPARE(f.grid.information(), QString());
        // Rows 1 to 5 cover the serial, Sys nr, version and both check-sum rows; no status is set
        // on any of them.
        for (int row = 1; row <= 5; ++row)
            QCOMPARE(f.status(row), QString());
        QVERIFY(!f.bus.isOpen());
    }

    void callerResults()
    {
        UnitInfoFixture f;
        f.addUnit("sys=5,serial=ABC123,version=0310");
        // The caller reads return the bare value and leave the grid alone, as the loop over rows 1
        // to 5 confirms below.
        QCOMPARE(f.info.readSerial("05"), QString("ABC123"));
        QCOMPARE(f.info.readSystemNumber(), QString("05"));
        // Like the button, readSystemNumber sends the raw frame to "cc".
        QCOMPARE(f.bus.sentFrames().last(), QByteArray("sR0926ccFF16000000e"));

        // The version read blocks its sleep time after the exchange; nothing runs meanwhile.
        const qint64 start = f.clock.monoMs();
        bool ranDuringPause = false;
        // Due at 200 ms, inside the 300 ms sleep asked for below. Not running shows the sleep
        // blocks the clock's callbacks.
        f.clock.callAfterUs(200'000, [&] { ranDuringPause = true; });
        QCOMPARE(f.info.readVersionNumber("05", 300), QString("U40310"));
        QVERIFY(f.clock.monoMs() - start >= 300);
        QVERIFY(!ranDuringPause);

        // Three successful caller reads give three restore lines, and the port ends at 57600.
        QCOMPARE(f.surface.activityLines(), QStringList(3, "Set baud to  57600"));
        QCOMPARE(f.bus.baud(), 57600);
        QVERIFY(!f.bus.isOpen());
        for (int row = 1; row <= 5; ++row)
            QCOMPARE(f.readString(row), QString());

        f.bus.setOpenFails(true);
        // With the port refused, readSerial and readVersionNumber return "Port Error".
        // readSystemNumber returns plain "Error", and each of the three calls adds its own error
        // box.
        QCOMPARE(f.info.readSerial("05"), QString("Port Error"));
        QCOMPARE(f.info.readSystemNumber(), QString("Error")); // the calendar takes anything else as a code
        QCOMPARE(f.info.readVersionNumber("05", 0), QString("Port Error"));
        QCOMPARE(f.surface.errors().size(), 3);

        UnitInfoFixture nobody;
        // A fresh fixture with no unit: readSystemNumber sends all kSendAttempts frames before
        // giving up with "Error".
        QCOMPARE(nobody.info.readSystemNumber(), QString("Error"));
        QCOMPARE(nobody.bus.sentFrames().size(), kSendAttempts);
    }

    // Units that answer wrongly: no operation says "OK" (or returns a value) unless its
    // own answer came; a read fails on anything else with one log line saying why. A
    // lone acknowledge answers a write. reason: a pattern; empty: the operation succeeds
    // with the unit's true value.
    void hostileUnit_data()
    {
        // Each row holds an index into kHostileOperations, a fault added to the unit's
        // description, and the regular expression the single logged reason must match. Each check
        // sum in the reason is four digits.
        QTest::addColumn<int>("operation");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        const QString checkSum = QStringLiteral("^reply check sum \\d{4}, expected \\d{4}$");
        for (int i = 0; i < int(std::size(kHostileOperations)); ++i) {
            const HostileOperation &op = kHostileOperations[i];
            const bool write = QByteArray(op.value).isEmpty();
            // A read that gets only an acknowledge has no value and must fail. A write is
            // satisfied by it, so its reason is empty.
            const QString noValue = write ? QString() : QStringLiteral("^acknowledge without a value$");
            // An operation addressing "cc" accepts a reply from unit 77, so for it that fault is
            // no failure.
            const QString foreign = QByteArray(op.asks) == "cc"
                                        ? QString()
                                        : QStringLiteral("^reply from 77, expected %1$").arg(op.asks);
            const struct {
                const char *tag;
                const char *fault;
                QString reason;
            } faults[] = {
                {"lone acknowledge", "ackonly", noValue},
                {"another unit's code", "replyas=77", foreign},
                {"bad check sum", "wrongsum", checkSum},
                {"noise: ACK and a frame start", "noise=0673", noValue},
                {"noise outside frames", "noise=00ff7f", QString()},
                {"flood of repeats", "flood=10", QString()},
            };
            // Twelve operations by six faults give 72 rows, tagged like "serial read, bad check
            // sum".
            for (const auto &fault : faults)
                QTest::addRow("%s, %s", op.name, fault.tag) << i << QString(fault.fault) << fault.reason;
        }
    }
    void hostileUnit()
    {
        QFETCH(int, operation);
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        const HostileOperation &op = kHostileOperations[operation];
        UnitInfoFixture f;
        f.addUnit("sys=5,serial=ABC123,version=0310,stored=1A2B3C,calc=0F0E0D," + fault);
        // The sys nr read gets an empty cell, so it addresses "cc". Every other operation
        // addresses "05", and the sys nr write also needs the serial cell.
        f.setReadString(kSysNrRow, QString(op.name) == "sys nr read" ? "" : "05");
        if (QString(op.name) == "sys nr write")
            f.setReadString(kSerialRow, "ABC123");
        f.setWriteString(kSerialRow, "42");
        f.setWriteString(kSysNrRow, "7");

        const Outcome outcome = runHostile(f, op);
        // Only lines starting "reply ", "acknowledge " or "garbled " count as reasons. Other
        // activity lines, such as baud restores, are ignored.
        const QStringList reasons =
            f.surface.activityLines().filter(QRegularExpression("^(reply |acknowledge |garbled )"));
        // An empty reason means the fault must be tolerated. The operation succeeds with the
        // unit's true value and logs no reason.
        if (reason.isEmpty()) {
            QVERIFY2(outcome.ok, qPrintable(f.surface.activityLines().join('\n')));
            if (!QByteArray(op.value).isEmpty())
                QCOMPARE(outcome.value, QString(op.value));
            QCOMPARE(reasons, QStringList());
        } else {
            // A failing operation marks its row "Error" if it has one, and logs exactly one reason
            // matching the pattern.
            QVERIFY(!outcome.ok);
            if (op.row)
                QCOMPARE(f.status(op.row), QString("Error"));
            QCOMPARE(reasons.size(), 1);
            QVERIFY2(QRegularExpression(reason).match(reasons.first()).hasMatch(), qPrintable(reasons.first()));
        }
        QVERIFY(!f.bus.isOpen());
    }

    // Two units on the line: a check-sum or resource read to the code "A3" is answered
    // by unit 103 alone, not by whichever unit came last.
    void codeAddressesOneOfTwo_data()
    {
        // Checks the stored and calculated check sums and the resource read when two units sit on
        // the same bus.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("value");
        QTest::newRow("stored check sum") << "stored check sum" << 4 << "0000A3";
        QTest::newRow("calculated check sum") << "calculated check sum" << 5 << "0000A3";
        QTest::newRow("read entered resurs") << "read entered resurs" << IdentityGrid::rowOfResource(1) << "A30018";
    }
    void codeAddressesOneOfTwo()
    {
        QFETCH(QString, button);
        QFETCH(int, row);
        QFETCH(QString, value);
        UnitInfoFixture f;
        // Unit 5 holds values ending in 05 and unit 103 values containing A3, so the value read
        // shows which unit answered.
        f.addUnit("sys=5,stored=000005,calc=000005,res18=050018");
        f.addUnit("sys=103,stored=0000A3,calc=0000A3,res18=A30018");
        f.setReadString(kSysNrRow, "A3");
        QVERIFY(press(f, button));
        QCOMPARE(f.readString(row), value);
        QCOMPARE(f.bus.sentFrames().size(), 1);
        // The address is two bytes after "sR1234": mid(6, 2) of "sR1234A3FF…" is "A3". A single
        // frame means the first attempt was answered.
        QCOMPARE(f.bus.sentFrames().first().mid(6, 2), QByteArray("A3"));
    }

    void gridCells()
    {
        IdentityGrid grid;
        // The headers sit in row 0 and column 0. Row 6 has no label, and the resource labels run
        // from "Res nr 1" at row 7 to "Res nr 34" at row 40.
        QCOMPARE(grid.text(0, 0), QString("Unit:"));
        QCOMPARE(grid.text(0, 3), QString("Status"));
        QCOMPARE(grid.text(2, 0), QString("Sys nr"));
        QCOMPARE(grid.text(3, 0), QString("Versjon nr"));
        QCOMPARE(grid.text(6, 0), QString());
        QCOMPARE(grid.text(7, 0), QString("Res nr 1"));
        QCOMPARE(grid.text(40, 0), QString("Res nr 34"));
        // Reading outside the grid returns an empty string rather than failing.
        QCOMPARE(grid.text(41, 0), QString());
        QCOMPARE(grid.text(2, 1), QString());

        // cellChanged fires once only. Setting the same text again emits nothing, and writes to
        // row 41 or -1 are ignored without changing any cell.
        QSignalSpy changed(&grid, &IdentityGrid::cellChanged);
        grid.setText(2, 1, "05");
        grid.setText(2, 1, "05");
        grid.setText(41, 1, "x");
        grid.setText(-1, 1, "x");
        QCOMPARE(changed.size(), 1);
        QCOMPARE(grid.text(2, 1), QString("05"));
    }

    void editRule_data()
    {
        // Only the Read Strings of rows 1 and 2 can be edited. The Write String column is editable
        // on every row from 1 to 40, the unlabelled row 6 included. Status, headers and rows
        // outside the grid cannot be edited.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<bool>("editable");
        QTest::newRow("serial read string") << 1 << 1 << true;
        QTest::newRow("sys nr read string") << 2 << 1 << true;
        QTest::newRow("version read string") << 3 << 1 << false;
        QTest::newRow("resource read string") << 7 << 1 << false;
        QTest::newRow("write string, row 1") << 1 << 2 << true;
        QTest::newRow("write string, blank row") << 6 << 2 << true;
        QTest::newRow("write string, last row") << 40 << 2 << true;
        QTest::newRow("status") << 1 << 3 << false;
        QTest::newRow("row header") << 2 << 0 << false;
        QTest::newRow("column header") << 0 << 2 << false;
        QTest::newRow("below the grid") << 41 << 2 << false;
    }
    void editRule()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(bool, editable);
        // canEdit is static, so no grid is needed to ask it.
        QCOMPARE(IdentityGrid::canEdit(row, column), editable);
    }
};

QTEST_GUILESS_MAIN(TestUnitInfoIdentity)
#include "test_unitinfo_identity.moc"
