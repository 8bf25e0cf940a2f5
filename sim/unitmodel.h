#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <vector>

namespace molvex::sim {

// Wire time of n bytes at a baud: ten bit times each (start, eight data bits, stop).
inline qint64 wireTimeUs(qint64 bytes, int baud)
{
    return baud > 0 ? (bytes * 10'000'000 + baud / 2) / baud : 0;
}

// The speed every unit listens at in its program, and in its bootloader until "#b".
inline constexpr int kUnitBaseBaud = 9600;

// Where a unit that vanishes is gone: at a firmware line, when it hears its restart frame
// "sZ", at the first version read (field 17) after a download (booted or still booting),
// or when asked its stored check sum (field 11).
enum class VanishPoint { Never, Line, Reset, Boot, Checksum };

// Ways a unit can misbehave; each is one knob, all off by default.
struct UnitFaults {
    bool silent = false;          // not on the line: hears nothing, sends nothing
    bool noResetAnswer = false;   // "sZ" restarts it into the bootloader without an answer
    int neverAckLine = -1;        // firmware line of this index (0 = first) is never acknowledged
    QByteArray wrongType;         // its bootloader reports this type code instead of its own
    bool differingChecksums = false; // after a download the stored check sum differs from the calculated
    bool echo = false;            // half-duplex adapter: every byte on the line comes back as it is sent
                                  // (the adapter's doing: also for a silent or vanished unit)
    QByteArray garbage;           // sent shortly after each reply and acknowledgement (empty: none)
    QByteArray ackNoise;          // sent right behind each ACK, in the same write (empty: none)
    VanishPoint vanish = VanishPoint::Never; // where it is gone, and its line with it
    int vanishAtLine = -1;        // VanishPoint::Line: the firmware line of this index
    bool startInBoot = false;     // switched on in its bootloader
    QList<QByteArray> mutedFields; // field codes its program never answers ("11", "12", ...)
    // Hostile answers of its program, to every text frame it takes:
    bool ackOnly = false;         // a lone ACK (and ackNoise) instead of its reply
    QByteArray replyAs;           // its replies carry this code instead of its own (empty: its own)
    bool wrongReplySum = false;   // its replies carry a check sum one above the right one
    QByteArray noise;             // sent right in front of each answer, in the same write (empty: none)
    int flood = 0;                // each answer is sent this many more times, back to back
};

// What a unit is. Text fields are bytes as they go on the line.
struct UnitConfig {
    int sysNr = 1;                       // 1..359
    QByteArray serial;                   // 6 characters; empty: "1" and the system number in 5 digits
    QByteArray type = "U4";              // 2 characters
    QByteArray version = "0305";         // 4 characters; field "17" reports type + version
    QByteArray bootVersion = "0100";     // "#v" data: type + these 4 characters, or these 6 as given
    QByteArray storedChecksum = "00AB12";    // field "11"
    QByteArray calculatedChecksum = "00AB12"; // field "12"
    int bootTimeMs = 5000;               // from the end record's acknowledgement to the program answering
    int resetTimeMs = 50;                // from "sZ" to the bootloader listening
    int replyDelayMs = 3;                // turnaround before any answer ("#r" sets the bootloader's)
    QByteArray versionAfterDownload;     // 4 characters the program reports after a download; empty: the
                                         // image's own "VERSION=" mark for this type, or unchanged
    QMap<QByteArray, QByteArray> resources; // field code -> 6-character value (default "0000" + code)
    bool checkFrames = true;             // frames with a wrong check sum get no answer
    bool answerClock = true;             // answers the "sU" clock frame
    UnitFaults faults;

    QByteArray effectiveSerial() const;
};

// Bytes a unit puts on the line: the first bit leaves at startUs, at baud.
struct Emission {
    QByteArray bytes;
    qint64 startUs = 0;
    int baud = kUnitBaseBaud;
};

// A piece of an emission as it reaches the other end: due when its last byte is in.
struct PacedPiece {
    QByteArray bytes;
    qint64 dueUs = 0;
    int baud = kUnitBaseBaud;
};

// What one transmitter puts on the line for an emission: it starts when both the
// emission and the transmitter are ready (a unit's answers leave one after the other;
// txFreeUs is moved on), split into pieces of chunkSize bytes (0: whole).
std::vector<PacedPiece> paceEmission(const Emission &emission, qint64 &txFreeUs, int chunkSize);

// What the other end hears when two transmitters talk at once at the same baud: a
// starts at aStartUs, b at bStartUs. The bytes are lined up by their byte slots, and
// where both send in a slot the line carries their bitwise AND (a driven 0 wins);
// where only one sends, its byte. Identical bytes sent in step come through intact.
QByteArray collide(const QByteArray &a, qint64 aStartUs, const QByteArray &b, qint64 bStartUs, int baud);

// One unit: its program (text frames), its bootloader (bootloader frames and the
// line-by-line firmware transfer with one ACK per line) and its faults. Pure logic:
// it is told what it hears, at which speed and when, and says what it sends and when.
// Time is microseconds on any monotonic scale; calls must not go back in time.
class UnitModel {
public:
    enum class Mode { Program, Resetting, Bootloader, Transfer, Booting, Gone };

