// The network port against servers that misbehave in ways ser2net does not: one that
// never accepts, one that accepts and says nothing, one that hangs up at once, one that
// will not set the speed. Each open fails within its time-out with its own words. And
// the port the front ends hold follows the name it is given.
#include "ports/namedport.h"
#include "ports/networkport.h"
#include "ports/telnetcodec.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace molvex;

namespace {

constexpr NetworkTimeouts kShort{400, 400};

// A listening socket on 127.0.0.1 that the test serves by hand, or not at all: the
// kernel completes connections into its backlog without anybody accepting them.
struct Listener {
    int fd = -1;
    quint16 port = 0;
    explicit Listener(int backlog)
    {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || ::listen(fd, backlog) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        port = ntohs(address.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0)
            ::close(fd);
    }
    // Connections that fill the backlog, so that the next one is never answered.
    int fill()
    {
        int made = 0;
        for (int i = 0; i < 8; ++i) {
            const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            ::connect(c, reinterpret_cast<sockaddr *>(&address), sizeof address);
            m_clients.push_back(c);
            ++made;
        }
        QThread::msleep(50);
        return made;
    }
    std::vector<int> m_clients;
    void closeClients()
    {
        for (int c : m_clients)
            ::close(c);
    }
};

// Accepts one connection on another thread and runs serve(fd) on it, then closes it.
class OneConnection {
public:
    OneConnection(Listener &listener, std::function<void(int)> serve)
        : m_thread([&listener, serve = std::move(serve)] {
              const int fd = ::accept(listener.fd, nullptr, nullptr);
              if (fd < 0)
                  return;
              serve(fd);
              ::close(fd);
          })
    {
    }
    ~OneConnection() { m_thread.join(); }

private:
    std::thread m_thread;
};

// Reads what the client sends until the telnet stream holds a COM port request for
// command, for up to a second; answers each option request as a server agreeing to
// everything would.
bool awaitRequest(int fd, rfc2217::Command command, telnet::Decoder &decoder)
{
    QElapsedTimer timer;
    timer.start();
    char buffer[512];
    while (timer.elapsed() < 1000) {
        timeval wait{0, 50'000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return false;
        if (n < 0)
            continue;
        QByteArray data;
        QList<telnet::Event> events;
        decoder.feed(QByteArrayView(buffer, n), data, events);
        for (const telnet::Event &e : events) {
            if (e.kind == telnet::Event::Kind::Option && (e.verb == telnet::kWill || e.verb == telnet::kDo)) {
                const QByteArray yes = telnet::option(e.verb == telnet::kWill ? telnet::kDo : telnet::kWill, e.option);
                if (::write(fd, yes.constData(), size_t(yes.size())) < 0)
                    return false;
            }
            if (e.kind == telnet::Event::Kind::Subnegotiation && !e.payload.isEmpty() && quint8(e.payload[0]) == command)
                return true;
        }
    }
    return false;
}

} // namespace

class TestNetworkPort : public QObject {
    Q_OBJECT
private slots:
    void openFails_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("said");
        QTest::newRow("nobody listens") << "none" << int(NetworkFailure::Refused) << "the connection was refused";
        QTest::newRow("never accepted") << "full" << int(NetworkFailure::TimedOut)
                                        << "no connection within 400 ms (connect time-out)";
        QTest::newRow("silent server") << "silent" << int(NetworkFailure::NoTelnetAnswer) << "no telnet answer within 400 ms";
        QTest::newRow("hangs up at once") << "hangup" << int(NetworkFailure::ClosedAtOnce)
                                          << "the server closed the connection at once";
        QTest::newRow("no RFC 2217") << "nocomport" << int(NetworkFailure::NoComPortOption)
                                     << "the server refused the COM port option";
        QTest::newRow("another speed") << "otherspeed" << int(NetworkFailure::LineNotSet)
                                       << "the server set 9600 baud when 57600 was asked";
    }
    void openFails()
    {
        QFETCH(QString, server);
        QFETCH(int, failure);
        QFETCH(QString, said);
        Listener listener(server == QLatin1String("full") ? 0 : 4);
        QVERIFY(listener.port != 0);
        if (server == QLatin1String("none"))
            ::close(std::exchange(listener.fd, -1));
        if (server == QLatin1String("full"))
            listener.fill();
        std::unique_ptr<OneConnection> serving;
        if (server == QLatin1String("hangup"))
            serving = std::make_unique<OneConnection>(listener, [](int) {});
        if (server == QLatin1String("nocomport"))
            serving = std::make_unique<OneConnection>(listener, [](int fd) {
                const QByteArray no = telnet::option(telnet::kDont, telnet::kComPortOption);
                QThread::msleep(50);
                (void)!::write(fd, no.constData(), size_t(no.size()));
                QThread::msleep(300);
            });
        if (server == QLatin1String("otherspeed"))
            serving = std::make_unique<OneConnection>(listener, [](int fd) {
                // Runs on the server's thread: no test macros here; the port's failure says it.
                telnet::Decoder decoder;
                if (!awaitRequest(fd, rfc2217::SetBaudRate, decoder))
                    return;
                QByteArray answer = rfc2217::setBaudRate(9600);
                answer[3] = char(rfc2217::SetBaudRate + rfc2217::kServerOffset);
                (void)!::write(fd, answer.constData(), size_t(answer.size()));
                QThread::msleep(300);
            });

        NetworkPort port;
        port.setTimeouts(kShort);
        const QString url = QStringLiteral("rfc2217://127.0.0.1:%1").arg(listener.port);
        port.setDevice(url);
        QElapsedTimer timer;
        timer.start();
        try {
            port.open();
            QFAIL("the port opened");
        } catch (const PortError &error) {
            const QString what = QString::fromLocal8Bit(error.what());
            QVERIFY2(what.startsWith(url + QStringLiteral(": ")) && what.contains(said), qPrintable(what));
            QVERIFY(error.device().isEmpty()); // no device on this machine to look at
        }
        QCOMPARE(int(port.lastFailure()), failure);
        QVERIFY(!port.isOpen());
        // Bounded by the time-outs (plus the server's own pauses), never longer.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
        listener.closeClients();
    }

