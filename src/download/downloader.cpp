#include "downloader.h"

#include "bootcommands.h"
#include "downloadlog.h"
#include "downloadset.h"
#include "firmware.h"
#include "link/frames.h"
#include "unittypes.h"

#include <QLoggingCategory>
#include <limits>

Q_LOGGING_CATEGORY(lcDownload, "molvex.download", QtInfoMsg)

namespace molvex {

namespace {

constexpr int kTimerIntervalMs = 1;
constexpr int kRepeatLimit = 7;          // antall_send above this gives up
constexpr qint64 kSetHandOverMs = 6000;  // boot wait of a unit in a set
constexpr qint64 kBootReadMs = 15000;    // first version read after the transfer
constexpr qint64 kBootGiveUpMs = 40000;  // no version by then: the transfer failed
constexpr qint64 kSweepStartMs = 20000;  // version sweep of a set begins
constexpr qint64 kSweepStepMs = 3000;
constexpr qint64 kChecksumStepMs = 1000;
constexpr qint64 kNextUnitHoldMs = 2000;
constexpr int kSettleMs = 300;           // blocking pause before a run and before a transfer
constexpr int kConfirmWithinMs = 6000;   // a later "Yes" restarts the unit's sequence
constexpr int kReturnDelayRetries = 100;
constexpr int kResetRounds = 3;
constexpr int kBootAsks = 4;
constexpr qint64 kEarliest = std::numeric_limits<qint64>::min() / 2;

QString latin1(const QByteArray &bytes) { return QString::fromLatin1(bytes); }

} // namespace

class Downloader::Private {
public:
    Private(Downloader *q, Komm &komm, PortControl &ports, FormState &form, UserSurface &surface)
        : q(q), komm(komm), ports(ports), form(form), surface(surface)
    {
        Vent_tid = komm.clock().monoMs();
        timer = komm.clock().makeTicker(kTimerIntervalMs, [this] { onTimer(); });
        komm.onFrameDone = [this] { onFrameDone(); };
    }
    ~Private()
    {
        timer->stop();
        if (waitTimer)
            waitTimer->stop();
        komm.onFrameDone = nullptr;
    }

    Downloader *q;
    Komm &komm;
    PortControl &ports;
    FormState &form;
    UserSurface &surface;

    // The driver's fields.
    TsendRutine Send_rut = sr_Start;
    QList<QByteArray> sl;
    int sendteller = 0;
    int antall_send = 0;
    qint64 Vent_tid = 0;      // monotonic ms
    qint64 Starttid = 0;
    qint64 bootuptime = 0;
    qint64 checksumtimer = kEarliest;
    QList<int> settArray{0};
    int antallISett = 0;
    int sysnr_Teller = 0;

    // Timer1: 1 ms, while a run needs it. While a line waits for its acknowledgement the
    // timer has nothing to do before the line's deadline; the wait ticker (one repeat
    // delay, restarted with each deadline) stands in for it until the deadline is near.
    std::unique_ptr<Ticker> timer;
    std::unique_ptr<Ticker> waitTimer;
    int waitIntervalMs = 0;
    qint64 waitArmedFor = kEarliest;
    void armTimers();

    // The run as the front ends see it.
    bool runActive = false;
    int busy = 0;             // our handlers on the stack
    RunOutcome outcome;
    bool singleVerified = false;
    struct SetUnit {
        bool transferred = false;
        bool versionRead = false;
        bool verified = false;
    };
    QList<SetUnit> setUnits;

    bool many() const { return form.sendtype == st_manySys485; }
    qint64 now() const { return komm.clock().monoMs(); }
    void log(const QString &text) { surface.logLine(text); }
    void both(const QString &text) { surface.logTo(text, ltActivity | ltFinal); }

    // Entry points: LastBtnClick, StoppBtClick, the timer and the reply reaction.
    template <typename F>
    void entry(F &&work)
    {
        ++busy;
        try {
            work();
        } catch (const std::exception &e) {
            abandon(e.what());
        } catch (...) {
            abandon("unknown exception");
        }
        --busy;
        settle();
    }
    // "A unexpected failure." reached a handler: the run is given up, the error shown once.
    void abandon(const char *cause);
    void settle();
    void setLabel(QString &label, const QString &text)
    {
        if (label != text) {
            label = text;
            form.notify();
        }
    }
    void showTid() { setLabel(form.tidlabel, elapsedText(now() - Starttid)); }
    void showBootup() { setLabel(form.bootuptimelb, elapsedText(now() - bootuptime)); }
    void setBootupVisible(bool visible)
    {
        if (form.bootupVisible != visible) {
            form.bootupVisible = visible;
            form.notify();
        }
    }

