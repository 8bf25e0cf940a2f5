// The telnet and RFC 2217 codec of the network port, and the network port's names:
// bytes on the wire built from the RFC's own layout, streams split anywhere, and the
// option dance of a real server (ser2net's greeting).
#include "ports/comports.h"
#include "ports/networkaddress.h"
#include "ports/telnetcodec.h"

#include <QTest>

using namespace molvex;
using telnet::Event;

namespace {

// Builds the wire from the RFC's decimal values, each int narrowed to one char, so 255 becomes the
// byte 0xFF.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

Event optionEvent(int verb, int opt) { return Event{Event::Kind::Option, quint8(verb), quint8(opt), {}, false}; }
// A subnegotiation event carries 250 in its verb field and the unescaped payload without the
// option byte, as the decoder is expected to report it.
Event sbEvent(int opt, const QByteArray &payload) { return Event{Event::Kind::Subnegotiation, 250, quint8(opt), payload, false}; }
// A bare command puts its byte in the verb field and 0 in the option field.
Event commandEvent(int command) { return Event{Event::Kind::Command, quint8(command), 0, {}, false}; }

struct Decoded {
    QByteArray data;
    QList<Event> events;
};

// Feeds one decoder the stream in pieces split at each offset in cuts, so the decoder must keep
// its state across feeds. Cuts must rise and lie within the stream: for a 5-byte stream, cuts {2,
// 3} feed bytes [0,2), [2,3) and [3,5), and no cuts feeds it whole.
Decoded decodeInPieces(const QByteArray &stream, const QList<qsizetype> &cuts)
{
    telnet::Decoder decoder;
    Decoded out;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        decoder.feed(QByteArrayView(stream).sliced(from, cut - from), out.data, out.events);
        from = cut;
    }
    decoder.feed(QByteArrayView(stream).sliced(from), out.data, out.events);
    return out;
}

} // namespace

// Lets QList<Event> serve as a data column for addColumn and QFETCH.
Q_DECLARE_METATYPE(QList<Event>)

class TestNetworkCodec : public QObject {
    Q_OBJECT
private slots:
    // Every stream decodes the same however it is cut: whole, at each single place, and
    // byte by byte.
    void decoder_data()
    {
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<Event>>("events");
        QTest::newRow("plain data") << QByteArray(":0400\r\n") << QByteArray(":0400\r\n") << QList<Event>{};
        QTest::newRow("doubled IAC is one data byte")
            << bytes({'a', 255, 255, 'b', 255, 255}) << bytes({'a', 255, 'b', 255}) << QList<Event>{};
        QTest::newRow("ser2net's greeting between data")
            << bytes({'x', 255, 251, 3, 255, 253, 44, 'y'}) << QByteArray("xy")
            << QList<Event>{optionEvent(251, 3), optionEvent(253, 44)};
        // 115200 is 0x0001C200, sent big-endian as 0, 1, 194, 0. The leading 101 is the server's
        // answer to SET-BAUDRATE (1), whose reply codes sit 100 above the client's.
        QTest::newRow("speed confirmed: 115200")
            << bytes({255, 250, 44, 101, 0, 1, 194, 0, 255, 240}) << QByteArray()
            << QList<Event>{sbEvent(44, bytes({101, 0, 1, 194, 0}))};
        // The value 0x0000FF00 has its 0xFF doubled on the wire, and the payload holds it once.
        QTest::newRow("doubled IAC inside a subnegotiation")
            << bytes({255, 250, 44, 101, 0, 0, 255, 255, 0, 255, 240, 'z'}) << QByteArray("z")
            << QList<Event>{sbEvent(44, bytes({101, 0, 0, 255, 0}))};
        QTest::newRow("NOP and go-ahead") << bytes({'a', 255, 241, 'b', 255, 249}) << QByteArray("ab")
                                          << QList<Event>{commandEvent(241), commandEvent(249)};
        // An IAC WILL inside an open subnegotiation ends it with what came so far, {107, 0}, and
        // is then reported as an option of its own.
        QTest::newRow("subnegotiation cut short by a command")
            << bytes({255, 250, 44, 107, 0, 255, 251, 3, 'q'}) << QByteArray("q")
            << QList<Event>{sbEvent(44, bytes({107, 0})), optionEvent(251, 3)};
        QTest::newRow("IAC SE outside a subnegotiation is a command")
            << bytes({255, 240, 'k'}) << QByteArray("k") << QList<Event>{commandEvent(240)};
    }
    void decoder()
    {
        QFETCH(QByteArray, stream);
        QFETCH(QByteArray, data);
        QFETCH(QList<Event>, events);
        // The first, empty list decodes the whole stream, then one list per single cut at 1 to
        // size-1, then one list cutting between every byte. An 8-byte stream thus decodes 9 ways.
        QList<QList<qsizetype>> cuttings{{}};
        for (qsizetype i = 1; i < stream.size(); ++i)
            cuttings << QList<qsizetype>{i};
        QList<qsizetype> everyByte;
        for (qsizetype i = 1; i < stream.size(); ++i)
            everyByte << i;
        cuttings << everyByte;
        for (const QList<qsizetype> &cuts : std::as_const(cuttings)) {
            const Decoded got = decodeInPieces(stream, cuts);
            // Names the first cut (-1 when whole) and the number of cuts, so a failure shows which
            // split broke.
            const QByteArray where = "cut at " + QByteArray::number(cuts.value(0, -1)) + " of " +
                                     QByteArray::number(cuts.size()) + " cuts";
            QVERIFY2(got.data == data, where.constData());
            QVERIFY2(got.events == events, where.constData());
        }
    }

