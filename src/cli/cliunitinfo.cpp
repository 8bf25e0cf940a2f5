/*
 * Runs the read and write commands against one unit. A private CommandRun subclass first opens and
 * closes the port once as a probe. It then walks the requested items in order, running each under
 * its own line lease and collecting one JSON entry per item. All reads share m_sysNr, so a "sysnr"
 * read redirects the reads after it. The whole resources read runs under one lease and can be
 * stopped between two resources by a signal. An unanswered item marks the run failed, and an error
 * box during an item turns every later item into an unread "Error" entry. The outcome and the
 * optional JSON document go to finish.
 */
#include "cliunitinfo.h"

#include "commandrun.h"
#include "unit/identityitems.h"
#include "unit/unitprotocol.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace molvex {

namespace {

// Returned as is by unitInfoHelp. The item names it lists are the strings read() compares against,
// and its JSON example has the shape that run and readAll build.
const char kHelp[] = R"HELP(Usage: molvex-cli read --port PORT [--baud N] [--sys ADDR] [--json] [--verbose] WHAT...
       molvex-cli write --port PORT [--baud N] [--json] [--verbose] serial VALUE --sys ADDR
       molvex-cli write --port PORT [--baud N] [--json] [--verbose] sysnr NEW --serial SERIAL
                        [--type CODE]

Reads or writes one unit's identity and resources, as the page "Get/set information
from Unit" does. Every exchange runs at 9600 baud. PORT: as for download (a COM
number, a device path, a stable name, auto, or rfc2217://HOST:PORT, tcp://HOST:PORT).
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

// Resources are numbered 1 to kResources; notRead and readAll key them by the number as decimal
// text, "1" to "34".
constexpr int kResources = 34;

bool isResources(const QString &item)
{
    // "resources" is the one item whose entry is an object of per-resource entries instead of a
    // single value/status pair.
    return item == QLatin1String("resources");
}

class CliUnitInfo : private CommandRun {
public:
    // With --json the activity log goes to standard error, so standard output carries only the
    // JSON document. m_line is built over the base class's link, ports and surface, which already
    // exist because CommandRun is constructed first.
    CliUnitInfo(bool json, const MachinePaths &paths)
        : CommandRun(json ? stderr : stdout, paths), m_line(m_link, m_ports, m_surface, lcIdentity())
    {
    }

    int run(const CommandLine &command)
    {
        const UnitInfoRequest &request = command.info;
        m_ports.setComText(request.port);
        m_ports.applyComNumber();
        m_ports.setBaudText(request.baud);
        // m_sysNr starts from --sys, which defaults to "cc", and may later be replaced by the code
        // a "sysnr" read answered.
        m_sysNr = request.sysNr;
        // A port that does not open is said once, not for every item.
        bool failed = !m_ports.setPortOpen(true);
        // The probe port is closed at once; only whether it opened is kept.
        m_ports.setPortOpen(false);
        // A write is exactly one item, named "serial" or "sysnr", so its JSON member has the same
        // name as the read item for that value.
        const QStringList items = command.command == CommandLine::Command::Read
                                      ? request.items
                                      : QStringList{request.writeSerial ? QStringLiteral("serial") : QStringLiteral("sysnr")};
        QJsonObject result;
        for (const QString &item : items) {
            // After a failure or a signal, the remaining items still get entries so that every
            // member asked for appears: one Error entry, or for "resources" all 34 marked Error.
            if (failed || signalled()) {
                result.insert(item, isResources(item) ? notRead() : resultEntry(QString(), false));
                continue;
            }
            // Comparing the error-box count before and after an item separates one that merely
            // went unanswered (m_failed; later items are still tried) from one that raised a box
            // (failed; later items are skipped).
            const int errorsBefore = m_surface.errorCount();
            const QJsonObject done = command.command == CommandLine::Command::Read ? read(item) : write(request);
            result.insert(item, done);
            if (!answered(done))
                m_failed = true;
            // The port or the link failed (an error box): the items after it are not tried.
            if (m_surface.errorCount() != errorsBefore)
                failed = true;
        }
        // The run succeeds only with no error box and every item answered. The JSON document is
        // passed only with --json; otherwise the log lines are the whole output.
        return finish(!failed && !m_failed, request.json ? std::optional(QJsonDocument(result)) : std::nullopt);
    }

private:
    // An entry with "status" is a single item; anything else is the resources object, answered
    // only when every nested entry says "OK". Example: 33 OK resources and one "Error" give false.
    static bool answered(const QJsonObject &done)
    {
        if (done.contains(QLatin1String("status")))
            return done.value(QLatin1String("status")).toString() == QLatin1String("OK");
        for (const QJsonValue &resource : done)
            if (!answered(resource.toObject()))
                return false;
        return true;
    }

    // All 34 resources as unanswered entries. readAll starts from this object and overwrites each
    // resource it gets back, so resources never reached stay Error.
    static QJsonObject notRead()
    {
        QJsonObject all;
        for (int n = 1; n <= kResources; ++n)
            all.insert(QString::number(n), resultEntry(QString(), false));
        return all;
    }

