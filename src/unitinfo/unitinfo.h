#pragma once

#include "identitygrid.h"
#include "link/linkengine.h"
#include "session/portcontrol.h"
#include "session/usersurface.h"
#include "unit/identityitems.h"
#include "unit/linelease.h"
#include "unit/replycheck.h"
#include "unit/unitprotocol.h"
#include "unit/unitqueries.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

namespace molvex {

// The addresses of the identity page (systemNumberCode, unitAddress, resourceCode) are
// the unit layer's (unit/unitprotocol.h).

// Reads and writes of a unit's identity and resources: the page "Get/set information
// from Unit" and what the calendar page and the command line call. UI-free.
//
// Each operation holds the line (a LineLease) and runs its own exchange bracket: open
// the port (on failure the port control has said why and the operation ends), set 9600
// directly on the port, check its input, exchange, restore the baud box where the
// operation says so, close. The port is closed again on every path. A refused input sends nothing and does not restore the baud box.
// A read takes only its own answer (readChecked): anything else that came back fails the
// read as no answer does, with one activity-log line saying why. A write is answered by
// a lone ACK too, but not by a reply from another unit or one that does not add up.
// An operation started while another one holds the line (inside its waits) is ignored
// and gives its failure result. An exchange that fails inside the
// link closes the port and shows "A unexpected failure."
class UnitInfo : public QObject {
    Q_OBJECT
public:
    UnitInfo(LinkEngine &link, PortControl &ports, UserSurface &surface, IdentityGrid &grid,
             QObject *parent = nullptr);

    // Results of the operations that return text, besides the value read.
    static inline const QString kError = unitreads::kError;
    static inline const QString kSerialError = unitreads::kSerialError;
    static inline const QString kPortError = unitreads::kPortError;
    static inline const QString kWrongSysNr = unitreads::kWrongSysNr; // sysNr is no address

    // Operations other pages call; no grid cell, no information label. sysNr: an
    // address as unitAddress takes it, "cc" when blank.
    // The serial number (six characters), kSerialError, kPortError or kWrongSysNr.
    // sysNr is trimmed first. Restores the baud box.
    QString readSerial(const QString &sysNr);
    // The system number code of the one unit on the line (asked as "cc"), or kError
    // (no answer, or the port did not open). Restores the baud box.
    QString readSystemNumber();
    // The version text (six characters), kError, kPortError or kWrongSysNr; then
    // blocks sleepMs (0: not at all). Restores the baud box.
    QString readVersionNumber(const QString &sysNr, int sleepMs);
    // Logs "SysNr: ..." and "Sendt: ..."; the value (six characters), kError,
    // kPortError or kWrongSysNr; then blocks sleepMs, also after a failure. Restores
    // the baud box. A resource without a code gives kError at once: nothing logged,
    // sent or waited.
    QString readResource(const QString &sysNr, int resource, int sleepMs);

    // The page's buttons, on the grid (row 2's Read String is the address). Each
    // returns true when its row became "OK" (for the writes: the unit answered); false
    // also when it refused its input or the port did not open.
    bool readSerialRow();             // row 1 "Read"; restores the baud box
    bool readSysNrRow();              // row 2 "Read", always from "cc"; leaves 9600
    bool readVersionRow();            // row 3 "Read"; " cc" (with its blank) is refused; leaves 9600
    bool readStoredChecksumRow();     // row 4 "Read"; any text but a number or a code asks "cc"; leaves 9600
    bool readCalculatedChecksumRow(); // row 5 "Read"; as row 4, then blocks 200 ms; leaves 9600
    // Row 1 "Write": the Write String (at most six characters, zero-padded) as the
    // serial number of the unit at row 2's address. Restores the baud box.
    bool writeSerialRow();
    // Row 2 "Write": the Write String as the new system number of the unit whose serial
    // number is row 1's Read String. typeCode: the code of the row chosen in the unit
    // type box (empty when none); "D2" sends that type's "o" frame. Restores the baud box.
    bool writeSysNrRow(const QString &typeCode);

    // Reads resource n (1..34) into its row, with the port already open: sets 9600,
    // exchanges, restores the baud box. Any text but a number or a code in row 2 reads
    // from "cc".
    bool readGridResource(int resource);
    // "Read entered resurs": opens the port, reads resource n into its row, closes.
    // The page passes the grid's selectedResource().
    bool readResourceRow(int resource);
    // "Read all resurses": 1 to 34 in one bracket, 10 ms (events handled) after each;
    // a read without answer is noted in its row and passed over. The information
    // label shows "Res nr n of 34" meanwhile and is empty afterwards. True when all 34
    // were answered.
    bool readAllResources();
    // Ends a run of readAllResources before its next read; no effect at other times.
    void stop();
    bool isBusy() const { return m_line.holding(); }

signals:
    // readAllResources is about to read resource n.
    void progress(int resource, int of);

private:
    QString cell(int row) const { return m_grid.text(row, IdentityGrid::ReadString); }
    void setStatus(int row, const QString &status);
    // An outcome in its row: the value and "OK", "Error", or "Wrong systemnr" in the
    // information label. True when answered.
    bool show(int row, const IdentityOutcome &outcome);
    // As show, in the row of resource n; a resource outside 1..34 is said in the label.
    bool showResource(int resource, const IdentityOutcome &outcome);

    IdentityGrid &m_grid;
    LineUser m_line;
    bool m_stopRequested = false;
};

} // namespace molvex