    bool LoadFirmwareFile();
    bool ParseDownloadSet();
    void lastBtnClick();
    void DownloadUnit(bool CheckVersion, const QByteArray &SysNr, const QByteArray &Serial);
    bool ConfirmVersion(const QByteArray &SysNr, const QByteArray &Serial);
    bool UnitTypeMatches() const;
    void unitFails();
    void TransferStep(bool Next);
    void SetReplyDeadline(int ms) { Vent_tid = now() + ms; }
    int lineDeadlineMs(int index) const
    {
        return Komm::FrameTimeoutMs(komm.RepeatDelayMs, int(sl.value(index).size()) + 1, komm.port().baud());
    }
    void sendLine(int index) { komm.SendRaw(sl.value(index) + kCr); }
    void onFrameDone();
    void onTimer();
    void Timer1Timer();
    void bootWork();
    void nextUnit();
    void versionSweep();
    void endOfRun();
    void stoppBtClick();
    QByteArray checksumAddress() const { return form.sendtype == st_Serie485 ? QByteArray("cc") : komm.CurrentSysNr; }
    SetUnit *setUnit(int position) { return position >= 1 && position < setUnits.size() ? &setUnits[position] : nullptr; }
    void noteStopped()
    {
        if (runActive)
            outcome.stopped = true;
    }
    // A Stop during a unit's sequence does not end a run that the sequence carried on:
    // "Stop Sending" shows again so the run can still be stopped.
    void keepStopReachable()
    {
        if (runActive && Send_rut != sr_Start && !form.stoppBtVisible) {
            form.stoppBtVisible = true;
            form.notify();
        }
    }
    // The bootloader's serial field for a unit addressed by its system-number code.
    static QByteArray serialFieldOf(const QByteArray &code) { return "-" + PadZeros(code, 5); }
};

// ---------------------------------------------------------------- run bookkeeping

void Downloader::Private::abandon(const char *cause)
{
    // Whatever failed, the person is told in the system's one word for it.
    const QString text = QString::fromLatin1(LinkFailure().what());
    qCWarning(lcDownload) << "run abandoned:" << cause;
    // The run is given up as a whole before the box shows, so no later tick repeats it.
    Send_rut = sr_Start;
    antall_send = 0;
    if (runActive) {
        outcome.abandoned = true;
        form.tabsEnabled = true;
        form.stoppBtVisible = false;
        form.notify();
        try {
            ports.SetPortOpen(false);
        } catch (...) {
        }
    }
    surface.showError(text);
}

void Downloader::Private::armTimers()
{
    const qint64 t = now();
    if (runActive && waitTimer && Send_rut == sr_data && Vent_tid - t > waitIntervalMs) {
        if (!waitTimer->isActive() || waitArmedFor != Vent_tid) {
            waitTimer->start(); // fires at t + waitIntervalMs, not after the deadline
            waitArmedFor = Vent_tid;
        }
        timer->stop();
        return;
    }
    if (waitTimer)
        waitTimer->stop();
    if (runActive && !timer->isActive())
        timer->start();
}

void Downloader::Private::settle()
{
    armTimers();
    if (!runActive || busy > 0 || Send_rut != sr_Start)
        return;
    runActive = false;
    timer->stop();
    if (waitTimer)
        waitTimer->stop();
    form.lastBtnEnabled = true;
    bool verified = !outcome.refused && !outcome.stopped && !outcome.abandoned;
    if (many()) {
        verified = verified && antallISett > 0;
        for (int k = 1; k < setUnits.size(); ++k)
            verified = verified && setUnits[k].verified;
    } else {
        verified = verified && singleVerified;
    }
    outcome.allVerified = verified;
    form.notify();
    emit q->runEnded();
}

// ---------------------------------------------------------------- firmware and set

bool Downloader::Private::LoadFirmwareFile()
{
    sl.clear();
    if (form.filIndex < 0 || form.filIndex >= form.filliste.size())
        return false;
    QList<QByteArray> lines;
    const FirmwareError error = readFirmwareLines(form.filliste[form.filIndex], lines);
    if (error != FirmwareError::None) {
        qCWarning(lcDownload) << "cannot load" << form.filliste[form.filIndex] << "error" << int(error);
        return false;
    }
    // One read gives both the rows and the progress maximum, so they always agree.
    sl = std::move(lines);
    form.progressMax = int(sl.size());
    form.notify();
    return true;
}

bool Downloader::Private::ParseDownloadSet()
{
    QList<int> numbers;
    const bool good = parseDownloadSet(form.sysnrSetEdit, numbers);
    settArray = QList<int>{0} + numbers;
    antallISett = int(numbers.size());
    return good;
}

// ---------------------------------------------------------------- the run

void Downloader::Private::lastBtnClick()
{
    outcome = RunOutcome();
    singleVerified = false;
    setUnits.clear();
    runActive = true;
    form.lastBtnEnabled = false;
    form.notify();
    auto refuse = [this] { outcome.refused = true; };

    if (!ports.SetPortOpen(true)) {
        refuse();
        return;
    }
    form.tabsEnabled = false;
    sysnr_Teller = 1;
    checksumtimer = kEarliest;
    form.bootupVisible = false;
    form.tidlabel = QStringLiteral("0sek");
    form.notify();
    komm.port().flushIn();
    komm.port().flushOut();
    komm.clock().sleepMs(kSettleMs);
    komm.StopRequested = false;
    form.stoppBtVisible = true;
    form.notify();
    surface.clearActivity();
    surface.clearFinal();

    if (form.unitTypeIndex < 0 || trimControls(form.unitTypeText()).isEmpty()) {
        surface.showWarning(QStringLiteral("No unit type choosen"));
        refuse();
        return;
    }
    if (form.filIndex < 0 || trimControls(form.filBoxText()).isEmpty()) {
        surface.showWarning(QStringLiteral("No ver nr choosen"));
        refuse();
        return;
    }
    surface.finalLine(QStringLiteral("Download started"));

    QByteArray serial;
    bool checkVersion = true;
    switch (form.sendtype) {
    case st_sys485:
        komm.CurrentSysNr = SysNrCode(form.sysNum1).left(2);
        serial = serialFieldOf(komm.CurrentSysNr);
        both(QStringLiteral("Start download sysnr ") + latin1(komm.CurrentSysNr));
        break;
    case st_manySys485:
        if (!ParseDownloadSet() || antallISett == 0 || settArray[1] <= 0) {
            log(QStringLiteral("Sett is wrong format"));
            refuse();
            return;
        }
        setUnits.resize(antallISett + 1);
        komm.CurrentSysNr = SysNrCode(settArray[1]).left(2);
        serial = serialFieldOf(komm.CurrentSysNr);
        both(QStringLiteral("Start download sysnr ") + latin1(komm.CurrentSysNr));
        break;
    case st_Serie485: {
        const QString text = trimControls(form.serieEdit);
        if (text.size() != 6) {
            surface.showWarning(QStringLiteral("Serial nr is wrong format"));
            refuse();
            return;
        }
        komm.CurrentSysNr = "cc";
        serial = text.toLatin1();
        checkVersion = false;
        break;
    }
    case st_232:
        komm.CurrentSysNr = "cc";
        serial = "cccccc";
        break;
    }
    if (komm.RepeatDelayMs != waitIntervalMs || !waitTimer) {
        waitIntervalMs = komm.RepeatDelayMs;
        waitTimer = waitIntervalMs >= 2 ? komm.clock().makeTicker(waitIntervalMs, [this] { entry([] {}); }) : nullptr;
    }
    timer->start();
    DownloadUnit(checkVersion, komm.CurrentSysNr, serial);
}

void Downloader::Private::unitFails()
{
    ++outcome.unitsFailed;
    Send_rut = many() ? sr_ny : sr_ferdig;
}

void Downloader::Private::DownloadUnit(bool CheckVersion, const QByteArray &SysNr, const QByteArray &Serial)
{
    form.lastBtnEnabled = false;
    form.notify();
    if (komm.StopRequested)
        return;
    form.progressValue = 0;
    form.notify();
    komm.port().setBaud(9600);
    int Retries = kReturnDelayRetries;
    const QByteArray Delay = PadZeros(QByteArray::number(komm.ReturnDelaySetting), 2).left(2);

    struct StopNote {
        Private *d;
        ~StopNote()
        {
            if (d->komm.StopRequested) {
                d->log(QStringLiteral("Transfer stopped"));
                d->noteStopped();
            }
        }
    } stopNote{this};

    const bool useSerial = form.sendtype != st_Serie485;

    // The running program's version.
    if (ReadUnitVersion(komm, SysNr) != 0) {
        log(QStringLiteral("Could not get version number"));
    } else {
        log(QStringLiteral("Version no is: ") + latin1(komm.LastReply));
        if (!many())
            log(QStringLiteral("Get version  no"));
        if (CheckVersion && ConfirmVersion(SysNr, Serial))
            return;
    }

    if (form.autoReset || form.sendtype == st_sys485 || many()) {
        // Automatic reset: restart the unit into its bootloader, or find it there.
        int Rounds = 0;
        bool InBoot = false;
        do {
            if (ResetUnit(komm, SysNr) == 0) {
                InBoot = true;
            } else {
                if (komm.StopRequested) {
                    Send_rut = sr_ferdig;
                    return;
                }
                ++Rounds;
                log(QStringLiteral("reset unit"));
                int asks = 0;
                do {
                    if (GetBootVersion(komm, Serial, useSerial) == 0) {
                        InBoot = true;
                        log(QStringLiteral("Bootloader Ver. nr. is: ") + latin1(komm.LastReply));
                        if (!many())
                            log(QStringLiteral("Get version  no"));
                        if (CheckVersion && ConfirmVersion(SysNr, Serial))
                            return;
                    } else {
                        log(QStringLiteral("Could not get version number"));
                    }
                    ++asks;
                } while (asks < kBootAsks && !InBoot);
                komm.WaitMs(form.repittid, true);
            }
        } while (!InBoot && Rounds < kResetRounds);
        if (!InBoot) {
            ++outcome.unitsFailed;
            if (many()) {
                log(QStringLiteral("Could not reset unit ") + latin1(SysNr));
                Send_rut = sr_ny;
            } else {
                log(QStringLiteral("Could not reset unit"));
                Send_rut = sr_ferdig;
            }
            return;
        }
        if (SetReturnDelay(komm, Serial, Delay, useSerial) != 0) {
            log(QStringLiteral("Could not set retur delay"));
            unitFails();
            return;
        }
    } else {
        // The user restarts the unit: ask until its bootloader answers.
        while (SetReturnDelay(komm, Serial, Delay, useSerial) != 0) {
            --Retries;
            log(QStringLiteral("No connection to unit.(try Reset)"));
            if (Retries <= 0) {
                log(QStringLiteral("Could not set retur delay"));
                unitFails();
                return;
            }
            if (komm.StopRequested)
                return;
        }
        surface.clearActivity();
    }

    if (!many())
        log(QStringLiteral("Set return delay to  ") + QString::number(komm.ReturnDelaySetting));

    if (GetBootVersion(komm, Serial, useSerial) != 0) {
        log(QStringLiteral("Could not get version number"));
        unitFails();
        return;
    }
    if (!many()) {
        log(QStringLiteral("Get program version  no"));
        log(QStringLiteral("Bootloader ver. nr. is: ") + latin1(komm.LastReply));
    }
    if (!UnitTypeMatches()) {
        log(QStringLiteral("Unit is is of different type"));
        log(QStringLiteral("Downloading to unit stopped"));
        unitFails();
        return;
    }

    const QByteArray Baud = PadZeros(trimControls(form.baudBoxText).toLatin1(), 6).left(6);
    if (SetUnitBaud(komm, Serial, Baud, useSerial) != 0) {
        log(QStringLiteral("Could not change baud"));
        unitFails();
        return;
    }
    ports.ApplyBaud();
    if (InitiateDownload(komm, Serial, useSerial) != 0) {
        log(QStringLiteral("Could not initiate unit"));
        unitFails();
        return;
    }
    if (!many())
        log(QStringLiteral("Initiate download"));
    if (!LoadFirmwareFile()) {
        log(QStringLiteral("Error while Loading file"));
        unitFails();
        return;
    }

    log(QStringLiteral("Downloading file to unit"));
    antall_send = -1;
    komm.port().flushIn();
    komm.port().flushOut();
    komm.clock().sleepMs(kSettleMs);
    sendteller = 0;
    Send_rut = sr_data;
    Starttid = now();
    TransferStep(false);
}

bool Downloader::Private::ConfirmVersion(const QByteArray &SysNr, const QByteArray &Serial)
{
    const qint64 start = now();
    const QString fileVersion = trimControls(form.utypelb + form.filBoxText().left(4)).left(6);
    const QString reply = trimControls(latin1(komm.LastReply));
    if (reply.left(2) != form.utypelb) {
        log(QStringLiteral("Download version for Unit and File is unequal "));
        ++outcome.unitsFailed;
        Send_rut = sr_ferdig;
        return true;
    }
    if (reply != fileVersion)
        return false;
    const bool yes = surface.askYesNo(QStringLiteral("Unit and chosen vernr. is equal. Download anyway?"));
    if (yes && now() - start <= kConfirmWithinMs)
        return false;
    if (yes) {
        surface.clearActivity();
        DownloadUnit(false, SysNr, Serial);
        return true;
    }
    both(QStringLiteral("Downloading stopped"));
    noteStopped();
    Send_rut = sr_ferdig;
    return true;
}

bool Downloader::Private::UnitTypeMatches() const
{
    return trimControls(latin1(komm.LastReply)).left(2) == form.utypelb;
}

// ---------------------------------------------------------------- transfer pump

void Downloader::Private::TransferStep(bool Next)
{
    if (Next) {
        ++sendteller;
        if (sendteller < sl.size()) {
            showTid();
            SetReplyDeadline(lineDeadlineMs(sendteller));
            sendLine(sendteller);
            ++form.progressValue;
            form.notify();
            return;
        }
        if (many()) {
            both(QStringLiteral("File transfered OK sysnr ") + latin1(komm.CurrentSysNr));
            ++outcome.unitsTransferredOk;
            if (SetUnit *unit = setUnit(sysnr_Teller))
                unit->transferred = true;
        }
        // Every unit, the last of a set included, starts its own boot wait here.
        bootuptime = now();
        setBootupVisible(true);
        log(QStringLiteral("Wait for unit to boot up"));
        showTid();
        Send_rut = sr_Boot;
        return;
    }
    ++antall_send;
    if (antall_send > 0)
        sendLine(sendteller);
    SetReplyDeadline(lineDeadlineMs(sendteller));
}

void Downloader::Private::onFrameDone()
{
    entry([this] {
        antall_send = 0;
        if (!komm.ReplyFlag)
            return;
        switch (Send_rut) {
        case sr_data:
            komm.ReplyFlag = false;
            TransferStep(true);
            break;
        case sr_chSum1:
            Send_rut = many() ? sr_mangeVernr : sr_chSum2;
            log(QStringLiteral("Stored check sum: ") + latin1(komm.StoredChecksum));
            if (many()) {
                if (SetUnit *unit = setUnit(sysnr_Teller))
                    unit->verified = unit->transferred && unit->versionRead && !trimControls(komm.StoredChecksum).isEmpty();
            }
            break;
        case sr_chSum2:
            Send_rut = sr_ChOK;
            log(QStringLiteral("Calculated check sum : ") + latin1(komm.CalculatedChecksum));
            break;
        default:
            break;
        }
    });
}

void Downloader::Private::onTimer()
{
    entry([this] { Timer1Timer(); });
}

void Downloader::Private::Timer1Timer()
{
    const qint64 t = now();
    if (t >= Vent_tid && antall_send <= kRepeatLimit) {
        switch (Send_rut) {
        case sr_Start:
        case sr_ReturDelay:
            break;
        case sr_ny:
            nextUnit();
            break;
        case sr_data:
            TransferStep(false);
            break;
        case sr_Boot:
            bootWork();
            break;
        case sr_chSum1:
            if (t >= checksumtimer) {
                checksumtimer = t + kChecksumStepMs;
                ++antall_send;
                ReadStoredChecksum(komm, checksumAddress());
                ++antall_send;
            }
            break;
        case sr_chSum2:
            if (t >= checksumtimer) {
                checksumtimer = t + kChecksumStepMs;
                ++antall_send;
                ReadCalculatedChecksum(komm, checksumAddress());
            }
            break;
        case sr_ChOK:
            Send_rut = sr_ferdig;
            if (ChecksumsMatch(komm)) {
                both(QStringLiteral("File transfered OK"));
                ++outcome.unitsTransferredOk;
                singleVerified = true;
            } else {
                both(QStringLiteral("File transfer failed"));
                ++outcome.unitsFailed;
            }
            break;
        case sr_ferdig:
            endOfRun();
            break;
        case sr_mangeVernr:
            versionSweep();
            break;
        }
    }
    // The repeat limit, on every call.
    if (antall_send > kRepeatLimit) {
        if (Send_rut == sr_chSum1 || Send_rut == sr_chSum2)
            both(QStringLiteral("Unable to get chksum. Try get it manually"));
        else
            both(QStringLiteral("File transfer failed"));
        ++outcome.unitsFailed;
        Send_rut = many() ? sr_mangeVernr : sr_ferdig;
        antall_send = 0;
    }
}

void Downloader::Private::bootWork()
{
    showBootup();
    if (many() && now() - bootuptime > kSetHandOverMs) {
        if (sysnr_Teller <= antallISett) {
            Send_rut = sr_ny;
        } else {
            Send_rut = sr_mangeVernr;
            sysnr_Teller = 0;
        }
    }
    if (now() - bootuptime > kBootReadMs) {
        komm.port().setBaud(9600);
        const TsendRutine asked = Send_rut;
        const bool answered = !komm.VersionReadBusy && ReadUnitVersion(komm, komm.CurrentSysNr) == 0;
        if (Send_rut != asked)
            return; // "Stop Sending" while the unit was asked: the run stays stopped
        if (answered) {
            log(QStringLiteral("Version no is: ") + latin1(komm.LastReply));
            setBootupVisible(false);
            Send_rut = sr_chSum1;
        }
        if (now() - bootuptime > kBootGiveUpMs) {
            if (many())
                both(QStringLiteral("File transfer failed sysnr ") + latin1(komm.CurrentSysNr));
            else
                both(QStringLiteral("File transfer failed"));
            ++outcome.unitsFailed;
            setBootupVisible(false);
            Send_rut = sr_ferdig;
        }
    }
}

void Downloader::Private::nextUnit()
{
    ++sysnr_Teller;
    if (sysnr_Teller > antallISett) {
        bootuptime = now();
        log(QStringLiteral("Wait for unit to boot up"));
        setBootupVisible(true);
        Send_rut = sr_Boot;
        return;
    }
    komm.CurrentSysNr = SysNrCode(settArray[sysnr_Teller]);
    const QByteArray serial = serialFieldOf(komm.CurrentSysNr);
    both(QStringLiteral("Start download sysnr ") + latin1(komm.CurrentSysNr));
    Send_rut = sr_Start;
    komm.port().flushIn();
    komm.port().flushOut();
    SetReplyDeadline(int(kNextUnitHoldMs));
    DownloadUnit(false, komm.CurrentSysNr, serial);
    keepStopReachable();
}

void Downloader::Private::versionSweep()
{
    showBootup();
    const qint64 t = now();
    if (t - bootuptime <= kSweepStartMs || t < checksumtimer)
        return;
    komm.port().setBaud(9600);
    checksumtimer = t + kSweepStepMs;
    ++sysnr_Teller;
    if (sysnr_Teller > antallISett) {
        Send_rut = sr_ferdig;
        return;
    }
    komm.CurrentSysNr = SysNrCode(settArray[sysnr_Teller]);
    const QString code = latin1(komm.CurrentSysNr);
    both(QStringLiteral("Get Vernr for Unitnr.") + code);
    const bool answered = !komm.VersionReadBusy && ReadUnitVersion(komm, komm.CurrentSysNr) == 0;
    if (Send_rut != sr_mangeVernr)
        return; // "Stop Sending" while the unit was asked: the run stays stopped
    if (answered) {
        both(QStringLiteral("Version nr is: ") + latin1(komm.LastReply));
        if (SetUnit *unit = setUnit(sysnr_Teller))
            unit->versionRead = true;
        Send_rut = sr_chSum1;
    } else {
        both(QStringLiteral("Unable to get Versjon nr for Unitnr") + code);
        ++outcome.unitsFailed;
    }
}

void Downloader::Private::endOfRun()
{
    form.tabsEnabled = true;
    form.progressValue = form.progressMax;
    form.stoppBtVisible = false; // "Download to Unit" is enabled by settle() once the run is over
    form.notify();
    Send_rut = sr_Start;
    both(QStringLiteral("File transfer finished"));
    QString attempted;
    const QString written = writeDownloadLog(surface.activityLines(), komm.clock().now(), QDir::current(), &attempted);
    if (written.isEmpty())
        both(QStringLiteral("Could not write download log file ") + attempted);
    outcome.logFile = written;
    ports.SetPortOpen(false);
}

void Downloader::Private::stoppBtClick()
{
    form.stoppBtVisible = false;
    form.tabsEnabled = true;
    komm.StopRequested = true;
    Send_rut = sr_Start;
    noteStopped();
    // Enabled again once nothing of the run is still running (see settle()).
    form.lastBtnEnabled = !runActive;
    form.notify();
}

// ---------------------------------------------------------------- Downloader

Downloader::Downloader(Komm &komm, PortControl &ports, FormState &form, UserSurface &surface, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, komm, ports, form, surface))
{
}

