#pragma once

#include "link/clock.h"
#include "link/formstate.h"
#include "link/komm.h"
#include "link/portcontrol.h"
#include "link/surface.h"

#include <QObject>
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <memory>
#include <vector>

namespace molvex {

// TsendRutine, in the order of the enumeration (0 to 9).
enum TsendRutine { sr_Start, sr_ny, sr_ReturDelay, sr_data, sr_Boot, sr_chSum1, sr_chSum2, sr_ChOK, sr_ferdig, sr_mangeVernr };

// How a run ended, for front ends that must say so (the command line's exit status).
struct RunOutcome {
    int unitsTransferredOk = 0;  // "File transfered OK" (and, in a set, "... sysnr NN")
    int unitsFailed = 0;         // "File transfer failed", "Unable to get chksum...", refused units
    bool stopped = false;        // "Stop Sending", or the version question answered No
    bool refused = false;        // the run never started a unit (no type, no version, bad set, ...)
    bool allVerified = false;    // every unit of the run transferred and verified
    bool abandoned = false;      // "A unexpected failure." ended the run
    QString logFile;             // the download log file written (empty: none)
};

// Unit types and firmware files, the per-unit download sequence, the transfer pump and
// the driver that runs a download over one unit or a set. UI-free: it reads and writes
// FormState, reports through UserSurface, talks through Komm and PortControl.
class Downloader : public QObject {
    Q_OBJECT
public:
    Downloader(Komm &komm, PortControl &ports, FormState &form, UserSurface &surface, QObject *parent = nullptr);
    ~Downloader() override;

    // Unit types and firmware files.
    void buildUnitTypes();                 // the five built-in types, in order
    void UnitTypeBoxChange();              // form.unitTypeIndex was changed by the user
    void ListFirmwareFiles(int index);
    void addUnitType(const QString &code, const QString &name); // "NewUnitForm" ended with OK
    void deleteUnitType();                 // asks "Delete Unit type" (Yes/Cancel)

    // The run.
    void LastBtnClick();                   // "Download to Unit"
    void StoppBtClick();                   // "Stop Sending"
    void AutoResetClick();                 // "Automatic reset" was clicked (form.autoReset holds the new state)
    bool ParseDownloadSet();
    // The set as parsed: element 0 unused, the numbers are elements 1..Antall_i_Sett.
    const QList<int> &SettArray() const;
    int Antall_i_Sett() const;

    // Loads the file of the chosen FilBox row; sets form.progressMax to its line count.
    bool LoadFirmwareFile();
    const QList<QByteArray> &sl() const;

    // True from "Download to Unit" until the run has ended or been stopped and nothing
    // of it is still running. "Download to Unit" is disabled (form.lastBtnEnabled)
    // and ignored meanwhile; "Stop Sending" stays live.
    bool isRunning() const;
    const RunOutcome &outcome() const;

    TsendRutine sendRut() const;

signals:
    // The run ended through its end (download log file written, port closed), was
    // stopped, was refused or was abandoned: emitted once per "Download to Unit",
    // when isRunning() turns false (a refused run emits it before LastBtnClick returns).
    void runEnded();

public:
    class Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace molvex