    // A server that agrees to everything and confirms what it is asked: the port's data
    // bytes 0xFF go out doubled, the server's come in undoubled, a speed is confirmed
    // before setBaud returns, with the bytes put before it ahead of it in the stream, and
    // the server hanging up is a lost port.
    void dataAndSpeedOverAServer()
    {
        Listener listener(4);
        QVERIFY(listener.port != 0);
        QByteArray heard; // the raw stream after the speed of the open was confirmed
        OneConnection serving(listener, [&heard](int fd) {
            telnet::Decoder decoder;
            // The open: options, then speed and framing, each confirmed as asked.
            if (!awaitRequest(fd, rfc2217::SetBaudRate, decoder))
                return;
            QByteArray confirm = rfc2217::setBaudRate(57600) + rfc2217::setByte(rfc2217::SetDataSize, 8) +
                                 rfc2217::setByte(rfc2217::SetParity, 1) + rfc2217::setByte(rfc2217::SetStopSize, 1);
            for (const qsizetype at : {3, 13, 20, 27})
                confirm[at] = char(quint8(confirm[at]) + rfc2217::kServerOffset);
            (void)!::write(fd, confirm.constData(), size_t(confirm.size()));
            // Then whatever comes until the next speed, which is confirmed; then data back.
            char buffer[256];
            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < 2000 && !heard.contains(QByteArray::fromHex("fffa2c0100004b00fff0"))) {
                timeval wait{0, 50'000};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n > 0)
                    heard.append(buffer, n);
            }
            const QByteArray answer = QByteArray::fromHex("fffa2c6500004b00fff0") + QByteArray::fromHex("41ffff42");
            (void)!::write(fd, answer.constData(), size_t(answer.size()));
            QThread::msleep(300);
        });
        NetworkPort port;
        port.setTimeouts(kShort);
        port.setDevice(QStringLiteral("rfc2217://127.0.0.1:%1").arg(listener.port));
        port.setBaud(57600);
        port.open();
        QVERIFY(port.isOpen());
        QCOMPARE(port.confirmedBaud(), 57600);
        QSignalSpy lost(&port, &Port::lost);
        port.put(QByteArray::fromHex("3aff0d"));
        port.setBaud(19200);
        QCOMPARE(port.confirmedBaud(), 19200);
        // The flow control's answer never came: the port does not wait for it.
        const QByteArray stream = heard;
        const qsizetype data = stream.indexOf(QByteArray::fromHex("3affff0d"));
        const qsizetype speed = stream.indexOf(QByteArray::fromHex("fffa2c0100004b00fff0"));
        QVERIFY2(data >= 0 && speed > data, stream.toHex(' ').constData());
        QTRY_COMPARE(port.bytesAvailable(), 3);
        QByteArray got;
        while (port.charReady())
            got += port.getChar();
        QCOMPARE(got, QByteArray::fromHex("41ff42"));
        // The server hangs up: lost, once, and the port is closed.
        QTRY_COMPARE_WITH_TIMEOUT(lost.size(), 1, 3000);
        QCOMPARE(lost.first().first().toString(), QStringLiteral("the server closed the connection"));
        QVERIFY(!port.isOpen());
    }