Downloader::~Downloader() = default;

void Downloader::buildUnitTypes()
{
    d->form.unitTypeNames.clear();
    d->form.uStreng.clear();
    for (const auto &type : kBuiltInUnitTypes) {
        d->form.unitTypeNames << QString::fromLatin1(type.name);
        d->form.uStreng << QString::fromLatin1(type.code);
    }
    d->form.unitTypeIndex = -1;
    d->form.notify();
}

void Downloader::UnitTypeBoxChange()
{
    if (d->form.unitTypeIndex >= 0)
        ListFirmwareFiles(d->form.unitTypeIndex);
}

void Downloader::ListFirmwareFiles(int index)
{
    FormState &form = d->form;
    form.filliste.clear();
    form.filBoxItems.clear();
    form.filIndex = -1;
    if (index < 0 || index >= form.uStreng.size()) {
        form.notify();
        return;
    }
    const QString code = form.uStreng[index];
    form.utypelb = code;
    for (const QString &name : firmwareFileNames(code)) {
        form.filBoxItems << versionTextOf(name);
        form.filliste << name;
    }
    if (!form.filBoxItems.isEmpty())
        form.filIndex = 0;
    form.notify();
}

void Downloader::addUnitType(const QString &code, const QString &name)
{
    d->form.unitTypeNames << name;
    d->form.uStreng << code.trimmed();
    d->form.notify();
}

