/*
 * Simulates one bus unit as pure timed logic. hear() splits incoming bytes into per-byte arrival
 * times and passes each byte to hearByte. hearByte frames them according to the current Mode: text
 * frames in the program, 16-byte '#' frames in the bootloader, CR-ended lines during a transfer.
 * It then hands each frame to textFrame, bootFrame or firmwareLine, and these queue timed
 * Emissions through answer(). Mode changes with a delay (reset, boot, baud switch) are stored as
 * due times and only take effect in advanceTo, which every heard byte calls first. paceEmission
 * and collide model a transmitter's pacing and two transmitters on the same line.
 */
#include "unitmodel.h"

#include "link/frames.h"
#include "wirechecksum.h"

#include <algorithm>

namespace molvex::sim {

namespace {

// A frame under way is dropped after this long without a byte.
constexpr qint64 kFrameGapUs = 100'000;
// Text frames never grow past this length; longer input is dropped whole so that a stray 's'
// cannot hold the receiver forever.
constexpr int kMaxTextFrame = 64;
// Upper bound on a firmware line before its CR; an overlong line is discarded rather than treated
// as a line.
constexpr int kMaxLine = 1024;
// Garbage follows a reply after this long.
constexpr qint64 kGarbageGapUs = 2'000;
// The only speeds "#b" accepts; any other value gets no answer and leaves the listening speed
// unchanged.
constexpr int kBootSpeeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

bool isDigits(const QByteArray &text)
{
    // An empty field counts as not numeric, so "#r" and "#b" with empty data are rejected.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The system number of a two-character code: "05" is 5, "A3" is 103; 0 when none.
int sysNrOfCode(const QByteArray &code)
{
    // Digit codes give 0..99 and letter codes give 100..359 ("Z9" is 100 + 25*10 + 9). Lowercase
    // letters and a non-digit second character fall through to 0, which the "n"/"o" write rejects.
    if (code.size() != 2 || code[1] < '0' || code[1] > '9')
        return 0;
    if (code[0] >= '0' && code[0] <= '9')
        return (code[0] - '0') * 10 + (code[1] - '0');
    if (code[0] >= 'A' && code[0] <= 'Z')
        return 100 + (code[0] - 'A') * 10 + (code[1] - '0');
    return 0;
}

int hexValue(const QByteArray &line, int at, int digits)
{
    bool ok = false;
    // Returns -1 on a non-hex slice, which callers treat as "no value" (a -1 type matches no
    // record type, and -1 data bytes are skipped).
    const int v = line.mid(at, digits).toInt(&ok, 16);
    return ok ? v : -1;
}

// Shortest length at which an 'e' ends a text frame of this command letter.
int textFrameLength(char letter)
{
    // 'e' can also occur inside a frame's fields, so an 'e' only closes the frame once it reaches
    // the length that letter's frames have: 20 for "sL" with its day/night flag, 19 for the other
    // fixed frames.
    switch (letter) {
    case 'L':
        return 20;
    case 'K':
        return 15; // fields at their current length: 15 to 23 characters
    default:
        return 19;
    }
}

} // namespace

QByteArray UnitConfig::effectiveSerial() const
{
    if (!serial.isEmpty())
        return serial;
    // For sysNr 5 this gives "1" + "00005" = "100005". The truncate flag keeps the number part at
    // five characters.
    return "1" + QByteArray::number(sysNr).rightJustified(5, '0', true);
}

// The mutable copies (system number, serial, version, check sums, return delay) change through
// writes and downloads, while m_config keeps the configured values, for example the reply delay
// that a reset restores.
UnitModel::UnitModel(UnitConfig config)
    : m_config(std::move(config)),
      m_sysNr(m_config.sysNr),
      m_serial(m_config.effectiveSerial()),
      m_version(m_config.version),
      m_stored(m_config.storedChecksum),
      m_calculated(m_config.calculatedChecksum),
      m_returnDelayMs(m_config.replyDelayMs)
{
    // The default mode is Program, so only this fault starts the unit in its bootloader.
    if (m_config.faults.startInBoot)
        m_mode = Mode::Bootloader;
}

QByteArray UnitModel::code() const
{
    return sysNrCode(m_sysNr);
}

QByteArray UnitModel::versionText() const
{
    return m_config.type + m_version;
}

QByteArray UnitModel::setpoint(const QByteArray &resNr, bool day) const
{
    // Keys are the resource number plus '1' for day or '0' for night, the same form the "sL"
    // handler inserts.
    return m_setpoints.value(resNr + (day ? '1' : '0'));
}

void UnitModel::enter(Mode mode, qint64 atUs, Mode after)
{
    // atUs is only read back by advanceTo for Resetting and Booting; for Gone it has no effect,
    // since nothing leaves Gone except a power cycle.
    m_mode = mode;
    m_busyUntilUs = atUs;
    m_modeAfter = after;
    // A half-received frame must not carry over into the new mode's framing.
    m_rx.clear();
}

void UnitModel::advanceTo(qint64 atUs)
{
    // Time never moves backwards, so a late call cannot undo a transition that is already applied.
    m_nowUs = std::max(m_nowUs, atUs);
    // A "#b" switch takes effect only once the answer's last byte has left, so the answer goes out
    // at the old speed.
    if (m_pendingBaud && m_nowUs >= m_baudSwitchUs) {
        m_listenBaud = m_pendingBaud;
        m_pendingBaud = 0;
    }
    // When a reset or boot ends, the unit comes up in m_modeAfter with the power-on defaults: base
    // baud, no pending switch, the configured reply delay.
    if ((m_mode == Mode::Resetting || m_mode == Mode::Booting) && m_nowUs >= m_busyUntilUs) {
        m_mode = m_modeAfter;
        m_listenBaud = kUnitBaseBaud;
        m_pendingBaud = 0;
        m_returnDelayMs = m_config.replyDelayMs;
        m_rx.clear();
    }
}

void UnitModel::switchOff()
{
    // Only the silent flag changes; the mode and all stored state survive until switchOn.
    m_config.faults.silent = true;
    m_rx.clear();
}

void UnitModel::switchOn(qint64 atUs, bool intoBootloader)
{
    m_config.faults.silent = false;
    powerCycle(atUs, intoBootloader);
}

void UnitModel::powerCycle(qint64 atUs, bool intoBootloader)
{
    // Pending transitions are applied first so that they cannot fire later and override the fresh
    // mode set below.
    advanceTo(atUs);
    // Set unconditionally, so even a Gone unit comes back. The silent flag is left alone, so a
    // silent unit stays silent.
    m_mode = intoBootloader ? Mode::Bootloader : Mode::Program;
    m_listenBaud = kUnitBaseBaud;
    m_pendingBaud = 0;
    m_returnDelayMs = m_config.replyDelayMs;
    m_rx.clear();
}

std::vector<Emission> UnitModel::hear(const QByteArray &bytes, int baud, qint64 lastUs)
{
    std::vector<Emission> out;
    const qint64 n = bytes.size();
    if (n == 0)
        return out;
    // The echo starts at the first byte's start bit, which is lastUs minus the wire time of all n
    // bytes. It is emitted before the silent and mode checks, so an echo also comes back from a
    // silent or vanished unit.
    if (m_config.faults.echo)
        out.push_back({bytes, lastUs - wireTimeUs(n, baud), baud});
    for (qint64 i = 0; i < n; ++i) {
        // The last byte arrives at lastUs and each earlier one a byte time sooner. At 9600 baud
        // with three bytes, they arrive at lastUs-2083, lastUs-1042 and lastUs.
        const qint64 t = lastUs - wireTimeUs(n - 1 - i, baud);
        hearByte(bytes[i], baud, t, out);
    }
    return out;
}

void UnitModel::hearByte(char c, int baud, qint64 t, std::vector<Emission> &out)
{
    // Advancing first means a reset or boot that ended by this byte's time is already over when
    // the byte is judged.
    advanceTo(t);
    if (m_config.faults.silent || m_mode == Mode::Gone || m_mode == Mode::Resetting)
        return;
    // A booting unit hears nothing; one that vanishes at boot still notices a version read.
    const bool bootWatch = m_mode == Mode::Booting && m_config.faults.vanish == VanishPoint::Boot;
    // During Booting only the Boot vanish point listens. Its frames reach vanishesAt but never
    // textFrame, because textFrame requires Program.
    if (m_mode == Mode::Booting && !bootWatch)
        return;
    // A booting watcher compares against the base baud, because m_listenBaud is only reset when
    // the boot ends.
    if (baud != (bootWatch ? kUnitBaseBaud : m_listenBaud)) {
        m_rx.clear(); // garbage to its receiver: whatever was under way is spoilt
        return;
    }
    // More than 100 ms of silence inside a frame abandons it; the new byte then starts afresh.
    if (!m_rx.isEmpty() && t - m_lastByteUs > kFrameGapUs)
        m_rx.clear();
    m_lastByteUs = t;

    if (m_mode == Mode::Transfer) {
        // Every byte before the CR belongs to the line, with no start character; the CR itself is
        // not stored.
        if (c != kCr) {
            m_rx.append(c);
            if (m_rx.size() > kMaxLine)
                m_rx.clear();
            return;
        }
        const QByteArray line = m_rx;
        m_rx.clear();
        // A bootloader frame repeated by the system is still a command, not a line.
        const QByteArray asFrame = line + kCr;
        // A 15-character line plus its CR has exactly a bootloader frame's length. If it starts
        // with '#' and its check sum is right, it is run as a frame even during a transfer,
        // whatever checkFrames says.
        if (asFrame.size() == 16 && asFrame[0] == '#') {
            if (bootChecksumRight(asFrame)) {
                bootFrame(asFrame, t, out);
                return;
            }
        }
        firmwareLine(line, t, out);
        return;
    }

    if (m_mode == Mode::Bootloader) {
        // Bytes before a '#' are ignored, so noise between frames cannot misalign the 16-byte
        // window.
        if (m_rx.isEmpty() && c != '#')
            return;
        m_rx.append(c);
        if (m_rx.size() < 16)
            return;
        // m_rx is exactly 16 bytes here, because the length is checked after each single append.
        if (m_rx.endsWith(kCr)) {
            const QByteArray frame = m_rx;
            m_rx.clear();
            bootFrame(frame, t, out);
            return;
        }
        // Not a frame: look for the next start in what came.
        const int next = m_rx.indexOf('#', 1);
        // Resyncing at the next '#' keeps a frame that began inside the rejected bytes; with no
        // '#' everything is dropped.
        m_rx = next < 0 ? QByteArray() : m_rx.mid(next);
        return;
    }

    // Program: text frames.
    if (m_rx.isEmpty() && c != 's')
        return;
    // Bytes only collect after an 's'; anything else while idle is ignored.
    m_rx.append(c);
    if (m_rx.size() > kMaxTextFrame) {
        m_rx.clear();
        return;
    }
    // m_rx[1] is the command letter. For an 'e' at index 1, m_rx has size 2, which is below every
    // threshold, so frames of letter 'e' are never closed by their own letter byte.
    if (c == 'e' && m_rx.size() >= 2 && m_rx.size() >= textFrameLength(m_rx[1])) {
        const QByteArray frame = m_rx;
        m_rx.clear();
        // A vanishing frame gets no answer. The Mode check below keeps a booting watcher silent
        // when its frame is not the vanishing one.
        if (vanishesAt(frame))
            enter(Mode::Gone, t);
        else if (m_mode == Mode::Program)
            textFrame(frame, t, out);
    }
}

// Whether this text frame, heard whole, is where the unit vanishes.
bool UnitModel::vanishesAt(const QByteArray &frame) const
{
    const VanishPoint point = m_config.faults.vanish;
    // The Line point is handled in firmwareLine, not among text frames.
    if (point == VanishPoint::Never || point == VanishPoint::Line)
        return false;
    // Only 19-character read-style frames with "FF" at 8..9, addressed to this unit or "cc", can
    // trigger a vanish; the field code sits at 10..11.
    if (frame.size() != 19 || frame.mid(8, 2) != "FF" || !addressedText(frame.mid(6, 2)))
        return false;
    if (m_config.checkFrames && !textChecksumRight(frame))
        return false;
    const QByteArray field = frame.mid(10, 2);
    switch (point) {
    case VanishPoint::Reset:
        return frame[1] == 'Z';
    case VanishPoint::Boot:
        // The first version read only counts after at least one completed download. It works
        // during Booting too, because hearByte lets such frames through.
        return frame[1] == 'R' && field == "17" && m_downloads > 0;
    case VanishPoint::Checksum:
        return frame[1] == 'R' && field == "11";
    default:
        return false;
    }
}

qint64 UnitModel::answer(const QByteArray &bytes, qint64 t, int delayMs, std::vector<Emission> &out)
{
    // A negative delay is clamped to zero. A delay of 3 ms at t puts the first bit at t+3000.
    const qint64 start = t + qint64(std::max(0, delayMs)) * 1000;
    // Timed at m_listenBaud as it is now, which is the old speed when a "#b" switch is still
    // pending.
    const qint64 end = start + wireTimeUs(bytes.size(), m_listenBaud);
    out.push_back({bytes, start, m_listenBaud});
    // The garbage starts 2 ms after the answer's last byte and is a separate emission at the same
    // speed.
    if (!m_config.faults.garbage.isEmpty())
        out.push_back({m_config.faults.garbage, end + kGarbageGapUs, m_listenBaud});
    // Callers use the end time for what follows: the start of a reset, a baud switch, or a boot.
    return end;
}

QByteArray UnitModel::textReply(const QByteArray &field, const QByteArray &value) const
{
    const UnitFaults &faults = m_config.faults;
    const QByteArray from = faults.replyAs.isEmpty() ? code() : faults.replyAs.left(2);
    // The result is 19 characters: "sS", four characters that fillTextChecksum fills, "FF", the
    // sender code, the field, a 6-character value (truncated, or padded on the right with '0'),
    // and 'e'.
    QByteArray frame = "sS1234FF" + from + field.left(2) + value.left(6).leftJustified(6, '0') + 'e';
    fillTextChecksum(frame);
    // The four characters at 2..5 are read as decimal, raised by one and wrapped, so "9999"
    // becomes "0000".
    if (faults.wrongReplySum)
        frame.replace(2, 4, QByteArray::number((frame.mid(2, 4).toInt() + 1) % 10000).rightJustified(4, '0'));
    return frame;
}

qint64 UnitModel::answerText(const QByteArray &field, const QByteArray &value, qint64 t, int delayMs,
                             std::vector<Emission> &out)
{
    const UnitFaults &faults = m_config.faults;
    // ackOnly replaces the whole reply. The noise and flood faults still apply on top of it.
    const QByteArray reply = faults.ackOnly ? QByteArray(1, kAck) + faults.ackNoise : textReply(field, value);
    QByteArray bytes = faults.noise + reply;
    // flood N sends the reply N+1 times in total, with the noise only once at the front, all in
    // one emission so the copies go out back to back.
    for (int i = 0; i < faults.flood; ++i)
        bytes += reply;
    return answer(bytes, t, delayMs, out);
}

QByteArray UnitModel::bootReply(char letter, const QByteArray &data) const
{
    // The frame is 16 bytes, the same length the bootloader path collects: '#', letter,
    // 6-character serial, 6-character data, one fixed byte, and a CR.
    QByteArray frame = QByteArray("#") + letter + m_serial.left(6).leftJustified(6, '0') +
                       data.left(6).leftJustified(6, '0') + char(244) + kCr;
    fillBootChecksum(frame);
    return frame;
}

bool UnitModel::addressedText(const QByteArray &address) const
{
    // "cc" is accepted by every unit besides its own code.
    return address == "cc" || address == code();
}

bool UnitModel::addressedBoot(const QByteArray &address) const
{
    // Three six-character forms are accepted: "cccccc", the serial, and "-000" followed by the
    // two-character code.
    return address == "cccccc" || address == m_serial || address == "-000" + code();
}

void UnitModel::textFrame(const QByteArray &frame, qint64 t, std::vector<Emission> &out)
{
    // A wrong check sum gets no answer and is not recorded in m_accepted.
    if (m_config.checkFrames && !textChecksumRight(frame))
        return;
    const char letter = frame[1];
    const int len = int(frame.size());
    const int delay = m_config.replyDelayMs;

    if (letter == 'U') {
        // The clock frame carries no unit address: the 10 clock characters sit at 6..15 with "FF"
        // after them, so every unit takes it.
        if (len != 19 || frame.mid(16, 2) != "FF")
            return;
        m_accepted << frame;
        m_clock = frame.mid(6, 10);
        // Its answer echoes the first six clock characters under field "00".
        if (m_config.answerClock)
            answerText("00", m_clock.left(6), t, delay, out);
        return;
    }
    // Every other command needs "FF" at 8..9; the address is at 6..7 and the field at 10..11.
    if (len < 11 || frame.mid(8, 2) != "FF")
        return;
    const QByteArray address = frame.mid(6, 2);
    const QByteArray field = frame.mid(10, 2);

    switch (letter) {
    case 'R': {
        if (len != 19 || !addressedText(address))
            return;
        // A muted field is dropped before the frame is recorded, so it is not in m_accepted
        // either.
        if (m_config.faults.mutedFields.contains(field))
            return;
        QByteArray value;
        if (field == "11")
            value = m_stored;
        else if (field == "12")
            value = m_calculated;
        else if (field == "15")
            value = m_serial;
        else if (field == "16")
            value = code() + "0000";
        else if (field == "17")
            value = versionText();
        else if (isDigits(field) && field.toInt() >= 18 && field.toInt() <= 53)
            value = m_config.resources.value(field, "0000" + field);
        else
            return;
        m_accepted << frame;
        answerText(field, value, t, delay, out);
        return;
    }
    case 'Z': {
        if (len != 19 || !addressedText(address))
            return;
        m_accepted << frame;
        qint64 from = t;
        // Without the answer, the reset time counts from the frame itself instead of from the
        // reply's last byte.
        if (!m_config.faults.noResetAnswer)
            from = answerText(field, frame.mid(12, 6), t, delay, out);
        // The unit ignores the line for resetTime after that point and then listens in its
        // bootloader.
        enter(Mode::Resetting, from + qint64(m_config.resetTimeMs) * 1000, Mode::Bootloader);
        return;
    }
    case 'N': {
        if (len != 19 || field != "15" || !addressedText(address))
            return;
        m_accepted << frame;
        // The new serial affects addressedBoot and every later bootloader reply straight away.
        m_serial = frame.mid(12, 6);
        answerText(field, m_serial, t, delay, out);
        return;
    }
    case 'n':
    case 'o': {
        // 'o' is the D2 panel's form of the same write; each type knows only its own.
        const bool d2 = m_config.type == "D2";
        // A D2 unit only takes "so" with field "D2"; any other type only takes "sn" with field
        // "39".
        if (len != 19 || (letter == 'o') != d2 || field != (d2 ? "D2" : "39"))
            return;
        // The data must equal the current serial, and the frame's address field is the new code
        // rather than a target, so addressedText is not consulted.
        if (frame.mid(12, 6) != m_serial)
            return;
        const int newSysNr = sysNrOfCode(address);
        // For example, address "A3" sets system number 103. Codes that map to 0 are rejected.
        if (newSysNr < 1 || newSysNr > 359)
            return;
        m_accepted << frame;
        m_sysNr = newSysNr;
        // The reply is built after m_sysNr changes, so it carries the new code.
        answerText(field, m_serial, t, delay, out);
        return;
    }
    case 'L': {
        // Character 12 chooses day '1' or night '0', and the 6-character value follows at 13..18.
        if (len != 20 || !addressedText(address) || (frame[12] != '1' && frame[12] != '0'))
            return;
        m_accepted << frame;
        m_setpoints.insert(field + frame[12], frame.mid(13, 6));
        answerText(field, frame.mid(13, 6), t, delay, out);
        return;
    }
    case 'K': {
        // The length is at least 15 because of textFrameLength and at most 23 because of this
        // check. Every accepted schedule frame is kept in order.
        if (len > 23 || !addressedText(address))
            return;
        m_accepted << frame;
        m_schedules << frame;
        // The echoed value runs from 12 up to the character before 'e', at most six characters: a
        // 15-character frame echoes 2.
        answerText(field, frame.mid(12, std::min(6, len - 13)), t, delay, out);
        return;
    }
    default:
        return; // replies of other units, unknown commands
    }
}

void UnitModel::bootFrame(const QByteArray &frame, qint64 t, std::vector<Emission> &out)
{
    // The boot address is at 2..7 and the data at 8..13.
    if (m_config.checkFrames && !bootChecksumRight(frame))
        return;
    if (!addressedBoot(frame.mid(2, 6)))
        return;
    const char letter = frame[1];
    const QByteArray data = frame.mid(8, 6);
    switch (letter) {
    case 'v': {
        m_accepted << frame;
        // A bootVersion of six or more characters is reported as its first six; a shorter one
        // follows the type code.
        QByteArray text = m_config.bootVersion.size() >= 6 ? m_config.bootVersion.left(6)
                                                            : m_config.type + m_config.bootVersion;
        // wrongType replaces only the first two characters, keeping the version part.
        if (!m_config.faults.wrongType.isEmpty())
            text = m_config.faults.wrongType.left(2) + text.mid(2);
        answer(bootReply('v', text), t, m_returnDelayMs, out);
        return;
    }
    case 'r': {
        if (!isDigits(data))
            return;
        m_accepted << frame;
        // The new delay already applies to this very answer. It stays in force until a reset, boot
        // or power cycle restores the configured one.
        m_returnDelayMs = data.toInt();
        answer(bootReply('r', data), t, m_returnDelayMs, out);
        return;
    }
    case 'b': {
        const int speed = isDigits(data) ? data.toInt() : 0;
        if (std::find(std::begin(kBootSpeeds), std::end(kBootSpeeds), speed) == std::end(kBootSpeeds))
            return; // a speed it cannot use: no answer
        m_accepted << frame;
        // Answers at the old speed, then listens at the new one.
        m_pendingBaud = speed;
        // The switch time is the end of this answer; advanceTo applies the new speed from then on.
        m_baudSwitchUs = answer(bootReply('b', data), t, m_returnDelayMs, out);
        return;
    }
    case 'd': {
        m_accepted << frame;
        answer(bootReply('d', data), t, m_returnDelayMs, out);
        // From here on bytes are read as CR-ended firmware lines; the counters and image start
        // over for the new download.
        m_mode = Mode::Transfer;
        m_linesAcked = 0;
        m_sum = 0;
        m_image.clear();
        return;
    }
    default:
        return;
    }
}

// The version an image names for this unit's type: the data bytes "VERSION=" followed by
// the type code and four version characters (the sample images carry one).
QByteArray UnitModel::imageVersion() const
{
    const QByteArray mark = "VERSION=" + m_config.type;
    // Only the first occurrence of the mark counts, and it must be followed by four bytes or no
    // version is taken.
    const qsizetype at = m_image.indexOf(mark);
    if (at < 0 || at + mark.size() + 4 > m_image.size())
        return {};
    return m_image.mid(at + mark.size(), 4);
}

void UnitModel::firmwareLine(const QByteArray &line, qint64 t, std::vector<Emission> &out)
{
    const int index = m_linesAcked;
    if (m_config.faults.vanish == VanishPoint::Line && index == m_config.faults.vanishAtLine) {
        enter(Mode::Gone, t);
        return;
    }
    // The unacknowledged line does not raise m_linesAcked, so the lines that follow it get the
    // same index.
    if (index == m_config.faults.neverAckLine)
        return;
    m_accepted << line;

    // Intel HEX: ":" count(2) address(4) type(2) data(2*count) check(2).
    int type = -1;
    // Records shorter than 11 characters, or without ':', are still acknowledged but add nothing
    // to the image.
    if (line.startsWith(':') && line.size() >= 11) {
        const int count = hexValue(line, 1, 2);
        type = hexValue(line, 7, 2);
        // Only data records (type 0) whose text holds all their bytes add to the sum and image.
        // The record's own check byte is not verified.
        if (type == 0 && count > 0 && line.size() >= 9 + 2 * count) {
            for (int i = 0; i < count; ++i) {
                const int byte = hexValue(line, 9 + 2 * i, 2);
                if (byte >= 0) {
                    // The sum is a rolling 24-bit hash: for bytes 0x01 then 0x02 it goes 1, then
                    // 1*31+2 = 33, giving "000021" at the end record.
                    m_sum = (m_sum * 31 + quint32(byte)) & 0xFFFFFF;
                    m_image.append(char(byte));
                }
            }
        }
    }
    // Every line that gets this far is acknowledged, whether it parsed or not.
    const qint64 ackEnd = answer(QByteArray(1, kAck) + m_config.faults.ackNoise, t, m_returnDelayMs, out);
    ++m_linesAcked;

    // An end record (type 1) completes the download; the rest of the data stays as received.
    if (type == 1) { // end record: the new program starts after the boot time
        ++m_downloads;
        m_calculated = QByteArray::number(m_sum, 16).toUpper().rightJustified(6, '0');
        // With differingChecksums the stored sum is one above and wraps at 24 bits: FFFFFF becomes
        // "000000".
        m_stored = m_config.faults.differingChecksums
                       ? QByteArray::number((m_sum + 1) & 0xFFFFFF, 16).toUpper().rightJustified(6, '0')
                       : m_calculated;
        if (!m_config.versionAfterDownload.isEmpty())
            m_version = m_config.versionAfterDownload.left(4);
        else if (const QByteArray marked = imageVersion(); !marked.isEmpty())
            m_version = marked;
        // The boot time counts from the end of the final ACK. Entering Booting clears m_rx, and
        // the unit answers again in Program afterwards.
        enter(Mode::Booting, ackEnd + qint64(m_config.bootTimeMs) * 1000, Mode::Program);
    }
}

std::vector<PacedPiece> paceEmission(const Emission &emission, qint64 &txFreeUs, int chunkSize)
{
    std::vector<PacedPiece> pieces;
    const qint64 n = emission.bytes.size();
    if (n == 0)
        return pieces;
    // The transmitter sends one emission at a time: a piece never starts before the previous
    // emission's last byte has left.
    const qint64 start = std::max(emission.startUs, txFreeUs);
    txFreeUs = start + wireTimeUs(n, emission.baud);
    const qint64 piece = chunkSize > 0 ? chunkSize : n;
    // Each piece is due when its last byte arrives. Ten bytes in chunks of 4 at 9600 baud are due
    // at start+4167, start+8333 and start+10417.
    for (qint64 from = 0; from < n; from += piece) {
        const qint64 to = std::min(n, from + piece);
        pieces.push_back({emission.bytes.mid(from, to - from), start + wireTimeUs(to, emission.baud), emission.baud});
    }
    return pieces;
}

QByteArray collide(const QByteArray &a, qint64 aStartUs, const QByteArray &b, qint64 bStartUs, int baud)
{
    // Swapping means a is always the earlier sender, so the offset below is never negative.
    if (bStartUs < aStartUs)
        return collide(b, bStartUs, a, aStartUs, baud);
    // The slot is at least 1 µs, which avoids a division by zero when wireTimeUs returns 0 for a
    // baud of 0 or less.
    const qint64 slotUs = std::max<qint64>(1, wireTimeUs(1, baud));
    // The offset is rounded to the nearest byte slot: b starting 1500 µs after a at 9600 baud
    // gives (1500+521)/1042 = 1.
    const qint64 offset = (bStartUs - aStartUs + slotUs / 2) / slotUs;
    QByteArray heard = a;
    // Padding uses 0xFF because it leaves b's bytes unchanged under AND, so b's tail past the end
    // of a comes through as sent.
    if (heard.size() < offset + b.size())
        heard.append(QByteArray(offset + b.size() - heard.size(), char(0xff)));
    for (qint64 i = 0; i < b.size(); ++i)
        heard[offset + i] = char(quint8(heard[offset + i]) & quint8(b[i]));
    return heard;
}

} // namespace molvex::sim