    // The port the front ends hold: the COM box's text picks the serial or the network
    // port, the speed goes along, and a raw port's fixed speed is known before any
    // connection is made.
    void namedPortFollowsTheName()
    {
        NamedPort port(MachinePaths{});
        QVERIFY(!port.isNetwork());
        port.setBaud(19200);
        port.setDevice(QStringLiteral("tcp://127.0.0.1:1?baud=19200"));
        QVERIFY(port.isNetwork());
        QCOMPARE(port.baud(), 19200);
        QVERIFY(port.refusesBaud(19200).isEmpty());
        const QString refusal = port.refusesBaud(9600);
        QVERIFY2(refusal.contains("tcp://127.0.0.1:1?baud=19200 is a raw TCP port: its server's line runs at a fixed "
                                  "19200 baud") && refusal.contains("at 9600 baud"),
                 qPrintable(refusal));
        port.setDevice(QStringLiteral("rfc2217://127.0.0.1:1"));
        QVERIFY(port.refusesBaud(230400).isEmpty());
        port.setDevice(QStringLiteral("3"));
        QVERIFY(!port.isNetwork());
        QCOMPARE(port.device(), QStringLiteral("3"));
        QCOMPARE(port.baud(), 19200);
        QVERIFY(port.refusesBaud(9600).isEmpty());
    }

    // RS-485 mode belongs to the serial port. Asked for on a network port, it changes
    // nothing there, and the open says that its server's line decides.
    void rs485OnANetworkPortIsTheServers()
    {
        Listener listener(4);
        QVERIFY(listener.port != 0);
        NamedPort port(MachinePaths{});
        port.setDevice(QStringLiteral("tcp://127.0.0.1:%1").arg(listener.port));
        port.open();
        QVERIFY(port.takeOpenNotes().isEmpty());
        port.close();

        port.setRs485(true);
        QVERIFY(port.rs485());
        port.open();
        const QStringList notes = port.takeOpenNotes();
        QCOMPARE(notes, QStringList{QStringLiteral("tcp://127.0.0.1:%1 is a network port: RS-485 mode is set by its "
                                                   "server; the port runs as it is")
                                        .arg(listener.port)});
        QVERIFY(port.takeOpenNotes().isEmpty());
        port.close();
    }

    // A URL that names no port fails the open with the reason, before any connection.
    void wrongUrlFailsTheOpen()
    {
        NetworkPort port;
        port.setDevice(QStringLiteral("rfc2217://gw"));
        QVERIFY_THROWS_EXCEPTION(PortError, port.open());
        QCOMPARE(port.lastFailure(), NetworkFailure::BadAddress);
    }
};

QTEST_GUILESS_MAIN(TestNetworkPort)
#include "test_network_port.moc"
