#pragma once

#include "runstate.h"

#include <optional>

namespace molvex {

// The file transfer and its verification: a line goes out, its acknowledgement sends
// the next one, a line's deadline repeats it; after the last line the unit boots,
// its new version is read, then the stored and the calculated check sums, and the
// two are compared. Driven by the run's timer (tick()) and by completed replies.
class TransferPump {
public:
    explicit TransferPump(RunContext &run) : m_run(run) {}

    // next: the current line was acknowledged, send the next one (or finish the
    // file). Otherwise the current line is due (again): sent unless this is the
    // first call, which only arms its deadline.
    void transferStep(bool next);
    // A reply completed while the run is in one of the pump's steps.
    void onReply();
    // The timer's work in the pump's steps, once the reply deadline has passed.
    void tick();
    // Sends a unit's lines and waits for it to boot; the boot-wait labels.
    void startBootWait();
    void showBootUpTime();
    void setBootUpVisible(bool visible) { m_run.setView(&RunView::bootUpVisible, visible); }

    static bool ownsStep(RunStep step);
    // When tick() next has work in the pump's current step (before the reply deadline,
    // which the driver adds); none in a step that is not the pump's.
    std::optional<qint64> nextDue() const;
    // When the boot-up time label next shows another second.
    qint64 nextBootUpSecond() const;

private:
    void sendNextLine();
    void finishFile();
    void bootWait();
    void readStoredChecksum();
    void readCalculatedChecksum();
    void compareChecksums();
    void showElapsed();
    void sendLine(int index);
    int lineDeadlineMs(int index) const;
    QByteArray checksumAddress() const;

    RunContext &m_run;
};

} // namespace molvex
