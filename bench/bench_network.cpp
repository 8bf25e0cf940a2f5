// bench_network: figures for a transfer across the network (not a test).
// The same firmware file goes to molvex-unitsim at 115200 baud on a fresh simulator each
// time, driven by the Downloader as the command line drives it: on the pseudo-terminal
// directly, then through ser2net on 127.0.0.1 over RFC 2217: with ser2net's defaults;
// with its character delay off (chardelay: false: ser2net otherwise holds what the line
// sends for two characters' time, at least 1 ms, before passing it on); and with that
// and Nagle's algorithm off on its side of the connection too (tcp(nodelay)). Prints
// each transfer phase ("Downloading file to unit" to "Wait for unit to boot up"), the
// time per line, and each run as a share of the direct one (direct time / its time;
// 1.0: the network costs nothing).
#include "download/downloader.h"
#include "download/unittypes.h"
#include "intelhex.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "ports/namedport.h"
#include "session/portcontrol.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <optional>

using namespace molvex;

namespace {

constexpr int kRecords = 1000;
constexpr int kBaud = 115200;
constexpr int kSendDelayMs = 3;

QString ser2netProgram()
{
    for (const char *path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    return {};
}

int freeTcpPort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

class BenchSurface : public MemorySurface {
public:
    std::function<void(const QString &)> onLine;
    void logLine(const QString &text) override
    {
        MemorySurface::logLine(text);
        if (onLine)
            onLine(text);
    }
    void showError(const QString &text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void showWarning(const QString &text) override { std::fprintf(stderr, "warning: %s\n", qPrintable(text)); }
    bool askYesNo(const QString &) override { return true; }
    bool confirmYesCancel(const QString &) override { return false; }
};

// A process of the bench's, ended when it goes.
struct Child {
    QProcess process;
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(5000))
                process.kill();
            process.waitForFinished(5000);
        }
    }
};

bool waitUntil(const std::function<bool()> &done)
{
    for (int i = 0; i < 200 && !done(); ++i)
        QThread::msleep(25);
    return done();
}

// The transfer phase of one download to the port, in ms; nothing when it did not run.
std::optional<double> transferPhase(QCoreApplication &app, const QString &port)
{
    QtClock clock;
    NamedPort line(MachinePaths{});
    LinkEngine link(line, clock);
    BenchSurface surface;
    PortControl ports(line, surface, MachinePaths{});
    Downloader downloader(link, ports, surface);
    UnitTypeList types;
    types.buildBuiltIns();
    types.chooseType(2); // U4
    DownloadRequest request;
    request.port = port;
    request.baud = QString::number(kBaud);
    request.sendType = SendType::BySysNr;
    request.sysNr = 1;
    request.setFirmware(types);
    request.delays = LinkDelays{kSendDelayMs, 100, 0}; // the unit acknowledges at once

    QElapsedTimer wall;
    std::optional<double> phase;
    surface.onLine = [&](const QString &text) {
        if (text == QLatin1String("Downloading file to unit")) {
            wall.start();
        } else if (text == QLatin1String("Wait for unit to boot up") && wall.isValid() && !phase) {
            phase = wall.nsecsElapsed() / 1e6;
            QTimer::singleShot(0, &downloader, &Downloader::stop);
        }
    };
    QObject::connect(&downloader, &Downloader::runEnded, &app, &QCoreApplication::quit);
    QTimer::singleShot(0, &downloader, [&] { downloader.start(request); });
    app.exec();
    if (!phase) {
        std::fprintf(stderr, "bench_network: the transfer on %s did not complete\n", qPrintable(port));
        for (const QString &text : surface.activityLines())
            std::fprintf(stderr, "  %s\n", qPrintable(text));
    }
    return phase;
}

// How ser2net is set up for a run: the TCP gensio's options and the connection's.
struct Ser2netSetup {
    QByteArray tcp;      // "tcp" or "tcp(nodelay)"
    QStringList options; // "name: value" lines
};