void Downloader::deleteUnitType()
{
    FormState &form = d->form;
    const int index = form.unitTypeIndex;
    if (index < 0 || index >= form.unitTypeNames.size())
        return;
    if (!d->surface.confirmYesCancel(QStringLiteral("Delete Unit type")))
        return;
    form.unitTypeNames.removeAt(index);
    if (index < form.uStreng.size())
        form.uStreng.removeAt(index);
    form.unitTypeIndex = -1;
    form.notify();
}

void Downloader::LastBtnClick()
{
    if (d->runActive)
        return; // the button is disabled while a run is under way
    d->entry([this] { d->lastBtnClick(); });
    d->keepStopReachable();
}

void Downloader::StoppBtClick()
{
    d->entry([this] { d->stoppBtClick(); });
}

void Downloader::AutoResetClick()
{
    d->form.warningsVisible = d->form.sendtype == st_Serie485 && d->form.autoReset;
    d->form.notify();
}

bool Downloader::ParseDownloadSet() { return d->ParseDownloadSet(); }

const QList<int> &Downloader::SettArray() const { return d->settArray; }

int Downloader::Antall_i_Sett() const { return d->antallISett; }

bool Downloader::LoadFirmwareFile() { return d->LoadFirmwareFile(); }

const QList<QByteArray> &Downloader::sl() const { return d->sl; }

bool Downloader::isRunning() const { return d->runActive; }

const RunOutcome &Downloader::outcome() const { return d->outcome; }

TsendRutine Downloader::sendRut() const { return d->Send_rut; }

} // namespace molvex
