#pragma once

#include "linelease.h"
#include "unitqueries.h"

#include <QLoggingCategory>
#include <QString>
#include <functional>

Q_DECLARE_LOGGING_CATEGORY(lcIdentity)

namespace molvex {

// What one read or write of a unit's identity came to, as the page "Get/set information
// from Unit" and the command line show it.
struct IdentityOutcome {
    enum class State {
        Answered,    // value: what was read, or the value written
        NotAnswered, // the row's status becomes "Error"
        PortRefused, // the port did not open (the port control said why); nothing to show
        WrongSysNr,  // the address is no address: "Wrong systemnr"; nothing sent
        Refused,     // another input refused with an error box; nothing sent
    };
    State state = State::NotAnswered;
    QString value;
    bool answered() const { return state == State::Answered; }
};

// The reads and writes of a unit's identity and resources, each with its activity-log
// lines, on the unit queries. Each but resourceOnOpenPort runs its own exchange bracket
// on line: open (9600 directly on the port), exchange, restore the baud box where said
// so, close. sysNr is the text of the "Sys nr" box; each read takes it by its own rule.
namespace identityitems {

// "Serial nr: ..." or "Error reading Serial nr" (also when the port did not open: then
// NotAnswered). The address as unitreads::serial takes it. Restores the baud box.
IdentityOutcome readSerial(LineLease &line, const QString &sysNr);
// Always asks "cc"; "Sys nr: ..." or "Error reading sys nr: ". Leaves 9600.
IdentityOutcome readSystemNumber(LineLease &line);
// "Version no: ..." or "Error reading version no: ". Blank or exactly "cc" asks any
// unit, a number or a code its unit; nothing else (not even " cc"). Leaves 9600.
IdentityOutcome readVersion(LineLease &line, const QString &sysNr);
// The stored (calculated false) or calculated check sum; a number or a code names its
// unit, any other text asks "cc". The calculated one blocks 200 ms after its exchange.
// A blank check sum is not answered. No log line; leaves 9600.
IdentityOutcome readChecksum(LineLease &line, const QString &sysNr, bool calculated);
// Resource n with the port already open: n outside 1..34 is Refused (kSelectResource
// for the information label); a number or a code in sysNr names its unit, any other
// text asks "cc". Sets 9600, exchanges, logs "Res nr..." or "Error reading res nr:...",
// restores the baud box.
inline const QString kSelectResource = QStringLiteral("You Need to select a res nr to read");
IdentityOutcome resourceOnOpenPort(LineLease &line, const QString &sysNr, int resource);
// "Read entered resurs": opens the port (leaving its speed to the read), reads resource
// n as resourceOnOpenPort, closes.
IdentityOutcome readResource(LineLease &line, const QString &sysNr, int resource);

// "Read all resurses": 1 to 34 in one bracket (the port opened, the speed set by each
// read), 10 ms (events handled) after each; a read without answer is passed over. The
// hooks: stopRequested, asked before each read (a stop is said in the log, as is a port
// that closed); sysNr, the "Sys nr" text, taken again for each read; inform, the
// information label: empty at the start, "Wrong systemnr", "Res nr n of 34" before each
// read, empty at the end; progress(n) before each read; after(n, outcome) after it.
// Answered when all 34 were answered.
struct ReadAllHooks {
    std::function<bool()> stopRequested;
    std::function<QString()> sysNr;
    std::function<void(const QString &)> inform;
    std::function<void(int resource)> progress;
    std::function<void(int resource, const IdentityOutcome &)> after;
};
IdentityOutcome readAllResources(LineLease &line, const ReadAllHooks &hooks);

// Writes serial (at most six characters, zero-padded) as the serial number of the unit
// at sysNr (a system number, its code or "cc"). Restores the baud box.
IdentityOutcome writeSerial(LineLease &line, const QString &sysNr, const QString &serial);
// Writes newNumber (a system number or its code) as the system number of the unit
// whose serial number is serial; typeCode "D2" sends that type's own letter and field.
// The value of the outcome is the code written. Restores the baud box.
IdentityOutcome writeSysNr(LineLease &line, const QString &serial, const QString &newNumber, const QString &typeCode);

} // namespace identityitems

} // namespace molvex
