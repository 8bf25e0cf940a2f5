#pragma once

#include "link/linkengine.h"
#include "session/portcontrol.h"
#include "session/usersurface.h"
#include "unit/linelease.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace molvex {

// One unit found on the line. Text fields are what the unit said, empty where it said
// nothing readable; remark names anything odd about its replies.
struct CensusRow {
    int sysNr = 0;
    QString code;               // the system-number code it was asked by ("07", "C0")
    QString serial;
    QString typeCode;           // the first two characters of the version text
    QString version;            // the version text as reported ("U40305")
    QString storedChecksum;     // check sum 1
    QString calculatedChecksum; // check sum 2
    QString remark;             // empty when every reply was sound
    bool operator==(const CensusRow &) const = default;
};

// The census table's columns and a row's cells, as the command line and the window show them.
QStringList censusColumns();
QStringList censusCells(const CensusRow &row);

// Remarks of a census row; several are joined by "; ".
inline const QString kRemarkBadChecksum = QStringLiteral("reply fails its check sum (two units with this number?)");
inline const QString kRemarkGarbled = QStringLiteral("garbled reply (two units with this number?)");
inline const QString kRemarkUnknownType = QStringLiteral("type code no unit type knows");

// The system numbers of the rows whose type code is typeCode, in rising order; rows
// remarked as two units sharing a number are left out (no download should go there).
QList<int> unitsOfType(const QList<CensusRow> &rows, const QString &typeCode);

// A download set text for the numbers: rising, each once, runs of three or more as a
// range ("1-4,7,200").
QString downloadSetText(QList<int> numbers);

// The census of a line: which units answer, and what they run. For each system number
// one version read at 9600, a single attempt with the time-out below; each unit that
// answers is also asked its serial number and its two check sums, the same way.
// A reply is taken whole and checked: its shape, the unit and field asked, and its
// check sum, which the link itself does not verify. A number is a unit only when some
// reply from it was whole; bytes heard there besides, as when two units with the same
// number talk over each other, are noted as a garbled reply. A number that gave only
// noise is no unit: the census notes the line as noisy instead. A stop or a lost port
// cuts the census short, and it says where. UI-free: progress and results go out as
// signals and rows.
class Census : public QObject {
    Q_OBJECT
public:
    Census(LinkEngine &link, PortControl &ports, UserSurface &surface, QObject *parent = nullptr);

    // The type codes that some unit type knows; a unit reporting another is remarked.
    void setKnownTypes(const QStringList &codes) { m_knownTypes = codes; }

    // Asks every number in order, each once, holding the line, in one port bracket
    // (open, 9600, ..., close). False when the port did not open (the port control has
    // said why), when another operation holds the line, or when the link failed ("A
    // unexpected failure." shown). A port lost on the way ends the run at once, said in
    // an error box; the run is then incomplete.
    bool run(const QList<int> &numbers);
    // Ends a run between two units.
    void stop() { m_stopRequested = true; }
    // A census holds the line while it runs.
    bool isBusy() const;
    bool wasStopped() const { return m_stopped; }
    bool portLost() const { return !m_lostReason.isEmpty(); }
    // Whether the last run asked every number to its end. When not, stoppedAt() is the
    // first number it did not finish: the rows hold only numbers asked before it.
    bool isComplete() const { return m_stoppedAt == 0; }
    int stoppedAt() const { return m_stoppedAt; }
    // Some number of the last run gave noise and no whole reply.
    bool lineNoisy() const { return m_lineNoisy; }
    const QList<CensusRow> &rows() const { return m_rows; }

    // How long a number's request waits at 9600 baud, at the start of a run. Once a
    // reply has been seen to arrive in pieces (the port hands bytes over as they come),
    // the wait ends at the first byte's time-out (the request's wire time, the unit's
    // turnaround, the first byte's own time and a small margin) unless a byte has come by then;
    // once one has, it waits for the rest up to the whole-reply time-out (the first
    // byte's plus the reply's wire time and a margin for the port's delivery). A silent
    // number then costs little more than its request. Until then, and on a port that
    // hands a reply over only once it is complete, every request waits the whole-reply
    // time-out: silence cannot be told sooner there. A unit's other fields always wait
    // the whole time-out.
    // A reply that comes after its wait (a slow unit, an adapter's timer, a busy
    // machine) comes in while a later request waits, or while the census listens after
    // its last number. The margin then doubles (see currentFirstByteMs()) and the
    // unit that answered late is asked again.
    static int firstByteTimeoutMs();
    // After the last number, how long the census listens for a late reply (only when
    // the last number asked gave none).
    static int lateReplyListenMs();
    static int replyTimeoutMs();
    int currentFirstByteMs() const;
    int currentTimeoutMs() const;
    // The parts of those time-outs, for the benchmark's floor.
    static int frameWireMs();
    static int turnaroundMs();

signals:
    // About to ask the number at position index (0-based) of count.
    void progress(int index, int count, int sysNr);
    void unitFound(const CensusRow &row);

private:
    enum class Reply { Silent, Sound, BadChecksum, Garbled, Late };
    struct Answer {
        Reply kind = Reply::Silent;
        QString value;
        QByteArray lateCode; // Late: the unit whose earlier reply came in
    };
    bool census(LineLease &line, const QList<int> &numbers);
    // firstByteMs < 0: the whole time-out, without a first-byte deadline.
    Answer ask(const QByteArray &code, const QByteArray &field, int timeoutMs, int firstByteMs = -1);
    Answer askOnce(const QByteArray &code, const QByteArray &field, int timeoutMs, int firstByteMs);
    bool listenForLateReply();
    int probeTimeoutMs() const;
    void noteLateReply(const QByteArray &code);
    void sortRows(const QList<int> &numbers);
    bool cutShort(int sysNr);
    void askUnit(int sysNr);
    bool fill(const QByteArray &code, const QByteArray &field, QString &value, QStringList &remarks, bool unitHeard);
    static void note(const Answer &answer, QStringList &remarks);
    // A whole reply frame came, sound or not: something with that number is there.
    static bool isWhole(Reply kind) { return kind == Reply::Sound || kind == Reply::BadChecksum; }

    LinkEngine &m_link;
    LineUser m_line;
    QStringList m_knownTypes;
    QList<CensusRow> m_rows;
    int m_marginMs = 0;
    bool m_bytesAsTheyCome = false; // a reply was seen to arrive in pieces this run
    QList<int> m_asked;   // numbers asked so far this run
    int m_current = 0;    // the number being asked
    QList<int> m_recheck; // numbers to ask again: they answered late
    QList<int> m_rechecked;
    bool m_stopRequested = false;
    bool m_stopped = false;
    QString m_lostReason; // empty: the port is still there
    int m_stoppedAt = 0;  // 0: complete so far
    bool m_lineNoisy = false;
};

} // namespace molvex