    // The payload, 100 followed by kMaxSubnegotiation + 50 bytes, is kept only up to
    // kMaxSubnegotiation and flagged truncated. The decoder still finds IAC SE and returns to
    // data, so 'd' is data and no command is left open.
    void longSubnegotiationIsCut()
    {
        QByteArray stream = bytes({255, 250, 44, 100});
        stream += QByteArray(telnet::kMaxSubnegotiation + 50, 'S');
        stream += bytes({255, 240, 'd'});
        telnet::Decoder decoder;
        QByteArray data;
        QList<Event> events;
        decoder.feed(stream, data, events);
        QCOMPARE(data, QByteArray("d"));
        QCOMPARE(events.size(), 1);
        QCOMPARE(events[0].payload.size(), telnet::kMaxSubnegotiation);
        QVERIFY(events[0].truncated);
        QVERIFY(!decoder.midCommand());
    }

    // Every byte value, escaped for the wire and decoded again, comes back as it was.
    void escapeRoundTrip()
    {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        // 0..255 holds one 255, and three more make four. Each is doubled on the wire, hence the
        // size plus 4 below.
        all += bytes({255, 255, 255});
        const QByteArray wire = telnet::escape(all);
        QCOMPARE(wire.size(), all.size() + 4);
        // The cuts at 255 and 256 put the first doubled IAC pair into separate feeds, one byte
        // each.
        QCOMPARE(decodeInPieces(wire, {255, 256}).data, all);
        QVERIFY(decodeInPieces(wire, {}).events.isEmpty());
    }

