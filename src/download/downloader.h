#pragma once

#include "downloadrequest.h"
#include "link/linkengine.h"
#include "runstate.h"
#include "session/portcontrol.h"
#include "session/usersurface.h"
#include "unit/unitcommands.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <memory>

namespace molvex {

// The download driver: runs a download over one unit or a set, as a request
// describes it, and publishes what the front ends show of it. UI-free: it reports
// through UserSurface and talks through LinkEngine and PortControl. Its two helpers
// do the per-unit work: the unit sequence (into the bootloader and the transfer) and
// the transfer pump (lines, boot wait, check sums).
class Downloader : public QObject {
    Q_OBJECT
public:
    Downloader(LinkEngine &link, PortControl &ports, UserSurface &surface, QObject *parent = nullptr);
    ~Downloader() override;

    // "Download to Unit". Ignored while a run is under way.
    void start(const DownloadRequest &request);
    // "Stop Sending": the run ends at the next point where it looks.
    void stop();

    // True from start() until the run has ended or been stopped and nothing of it is
    // still running. "Stop Sending" stays live meanwhile.
    bool isRunning() const;
    const RunOutcome &outcome() const;
    const RunView &view() const;
    RunStep step() const;
    // The code of the unit the run works on now ("cc": any unit); empty before a run.
    QByteArray currentSysNr() const;
    // The send type changed: the boot-up time of an earlier run is hidden.
    void hideBootUpTime();

    // The set of the current (or last) run, and the lines of its firmware file.
    const QList<int> &setNumbers() const;
    const QList<QByteArray> &lines() const;
    // Loads a request's firmware file as a run would.
    bool loadFirmwareFile(const DownloadRequest &request);

signals:
    // A run begins: emitted once per start() that is not ignored, before anything of it.
    void runStarted();
    // The run ended through its end (download log file written, port closed), was
    // stopped, was refused or was abandoned: emitted once per start(), when
    // isRunning() turns false (a refused run emits it before start() returns).
    void runEnded();
    void viewChanged();

private:
    class Private;
    std::unique_ptr<Private> d;
};

} // namespace molvex
