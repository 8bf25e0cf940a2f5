#include "cliunitinfo.h"

#include "cliparsing.h"
#include "clisurface.h"
#include "exitstatus.h"
#include "unitline.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "ports/serialport.h"
#include "session/portcontrol.h"
#include "session/signalwatcher.h"
#include "unitinfo/unitinfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace molvex {

namespace {


// The grid row of a read item; 0 for "resources".
int rowOf(const QString &item)
{
    if (item == QLatin1String("serial"))
        return IdentityGrid::SerialRow;
    if (item == QLatin1String("sysnr"))
        return IdentityGrid::SysNrRow;
    if (item == QLatin1String("version"))
        return IdentityGrid::VersionRow;
    if (item == QLatin1String("checksum1"))
        return IdentityGrid::Checksum1Row;
    if (item == QLatin1String("checksum2"))
        return IdentityGrid::Checksum2Row;
    if (item.startsWith(QLatin1String("res:")))
        return IdentityGrid::rowOfResource(item.mid(4).toInt());
    return 0;
}

QJsonObject entry(const QString &value, bool ok)
{
    return QJsonObject{{"value", ok ? QJsonValue(value) : QJsonValue()},
                       {"status", ok ? IdentityGrid::kOk : IdentityGrid::kError}};
}

class CliUnitInfo : private UnitLine {
public:
    CliUnitInfo(bool json, const MachinePaths &paths)
        : UnitLine(json, paths), m_signals({SIGINT, SIGTERM, SIGHUP})
    {
        m_surface.setInterruptFd(m_signals.pendingFd());
        QObject::connect(&m_signals, &SignalWatcher::signalReceived, &m_grid, [this](int signo) { onSignal(signo); });
        // The information label: what refused an input ("Wrong systemnr"), not the progress.
        QObject::connect(&m_grid, &IdentityGrid::informationChanged, &m_grid, [this] {
            const QString &text = m_grid.information();
            if (!text.isEmpty() && !text.startsWith(QLatin1String("Res nr ")))
                m_surface.note(text);
        });
    }

    int run(const CommandLine &command)
    {
        const UnitInfoRequest &request = command.info;
        m_ports.setComText(request.port);
        m_ports.applyComNumber();
        m_ports.setBaudText(request.baud);
        m_grid.setText(IdentityGrid::SysNrRow, IdentityGrid::ReadString, request.sysNr);
        // A port that does not open is said once, not for every item.
        bool failed = !m_ports.setPortOpen(true);
        m_ports.setPortOpen(false);
        const QStringList items = command.command == CommandLine::Command::Read
                                      ? request.items
                                      : QStringList{request.writeSerial ? QStringLiteral("serial") : QStringLiteral("sysnr")};
        QJsonObject result;
        for (const QString &item : items) {
            if (failed || m_stopSignal != 0) {
                result.insert(item, item == QLatin1String("resources") ? notRead() : entry(QString(), false));
                continue;
            }
            const int errorsBefore = m_surface.errorCount();
            const QJsonObject done = command.command == CommandLine::Command::Read ? read(item) : write(request);
            result.insert(item, done);
            if (!answered(done))
                m_failed = true;
            // The port or the link failed (an error box): the items after it are not tried.
            if (m_surface.errorCount() != errorsBefore)
                failed = true;
        }
        m_signals.deliverPending();
        if (request.json) {
            printJson(stdout, QJsonDocument(result));
            std::fflush(stdout);
        }
        if (m_stopSignal != 0)
            return kExitSignalBase + m_stopSignal;
        return failed || m_failed ? kExitFailed : kExitDone;
    }

private:
    static bool answered(const QJsonObject &done)
    {
        if (done.contains(QLatin1String("status")))
            return done.value(QLatin1String("status")).toString() == IdentityGrid::kOk;
        for (const QJsonValue &resource : done)
            if (!answered(resource.toObject()))
                return false;
        return true;
    }

    static QJsonObject notRead()
    {
        QJsonObject all;
        for (int n = 1; n <= IdentityGrid::kResources; ++n)
            all.insert(QString::number(n), entry(QString(), false));
        return all;
    }

    QJsonObject rowEntry(int row) const
    {
        return entry(m_grid.text(row, IdentityGrid::ReadString),
                     m_grid.text(row, IdentityGrid::Status) == IdentityGrid::kOk);
    }

    // One item, its rows' statuses cleared first so that only this read fills them.
    QJsonObject read(const QString &item)
    {
        m_grid.setInformation(QString());
        if (item == QLatin1String("resources")) {
            for (int n = 1; n <= IdentityGrid::kResources; ++n)
                m_grid.setText(IdentityGrid::rowOfResource(n), IdentityGrid::Status, QString());
            m_unitInfo.readAllResources();
            QJsonObject all;
            for (int n = 1; n <= IdentityGrid::kResources; ++n)
                all.insert(QString::number(n), rowEntry(IdentityGrid::rowOfResource(n)));
            return all;
        }
        const int row = rowOf(item);
        m_grid.setText(row, IdentityGrid::Status, QString());
        if (item == QLatin1String("serial"))
            m_unitInfo.readSerialRow();
        else if (item == QLatin1String("sysnr"))
            m_unitInfo.readSysNrRow();
        else if (item == QLatin1String("version"))
            m_unitInfo.readVersionRow();
        else if (item == QLatin1String("checksum1"))
            m_unitInfo.readStoredChecksumRow();
        else if (item == QLatin1String("checksum2"))
            m_unitInfo.readCalculatedChecksumRow();
        else
            m_unitInfo.readResourceRow(item.mid(4).toInt());
        // The reads after "sysnr" address the unit that answered, by the code it gave.
        return rowEntry(row);
    }

    QJsonObject write(const UnitInfoRequest &request)
    {
        if (request.writeSerial) {
            m_grid.setText(IdentityGrid::SerialRow, IdentityGrid::WriteString, request.value);
            const bool ok = m_unitInfo.writeSerialRow();
            return entry(request.value.rightJustified(6, QLatin1Char('0')), ok);
        }
        m_grid.setText(IdentityGrid::SerialRow, IdentityGrid::ReadString, request.serial);
        m_grid.setText(IdentityGrid::SysNrRow, IdentityGrid::WriteString, request.value);
        const bool ok = m_unitInfo.writeSysNrRow(request.typeCode);
        return entry(QString::fromLatin1(systemNumberCode(request.value).value_or(QByteArray())), ok);
    }

    // The first signal stops between two reads; a second one quits at once.
    void onSignal(int signo)
    {
        const QString name = SignalWatcher::signalName(signo);
        if (m_stopSignal != 0)
            quitOnSecondSignal(m_surface, m_port, signo);
        m_stopSignal = signo;
        m_surface.note(QStringLiteral("%1: stopping after this read (again to quit at once)").arg(name));
        m_unitInfo.stop();
    }

    SignalWatcher m_signals;
    int m_stopSignal = 0;
    bool m_failed = false;
};

} // namespace

int runUnitInfo(const CommandLine &command, const MachinePaths &paths)
{
    CliUnitInfo unitInfo(command.info.json, paths);
    return unitInfo.run(command);
}

} // namespace molvex