    void comPortCommandsOnTheWire_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("wire");
        // 115200 is 0x0001C200, four bytes big-endian after command 1.
        QTest::newRow("SET-BAUDRATE 115200") << rfc2217::setBaudRate(115200)
                                             << bytes({255, 250, 44, 1, 0, 1, 194, 0, 255, 240});
        // 9600 is 0x2580, sent as 0, 0, 37, 128.
        QTest::newRow("SET-BAUDRATE 9600") << rfc2217::setBaudRate(9600) << bytes({255, 250, 44, 1, 0, 0, 37, 128, 255, 240});
        // 0xff00 gives the value bytes 0, 0, 255, 0, and the 255 must be doubled inside the
        // subnegotiation.
        QTest::newRow("SET-BAUDRATE with an IAC in its value")
            << rfc2217::setBaudRate(0xff00) << bytes({255, 250, 44, 1, 0, 0, 255, 255, 0, 255, 240});
        QTest::newRow("SET-DATASIZE 8") << rfc2217::setByte(rfc2217::SetDataSize, 8) << bytes({255, 250, 44, 2, 8, 255, 240});
        // PURGE-DATA is command 12, and the receive buffer is selected by 1.
        QTest::newRow("PURGE-DATA receive buffer")
            << rfc2217::setByte(rfc2217::PurgeData, rfc2217::kPurgeReceive) << bytes({255, 250, 44, 12, 1, 255, 240});
        QTest::newRow("WILL COM-PORT-OPTION") << telnet::option(telnet::kWill, telnet::kComPortOption) << bytes({255, 251, 44});
    }
    void comPortCommandsOnTheWire()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, wire);
        QCOMPARE(built.toHex(' '), wire.toHex(' '));
    }

    void serverReplies()
    {
        // replyOf accepts only option 44 with a server code first, mapping 101 back to SetBaudRate
        // and keeping the rest as the value. baudOf reads that value as 115200.
        const auto speed = rfc2217::replyOf(sbEvent(44, bytes({101, 0, 1, 194, 0})));
        QVERIFY(speed);
        QCOMPARE(speed->command, rfc2217::SetBaudRate);
        QCOMPARE(rfc2217::baudOf(*speed), std::optional<quint32>(115200));
        const auto parity = rfc2217::replyOf(sbEvent(44, bytes({103, 1})));
        QVERIFY(parity && parity->command == rfc2217::SetParity && parity->value == bytes({1}));
        // A client's command, another option's subnegotiation, an empty one: no answer.
        QVERIFY(!rfc2217::replyOf(sbEvent(44, bytes({1, 0, 0, 37, 128}))));
        QVERIFY(!rfc2217::replyOf(sbEvent(24, bytes({101, 0}))));
        QVERIFY(!rfc2217::replyOf(sbEvent(44, {})));
        // A two-byte value is not a speed, and baudOf gives nothing for it.
        QVERIFY(!rfc2217::baudOf(rfc2217::Reply{rfc2217::SetBaudRate, bytes({0, 1})}));
    }

    // ser2net's own greeting, and what a server may do later: the client answers only
    // what changes an option's state, so neither end loops.
    void negotiationWithSer2net()
    {
        using namespace telnet;
        // The first list is offered as WILL and the second asked as DO. start() sends every WILL
        // in order, then every DO, as the expected bytes show.
        Negotiation n({kComPortOption, kBinary, kSuppressGoAhead}, {kBinary, kSuppressGoAhead});
        QCOMPARE(n.start(), bytes({255, 251, 44, 255, 251, 0, 255, 251, 3, 255, 253, 0, 255, 253, 3}));
        QCOMPARE(n.start(), QByteArray()); // asked once
        // Confirmations of what was asked, and repeats of a state already held, get no answer.
        // Options nobody asked for are refused: WILL echo gets DONT, and DO terminal type gets
        // WONT.
        const QList<std::pair<Event, QByteArray>> steps{
            {optionEvent(kWill, kSuppressGoAhead), {}},
            {optionEvent(kDo, kSuppressGoAhead), {}},
            {optionEvent(kWill, 1), bytes({255, 254, 1})}, // echo: not wanted
            {optionEvent(kDont, 1), {}},
            {optionEvent(kDo, kBinary), {}},
            {optionEvent(kWill, kBinary), {}},
            {optionEvent(kDo, kComPortOption), {}},
            {optionEvent(kDo, kSuppressGoAhead), {}}, // said again: no answer
            {optionEvent(kDo, 24), bytes({255, 252, 24})}, // terminal type: refused
        };
        for (const auto &[event, answer] : steps)
            QCOMPARE(n.answer(event).toHex(' '), answer.toHex(' '));
        QVERIFY(n.localEnabled(kComPortOption) && n.localEnabled(kBinary) && n.remoteEnabled(kBinary));
        QVERIFY(!n.remoteEnabled(1));
        // Turned off later: acknowledged once.
        QCOMPARE(n.answer(optionEvent(kDont, kComPortOption)), bytes({255, 252, 44}));
        QCOMPARE(n.answer(optionEvent(kDont, kComPortOption)), QByteArray());
        QVERIFY(!n.localEnabled(kComPortOption));
        // An option turned off after agreement counts as disabled, not refused.
        QVERIFY(!n.localRefused(kComPortOption));
    }

    void serverWithoutComPortOption()
    {
        using namespace telnet;
        // DONT on an option only offered and never agreed needs no answer, since it is already
        // off. It is then marked refused, which is what tells a server without RFC 2217 apart.
        Negotiation n({kComPortOption}, {});
        n.start();
        QCOMPARE(n.answer(optionEvent(kDont, kComPortOption)), QByteArray());
        QVERIFY(n.localRefused(kComPortOption));
        QVERIFY(!n.localEnabled(kComPortOption));
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("text");
        // When url is empty, parsing must fail and why must appear in the error text.
        QTest::addColumn<QString>("url"); // empty: refused
        QTest::addColumn<int>("fixedBaud");
        QTest::addColumn<QString>("why");
        QTest::newRow("rfc2217") << "rfc2217://gw.local:4001" << "rfc2217://gw.local:4001" << 0 << "";
        QTest::newRow("scheme in capitals, blanks") << "  RFC2217://10.1.2.3:7000 " << "rfc2217://10.1.2.3:7000" << 0 << "";
        QTest::newRow("IPv6") << "rfc2217://[::1]:4001" << "rfc2217://[::1]:4001" << 0 << "";
        // A raw port without a speed query runs at a fixed 9600.
        QTest::newRow("raw at 9600") << "tcp://gw:4002" << "tcp://gw:4002" << 9600 << "";
        QTest::newRow("raw with its speed") << "tcp://gw:4002?baud=115200" << "tcp://gw:4002?baud=115200" << 115200 << "";
        QTest::newRow("socket is raw") << "socket://gw:4002?baud=9600" << "tcp://gw:4002" << 9600 << "";
        QTest::newRow("no port number") << "rfc2217://gw" << "" << 0 << "needs a TCP port number";
        QTest::newRow("port number 0") << "tcp://gw:0" << "" << 0 << "needs a TCP port number";
        QTest::newRow("port number too big") << "tcp://gw:65536" << "" << 0 << "needs a TCP port number";
        QTest::newRow("no host") << "rfc2217://:4001" << "" << 0 << "the host is missing";
        QTest::newRow("speed on rfc2217") << "rfc2217://gw:4001?baud=9600" << "" << 0 << "takes no";
        QTest::newRow("speed that is no number") << "tcp://gw:4002?baud=fast" << "" << 0 << "is not the server's speed";
        QTest::newRow("another query") << "tcp://gw:4002?parity=even" << "" << 0 << "is not the server's speed";
        QTest::newRow("unknown scheme") << "telnet://gw:23" << "" << 0 << "unknown kind of port";
        QTest::newRow("a path after the port") << "tcp://gw:4002/x" << "" << 0 << "is not a network port";
    }
    void addresses()
    {
        QFETCH(QString, text);
        QFETCH(QString, url);
        QFETCH(int, fixedBaud);
        QFETCH(QString, why);
        // Every row counts as a network name, the refused ones too, so this check looks at the
        // form of the name and leaves validity to the parser.
        QVERIFY(isNetworkPortName(text));
        QString error;
        const std::optional<NetworkAddress> address = parseNetworkAddress(text, &error);
        if (url.isEmpty()) {
            QVERIFY(!address);
            QVERIFY2(error.contains(why), qPrintable(error));
            return;
        }
        QVERIFY2(address, qPrintable(error));
        QCOMPARE(address->url(), url);
        QCOMPARE(address->fixedBaud, fixedBaud);
        // One spelling: a COM number's device and a URL never collide, and the URL is its
        // own identity.
        QCOMPARE(canonicalDevice(text), url);
    }

    void namesThatAreNotNetworkPorts()
    {
        // A COM number, a device path, a device id, a bare scheme word and an empty text are not
        // network names.
        for (const char *text : {"3", "/dev/ttyUSB0", "usb-FTDI_x-if00-port0", "rfc2217", ""})
            QVERIFY2(!isNetworkPortName(QString::fromLatin1(text)), text);
        for (const char *typed : {"r", "RFC", "rfc2217:/", "tcp:", "socket://"})
            QVERIFY2(isNetworkSchemePrefix(QString::fromLatin1(typed)), typed);
        for (const char *other : {"", "ttyUSB0", "rfc2218", "tcpx"})
            QVERIFY2(!isNetworkSchemePrefix(QString::fromLatin1(other)), other);
    }
};

QTEST_GUILESS_MAIN(TestNetworkCodec)
#include "test_network_codec.moc"