// One run on a fresh simulator, through ser2net set up so when setup is given, else on
// the pseudo-terminal directly.
std::optional<double> run(QCoreApplication &app, const QString &folder, const std::optional<Ser2netSetup> &setup)
{
    const QString link = folder + QStringLiteral("/ttyUNIT");
    QFile::remove(link);
    Child sim;
    sim.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.process.start(QStringLiteral(MOLVEX_BIN_DIR "/molvex-unitsim"),
                      {QStringLiteral("--link"), link, QStringLiteral("--unit"), QStringLiteral("sys=1,after=0310")});
    if (!sim.process.waitForStarted(5000) || !waitUntil([&] { return QFileInfo::exists(link); })) {
        std::fprintf(stderr, "bench_network: cannot start molvex-unitsim from %s\n", MOLVEX_BIN_DIR);
        return std::nullopt;
    }
    if (!setup)
        return transferPhase(app, link);

    const int port = freeTcpPort();
    QByteArray yaml = "connection: &bench\n  accepter: telnet(rfc2217)," + setup->tcp + ",127.0.0.1," + QByteArray::number(port) +
                      "\n  connector: serialdev," + QFile::encodeName(QFileInfo(link).canonicalFilePath()) +
                      ",9600n81,local\n  options:\n    kickolduser: true\n";
    for (const QString &option : setup->options)
        yaml += "    " + option.toUtf8() + "\n";
    const QString config = folder + QStringLiteral("/ser2net.yaml");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(yaml) != yaml.size())
        return std::nullopt;
    file.close();
    Child server;
    server.process.setStandardOutputFile(QProcess::nullDevice());
    server.process.setStandardErrorFile(QProcess::nullDevice());
    server.process.start(ser2netProgram(), {"-n", "-d", "-u", "-P", folder + QStringLiteral("/ser2net.pid"), "-c", config});
    const auto accepts = [port] {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, quint16(port));
        const bool up = probe.waitForConnected(200);
        probe.abort();
        return up;
    };
    if (!server.process.waitForStarted(5000) || !waitUntil(accepts)) {
        std::fprintf(stderr, "bench_network: ser2net did not start\n");
        return std::nullopt;
    }
    QThread::msleep(200); // the probe's connection is gone from ser2net's side
    return transferPhase(app, QStringLiteral("rfc2217://127.0.0.1:%1").arg(port));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));
    if (ser2netProgram().isEmpty()) {
        std::fprintf(stderr, "bench_network: ser2net is not installed (scripts/deps.sh installs it)\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path())) {
        std::fprintf(stderr, "bench_network: no scratch directory\n");
        return 1;
    }
    if (!test::writeHexFile(QStringLiteral("U40310.HEX"), kRecords, [](int i, int b) { return char(i * 7 + b * 13); }))
        return 1;
    QDir().mkpath(QStringLiteral("log"));

    const std::optional<double> direct = run(app, dir.path(), std::nullopt);
    const std::optional<double> defaults = run(app, dir.path(), Ser2netSetup{"tcp", {}});
    const std::optional<double> noCharDelay = run(app, dir.path(), Ser2netSetup{"tcp", {"chardelay: false"}});
    const std::optional<double> noDelays = run(app, dir.path(), Ser2netSetup{"tcp(nodelay)", {"chardelay: false"}});
    if (!direct || !defaults || !noCharDelay || !noDelays)
        return 1;
    const int lines = kRecords + 1;
    std::printf("bench_network: %d lines of 43 characters (+ CR) at %d baud, send delay %d ms\n", lines, kBaud, kSendDelayMs);
    const auto row = [&](const char *what, double ms) {
        std::printf("  %-38s %9.1f ms  %6.3f ms per line  share %5.3f\n", what, ms, ms / lines, *direct / ms);
    };
    row("pseudo-terminal, direct", *direct);
    row("RFC 2217 via ser2net, its defaults", *defaults);
    row("  chardelay: false", *noCharDelay);
    row("  chardelay: false, tcp(nodelay)", *noDelays);
    std::printf("  share: direct time / this time (goal for RFC 2217 on loopback: at least 0.9)\n");
    return 0;
}
