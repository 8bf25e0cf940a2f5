#include "cliunitinfo.h"

#include "commandrun.h"
#include "unitinfo/unitinfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <cstdio>

namespace molvex {

namespace {

const char kHelp[] = R"HELP(Usage: molvex-cli read --port PORT [--baud N] [--sys ADDR] [--json] [--verbose] WHAT...
       molvex-cli write --port PORT [--baud N] [--json] [--verbose] serial VALUE --sys ADDR
       molvex-cli write --port PORT [--baud N] [--json] [--verbose] sysnr NEW --serial SERIAL
                        [--type CODE]

Reads or writes one unit's identity and resources, as the page "Get/set information
from Unit" does. Every exchange runs at 9600 baud.
  --baud N          the "Baud rate" box (9600 to 230400), which the port is set back
                    to after the reads and writes that restore it; default 9600
  --sys ADDR        the unit ("Sys nr"): a system number 1..359, its two-character
                    code (07, C3) or cc (any unit: the one unit on the line); default cc

read WHAT: any of these, read one after another in the order given:
  serial            "Serial nr"
  sysnr             "Sys nr", always asked of any unit (cc); the number it answers
                    takes the place of ADDR for the reads given after it
  version           "Versjon nr"
  checksum1         "Checksum 1", the stored check sum
  checksum2         "Checksum 2", the calculated check sum
  res:N             resource N (1..34)
  resources         resources 1 to 34 ("Read all resurses")
write:
  serial VALUE      VALUE (at most 6 characters, zero-padded) as the serial number of
                    the unit at ADDR (--sys is required; cc writes any unit)
  sysnr NEW         NEW (1..359 or a code) as the system number of the unit whose
                    serial number is SERIAL; --type D2 for a D2 unit

Output: the activity log lines on standard output. With --json one JSON object on
standard output instead (the log lines then go to standard error), a member for each
item asked for (members in alphabetical order):
  {"serial": {"value": "100005", "status": "OK"},
   "res:3": {"value": null, "status": "Error"},
   "resources": {"1": {"value": "000018", "status": "OK"}, ..., "34": {...}}}
"value" is the text read (for a write: the value written), null when the item failed
or was not read. A signal (SIGINT, SIGTERM, SIGHUP) stops between two reads (also
between two resources); the items not read are "Error".

Exit status: 0 when every exchange was answered; 1 when any was not, the port could not
be opened or the address was refused ("Wrong systemnr"); 2 for a wrong command line;
128 + the signal number after a signal.
)HELP";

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

class CliUnitInfo : private CommandRun {
public:
    CliUnitInfo(bool json, const MachinePaths &paths)
        : CommandRun(json ? stderr : stdout, paths), m_unitInfo(m_link, m_ports, m_surface, m_grid)
    {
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
            if (failed || signalled()) {
                result.insert(item, item == QLatin1String("resources") ? notRead() : resultEntry(QString(), false));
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
        return finish(!failed && !m_failed, request.json ? std::optional(QJsonDocument(result)) : std::nullopt);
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
            all.insert(QString::number(n), resultEntry(QString(), false));
        return all;
    }

    QJsonObject rowEntry(int row) const
    {
        return resultEntry(m_grid.text(row, IdentityGrid::ReadString),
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
            return resultEntry(request.value.rightJustified(6, QLatin1Char('0')), ok);
        }
        m_grid.setText(IdentityGrid::SerialRow, IdentityGrid::ReadString, request.serial);
        m_grid.setText(IdentityGrid::SysNrRow, IdentityGrid::WriteString, request.value);
        const bool ok = m_unitInfo.writeSysNrRow(request.typeCode);
        return resultEntry(QString::fromLatin1(systemNumberCode(request.value).value_or(QByteArray())), ok);
    }

    // The first signal stops between two reads.
    QString stopNote() const override { return QStringLiteral("stopping after this read (again to quit at once)"); }
    void stopOnSignal() override { m_unitInfo.stop(); }

    IdentityGrid m_grid;
    UnitInfo m_unitInfo;
    bool m_failed = false;
};

} // namespace

QString unitInfoHelp()
{
    return QString::fromUtf8(kHelp);
}

int runUnitInfo(const CommandLine &command, const MachinePaths &paths)
{
    CliUnitInfo unitInfo(command.info.json, paths);
    return unitInfo.run(command);
}

} // namespace molvex
