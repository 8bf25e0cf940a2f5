#pragma once

#include "unitmodel.h"

#include <QString>
#include <QStringList>
#include <csignal>
#include <map>
#include <memory>
#include <vector>

namespace molvex::sim {

// What a common USB adapter hands over at once, its timer aside: one USB packet's payload.
inline constexpr int kAdapterPacketBytes = 62;

struct PtyOptions {
    QString linkPath;              // symlink made to the slave device
    QStringList extraLinks;        // further links to it (a by-id style name)
    std::vector<UnitConfig> units;
    int chunkSize = 0;             // write answers in pieces of this many bytes (0: whole)
    // A USB adapter's latency timer: the units' bytes are held and handed to the program
    // only every latencyMs ms, or as soon as kAdapterPacketBytes have gathered (0: at once).
    int latencyMs = 0;
    bool verbose = false;          // trace of the line on stderr
};

// Simulated units on a pseudo-terminal. The program under test opens the slave (through
// the link) like a serial port; this side reads the line speed the program set, lets
// the units hear what was written at that speed, and writes their answers back paced
// at the speed they were sent: each piece when its last byte would have arrived on a
// real line. Single-threaded; run() waits in ppoll and never spins, also while no
// program has the slave open (then the master reports a hang-up and reads fail).
class PtyServer {
public:
    explicit PtyServer(PtyOptions options);
    ~PtyServer();
    PtyServer(const PtyServer &) = delete;
    PtyServer &operator=(const PtyServer &) = delete;

    // Opens the master in raw mode at 9600 and makes the links (replacing stale links).
    bool start(QString *error);
    // Serves until *stop is set (by a signal that the caller left unblocked only inside
    // the wait, see waitMask) or a unit vanishes. Returns the exit status.
    int run(const volatile std::sig_atomic_t *stop, const sigset_t *waitMask);

    QString slavePath() const { return m_slavePath; }
    bool unitVanished() const { return m_vanished; }

private:
    struct Piece {
        QByteArray bytes;
        int baud;
    };
    struct Member {
        std::unique_ptr<UnitModel> model;
        qint64 txFreeUs = 0;
    };

    qint64 nowUs() const;
    int lineBaud() const;
    void readLine();
    void writeDue(qint64 now);
    void writeMaster(const QByteArray &bytes);
    void flushHeld(qint64 now);
    qint64 nextTimerUs(qint64 now) const;
    void queue(Member &member, const Emission &emission);
    void trace(const char *direction, const QByteArray &bytes, int baud) const;
    bool makeLink(const QString &path, const char *name, QString *error);
    void removeLinks();

    PtyOptions m_options;
    std::vector<Member> m_units;
    int m_master = -1;
    int m_watch = -1;              // inotify on the slave: its opens end a hang-up wait
    QString m_slavePath;
    QStringList m_madeLinks;
    bool m_hangup = false;
    bool m_vanished = false;
    qint64 m_startUs = 0;
    qint64 m_rxFreeUs = 0;
    std::multimap<qint64, Piece> m_out; // due time -> bytes; equal times keep their order
    QByteArray m_held;                  // the adapter's buffer (latencyMs > 0)
    qint64 m_flushUs = -1;              // when its timer hands m_held over; -1: empty
};

// The line speed of termios speed_t constant, 0 when unknown.
int baudOfSpeed(unsigned speed);

} // namespace molvex::sim