    explicit UnitModel(UnitConfig config = {});

    const UnitConfig &config() const { return m_config; }
    UnitFaults &faults() { return m_config.faults; }

    // Bytes heard on the line, sent at baud; the last of them arrived (its stop bit
    // ended) at lastUs, the others one byte time apart before it. Bytes at a speed the
    // unit does not listen at are garbage to it. Returns what it sends in answer.
    std::vector<Emission> hear(const QByteArray &bytes, int baud, qint64 lastUs);

    // Off: hears and sends nothing (as faults.silent). On at atUs: starts afresh in its
    // program, or in its bootloader (a unit switched on for "Download by restart").
    void switchOff();
    void switchOn(qint64 atUs, bool intoBootloader);
    // Off and on again at atUs (a silent unit stays silent).
    void powerCycle(qint64 atUs, bool intoBootloader);

    // State as of the last call (advanceTo applies what fell due since).
    void advanceTo(qint64 atUs);
    Mode mode() const { return m_mode; }
    bool inBootloader() const { return m_mode == Mode::Bootloader || m_mode == Mode::Transfer; }
    bool vanished() const { return m_mode == Mode::Gone; }
    int listenBaud() const { return m_listenBaud; }
    int sysNr() const { return m_sysNr; }
    QByteArray code() const;             // sysNrCode of the system number
    QByteArray serial() const { return m_serial; }
    QByteArray versionText() const;      // type + version, as field "17" reports it
    QByteArray storedChecksum() const { return m_stored; }
    QByteArray calculatedChecksum() const { return m_calculated; }
    int returnDelayMs() const { return m_returnDelayMs; }
    int linesAcked() const { return m_linesAcked; }
    int downloads() const { return m_downloads; }

    // Every frame and firmware line the unit took in (with a valid check sum and its
    // address, or the line), in order; and what the writes left behind.
    const QList<QByteArray> &accepted() const { return m_accepted; }
    QByteArray setpoint(const QByteArray &resNr, bool day) const;
    const QList<QByteArray> &schedules() const { return m_schedules; }
    QByteArray clockText() const { return m_clock; } // "ddmmyyhhnn" of the last "sU"

private:
    void hearByte(char c, int baud, qint64 t, std::vector<Emission> &out);
    void textFrame(const QByteArray &frame, qint64 t, std::vector<Emission> &out);
    bool vanishesAt(const QByteArray &frame) const;
    void bootFrame(const QByteArray &frame, qint64 t, std::vector<Emission> &out);
    QByteArray imageVersion() const;
    void firmwareLine(const QByteArray &line, qint64 t, std::vector<Emission> &out);
    // Queues an answer after the turnaround; returns when its last byte has left.
    qint64 answer(const QByteArray &bytes, qint64 t, int delayMs, std::vector<Emission> &out);
    QByteArray textReply(const QByteArray &field, const QByteArray &value) const;
    // The program's answer to a text frame, as the hostile faults make it.
    qint64 answerText(const QByteArray &field, const QByteArray &value, qint64 t, int delayMs,
                      std::vector<Emission> &out);
    QByteArray bootReply(char letter, const QByteArray &data) const;
    bool addressedText(const QByteArray &address) const;
    bool addressedBoot(const QByteArray &address) const;
    void enter(Mode mode, qint64 atUs, Mode after = Mode::Program);

    UnitConfig m_config;
    Mode m_mode = Mode::Program;
    Mode m_modeAfter = Mode::Program;
    qint64 m_busyUntilUs = 0;
    int m_listenBaud = kUnitBaseBaud;
    int m_pendingBaud = 0;
    qint64 m_baudSwitchUs = 0;
    qint64 m_nowUs = 0;

    int m_sysNr;
    QByteArray m_serial;
    QByteArray m_version;
    QByteArray m_stored;
    QByteArray m_calculated;
    int m_returnDelayMs;

    QByteArray m_rx;           // frame or line under way
    qint64 m_lastByteUs = 0;
    int m_linesAcked = 0;
    quint32 m_sum = 0;         // over the data bytes of the received data records
    QByteArray m_image;                 // data bytes of the image being received
    int m_downloads = 0;

    QList<QByteArray> m_accepted;
    QMap<QByteArray, QByteArray> m_setpoints; // resNr + '1' (day) or '0' (night)
    QList<QByteArray> m_schedules;
    QByteArray m_clock;
};

} // namespace molvex::sim
