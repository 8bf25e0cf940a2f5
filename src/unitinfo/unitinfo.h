#pragma once

#include "identitygrid.h"
#include "link/linkengine.h"
#include "session/portcontrol.h"
#include "session/usersurface.h"
#include "unit/replycheck.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

namespace molvex {

// The code of one system number, as a new number to write: a decimal 1..359 (blanks
// around it allowed) becomes its code ("7" gives "07", "123" gives "C3"); the code of a
// system number ("01".."99", "A0".."Z9") goes as it is. Nothing else is one.
std::optional<QByteArray> systemNumberCode(const QString &text);

// Where a frame of the identity page goes: a system number as above, or "cc" (any
// unit), exactly so. Nothing else is an address.
std::optional<QByteArray> unitAddress(const QString &text);

// The field code of a resource number: two digits from a fixed table for 1..35, two
// blanks for 0, none for any other number.
std::optional<QByteArray> resourceCode(int resource);

// Reads and writes of a unit's identity and resources: the page "Get/set information
// from Unit" and what the calendar page and the command line call. UI-free.
//
// Each operation runs its own port bracket: open the port (on failure the port control
// has said why and the operation ends), set 9600 directly on the port, check its input,
// exchange, restore the baud box where the operation says so, close. The port is closed
// again on every path. A refused input sends nothing and does not restore the baud box.
// A read takes only its own answer (readChecked): anything else that came back fails the
// read as no answer does, with one activity-log line saying why. A write is answered by
// a lone ACK too, but not by a reply from another unit or one that does not add up.
// An operation started while another one of this object is under way (inside its
// waits) is ignored and gives its failure result. An exchange that fails inside the
// link closes the port and shows "A unexpected failure."
class UnitInfo : public QObject {
    Q_OBJECT
public:
    UnitInfo(LinkEngine &link, PortControl &ports, UserSurface &surface, IdentityGrid &grid,
             QObject *parent = nullptr);

    // Results of the operations that return text, besides the value read.
    static inline const QString kError = QStringLiteral("Error");
    static inline const QString kSerialError = QStringLiteral("Serial Error");
    static inline const QString kPortError = QStringLiteral("Port Error");
    static inline const QString kWrongSysNr = QStringLiteral("Wrong systemnr"); // sysNr is no address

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
    bool isBusy() const { return m_busy; }

signals:
    // readAllResources is about to read resource n.
    void progress(int resource, int of);

private:
    template <typename T, typename Work>
    T guarded(const T &failed, Work &&work);
    bool openAt9600();
    void closePort();
    // A read's value when its own answer came (checked as readChecked does), a write's
    // answer; a reply that is no answer has its reason logged.
    std::optional<QByteArray> read(const QByteArray &request);
    std::optional<QByteArray> read(const QByteArray &address, const QByteArray &field, const QByteArray &value);
    bool write(char letter, const QByteArray &address, const QByteArray &field, const QByteArray &value);
    std::optional<QByteArray> judged(const ReplyVerdict &verdict);
    QString cell(int row) const { return m_grid.text(row, IdentityGrid::ReadString); }
    void setStatus(int row, const QString &status);

    QString serialRead(const QString &sysNr);
    bool checksumRow(bool calculated);
    bool gridResource(int resource);
    bool readAll();

    LinkEngine &m_link;
    PortControl &m_ports;
    UserSurface &m_surface;
    IdentityGrid &m_grid;
    bool m_busy = false;
    bool m_readingAll = false;
    bool m_stopRequested = false;
};

} // namespace molvex
