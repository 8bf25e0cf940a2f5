#pragma once
// A download on the simulated bus in virtual time: the link fixture, a Downloader on it,
// a temporary current directory holding a small firmware file, and the request that
// run() hands to the Downloader (tests change its fields first).

#include "download/downloader.h"
#include "download/unittypes.h"
#include "link/frames.h"
#include "linkfixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace molvex::test {

// Four lines: two data records, an empty line (sent as a lone CR) and the end record.
inline const QList<QByteArray> kFirmware{":0400000001020304F2", ":04000400AABBCCDDEA", "", ":00000001FF"};

inline QByteArray cr(const QByteArray &line) { return line + char(13); }

struct DownloadFixture : LinkFixture {
    QString oldDir = QDir::currentPath();
    std::unique_ptr<QTemporaryDir> dir = std::make_unique<QTemporaryDir>();
    Downloader dl{link, ports, surface};
    UnitTypeList types;
    DownloadRequest request;

    // Chooses type U4 and version 0310 (file U40310.HEX holding the lines).
    explicit DownloadFixture(const QList<QByteArray> &lines = kFirmware)
    {
        QDir::setCurrent(dir->path());
        writeFirmware("U40310.HEX", lines);
        types.buildBuiltIns();
        types.chooseType(2); // "FerroOne Pro", U4
        chooseFile("U40310.HEX");
        request.baud = "57600";
        ports.setComText("1");
        QDir().mkdir("log");
    }
    ~DownloadFixture() { QDir::setCurrent(oldDir); }

    static void writeFirmware(const QString &name, const QList<QByteArray> &lines)
    {
        QFile file(name);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(name));
        for (const QByteArray &line : lines)
            file.write(line + "\r\n");
    }

    // The request's firmware: the chosen type's file of that name (none: not found).
    void chooseFile(const QString &name)
    {
        types.chooseFile(int(types.files().indexOf(name)));
        request.setFirmware(types);
    }

    void sendType(SendType type)
    {
        request.sendType = type;
        ports.setSendType(type);
    }

    // Clicks "Download to Unit" and lets virtual time run until the run is over.
    bool run(qint64 limitMs = 300'000)
    {
        dl.start(request);
        return clock.runUntil([this] { return !dl.isRunning(); }, limitMs);
    }
    // Something happens at a virtual moment (ms from now), such as a click.
    void at(qint64 ms, std::function<void()> fn) { clock.callAfterUs(ms * 1000, std::move(fn)); }

    QStringList activity() const { return surface.activityLines(); }
    QStringList finals() const { return surface.finalLines(); }
    QList<QByteArray> sent() const { return bus.sentFrames(); }
    int countSent(const QByteArray &frame) const { return int(bus.sentFrames().count(frame)); }
    // Moments (ms) at which a frame was put on the line.
    QList<double> sentAt(const QByteArray &frame) const
    {
        QList<double> out;
        for (const auto &e : bus.entries())
            if (e.sent && e.bytes == frame)
                out << e.us / 1000.0;
        return out;
    }
    // Moment (ms) of the last acknowledgement received.
    double lastAckMs() const
    {
        double at = -1;
        for (const auto &e : bus.entries())
            if (!e.sent && e.bytes == QByteArray(1, char(6)))
                at = e.us / 1000.0;
        return at;
    }
    QStringList logFiles() const { return QDir("log").entryList(QDir::Files, QDir::Name); }
    QByteArray fileContent(const QString &name) const
    {
        QFile file(name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
};

// Frames as the download sends them, built from their fields.
inline QByteArray versionRead(const QByteArray &code) { return textFrame("sR1234" + code + "FF17000000e"); }
inline QByteArray storedRead(const QByteArray &code) { return textFrame("sR1234" + code + "FF11000000e"); }
inline QByteArray calculatedRead(const QByteArray &code) { return textFrame("sR1234" + code + "FF12000000e"); }
inline QByteArray resetFrame(const QByteArray &code) { return textFrame("sZ1234" + code + "FF99123456e"); }
inline QByteArray serialOf(int sysNr) { return "-000" + sysNrCode(sysNr); }

} // namespace molvex::test