    // An item's entry; "Wrong systemnr" (no address) is noted.
    QJsonObject entry(const IdentityOutcome &outcome)
    {
        if (outcome.state == IdentityOutcome::State::WrongSysNr)
            m_surface.note(unitreads::kWrongSysNr);
        return resultEntry(outcome.value, outcome.answered());
    }

    // One item under its own lease; refused (an entry not answered) when the lease
    // failed with an exception.
    template <typename Work>
    QJsonObject held(Work &&work)
    {
        // Adapts the caller's work to hold's callback, with the unanswered entry as the result
        // hold falls back to.
        return m_line.hold(resultEntry(QString(), false), [&](LineLease &line) { return work(line); });
    }

    QJsonObject read(const QString &item)
    {
        // The resources loop takes its own single lease, so it does not go through held.
        if (isResources(item))
            return readAll();
        return held([&](LineLease &line) {
            if (item == QLatin1String("serial"))
                return entry(identityitems::readSerial(line, m_sysNr));
            if (item == QLatin1String("sysnr")) {
                // Takes no address: the question always goes to any unit, whatever m_sysNr holds,
                // and only an answered read replaces m_sysNr.
                const IdentityOutcome read = identityitems::readSystemNumber(line);
                // The reads after "sysnr" address the unit that answered, by the code it gave.
                if (read.answered())
                    m_sysNr = read.value;
                return entry(read);
            }
            if (item == QLatin1String("version"))
                return entry(identityitems::readVersion(line, m_sysNr));
            if (item == QLatin1String("checksum1") || item == QLatin1String("checksum2"))
                return entry(identityitems::readChecksum(line, m_sysNr, item == QLatin1String("checksum2")));
            // Any other item is "res:N": mid(4) drops the four characters "res:", so "res:12"
            // reads resource 12.
            const IdentityOutcome read = identityitems::readResource(line, m_sysNr, item.mid(4).toInt());
            // A refused resource read is also noted with the identityitems::kSelectResource text,
            // next to its Error entry.
            if (read.state == IdentityOutcome::State::Refused)
                m_surface.note(identityitems::kSelectResource);
            return entry(read);
        });
    }

    // Resources 1 to 34; those not read (stopped, or the lease failed) are "Error".
    QJsonObject readAll()
    {
        // Starting from notRead leaves a stop or a failed lease with the remaining resources as
        // Error. The stop flag is cleared so each readAll begins unstopped.
        QJsonObject all = notRead();
        m_stopRequested = false;
        identityitems::ReadAllHooks hooks;
        // The hooks read m_stopRequested and m_sysNr when called, so a signal during the loop is
        // seen before the next resource.
        hooks.stopRequested = [this] { return m_stopRequested; };
        hooks.sysNr = [this] { return m_sysNr; };
        hooks.inform = [this](const QString &text) {
            // Of the informational texts only the wrong-address message becomes a note; progress
            // is dropped.
            if (text == unitreads::kWrongSysNr)
                m_surface.note(text);
        };
        hooks.progress = [](int) {};
        // Each resource's entry replaces its Error placeholder as soon as it is read. The lambda
        // captures all by reference, which holds because the hold call returns before all is
        // returned.
        hooks.after = [&](int n, const IdentityOutcome &read) {
            all.insert(QString::number(n), entry(read));
        };
        // m_reading brackets the loop: only while it is true does stopOnSignal request a stop.
        m_reading = true;
        // hold's boolean result is discarded; whether the resources were answered is judged later
        // from the entries in all.
        m_line.hold(false, [&](LineLease &line) { return identityitems::readAllResources(line, hooks).answered(); });
        m_reading = false;
        return all;
    }

    QJsonObject write(const UnitInfoRequest &request)
    {
        if (request.writeSerial) {
            const QJsonObject done =
                held([&](LineLease &line) { return entry(identityitems::writeSerial(line, m_sysNr, request.value)); });
            // The entry shows the serial written, zero-padded to six characters ("123" becomes
            // "000123"), with the status of the write.
            return resultEntry(request.value.rightJustified(6, QLatin1Char('0')), answered(done));
        }
        const QJsonObject done = held([&](LineLease &line) {
            return entry(identityitems::writeSysNr(line, request.serial, request.value, request.typeCode));
        });
        // For sysnr the value shown is the code of the new number, or empty text when
        // systemNumberCode gives none.
        return resultEntry(QString::fromLatin1(systemNumberCode(request.value).value_or(QByteArray())), answered(done));
    }

    // The first signal stops between two reads.
    QString stopNote() const override { return QStringLiteral("stopping after this read (again to quit at once)"); }
    // Outside readAll nothing is set here; the item loop in run checks signalled() before each
    // item instead.
    void stopOnSignal() override
    {
        if (m_reading)
            m_stopRequested = true;
    }

    LineUser m_line;
    QString m_sysNr; // the "Sys nr" box: --sys, then the code a "sysnr" read answered
    bool m_stopRequested = false;
    bool m_reading = false;
    // Set when an item went unanswered without an error box; together with run's failed it decides
    // the outcome.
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
