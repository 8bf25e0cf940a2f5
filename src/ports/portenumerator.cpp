/*
 * Lists the machine's serial ports by merging three sources into one map keyed by canonical device
 * path: Qt's serial port info, the stable names of the by-id folder, and the COM number links of
 * the port folder. SystemPortEnumerator caches the merged, sorted listing against the change times
 * of the folders where ports appear and vanish, and on request probes each port, which sets its
 * state and, for a locked or inaccessible one, asks PortDoctor for the holder and an explanation.
 * choosePort turns the text of --port into a device path or a network URL, with "auto" taking the
 * one USB port listed.
 */
#include "portenumerator.h"

#include "networkaddress.h"
#include "portdoctor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

namespace molvex {

namespace {

constexpr qint64 kTrustAfterNs = 1'000'000'000;

QString hex4(quint16 id)
{
    // Four hex digits, zero-padded: 0x1a gives "001a".
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0'));
}

// ttyS2 before ttyS10: the text before the trailing number, then the number.
bool deviceLess(const PortFacts &a, const PortFacts &b)
{
    // Trailing digits are split off: "ttyS10" gives ("ttyS", 10) and "ttyUSB" gives ("ttyUSB", 0);
    // pairs compare the text first, then the number.
    auto split = [](const QString &device) {
        qsizetype digits = device.size();
        while (digits > 0 && device.at(digits - 1).isDigit())
            --digits;
        return std::pair{device.left(digits), device.mid(digits).toLongLong()};
    };
    return split(a.device) < split(b.device);
}

PortFacts &factsFor(QMap<QString, PortFacts> &ports, const QString &device)
{
    // operator[] makes an empty entry on first use, so each source can add ports the others
    // missed; device is set so that a new entry names itself.
    PortFacts &facts = ports[device];
    facts.device = device;
    return facts;
}

void addQtPorts(QMap<QString, PortFacts> &ports)
{
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        // Keyed by the canonical path, so a port seen through a link merges with the same device
        // from the other sources.
        PortFacts &facts = factsFor(ports, canonicalDevice(info.systemLocation()));
        facts.description = info.description();
        facts.manufacturer = info.manufacturer();
        facts.serialNumber = info.serialNumber();
        if (info.hasVendorIdentifier())
            facts.vendorId = info.vendorIdentifier();
        if (info.hasProductIdentifier())
            facts.productId = info.productIdentifier();
    }
}

// The links of the by-id folder whose device is present; the first name (sorted) of a
// device that has several.
void addByIdLinks(const MachinePaths &paths, QMap<QString, PortFacts> &ports)
{
    const QDir dir(paths.byIdDir);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        // canonicalFilePath is empty for a dangling link, so absent devices are dropped, as are
        // targets outside /dev.
        const QString target = QFileInfo(dir.filePath(name)).canonicalFilePath();
        if (target.isEmpty() || !target.startsWith(QLatin1String("/dev/")))
            continue;
        PortFacts &facts = factsFor(ports, target);
        if (facts.byIdName.isEmpty())
            facts.byIdName = name;
    }
}

// COM numbers: the port directory's links (their devices are listed even when Qt does
// not know them, e.g. a simulator's pseudo-terminal), and /dev/ttyS(n-1) without one.
void addComNumbers(const MachinePaths &paths, QMap<QString, PortFacts> &ports)
{
    // Counting down means that when COM1 and COM3 lead to the same device, COM1 is written last
    // and kept.
    for (int n = kComPortsListed; n >= 1; --n) {
        const QFileInfo link(paths.portDir + QStringLiteral("/COM") + QString::number(n));
        const QString device = comDeviceName(paths, n);
        if (link.isSymLink() && QFileInfo::exists(device))
            factsFor(ports, device).comNumber = n;
        else if (ports.contains(device))
            ports[device].comNumber = n;
    }
}

// The change times of the folders where ports appear and vanish (a missing folder
// counts as such), and the latest of them in ns.
struct FolderStamp {
    QByteArray text;
    qint64 latestNs = 0;
};

FolderStamp folderStamp(const MachinePaths &paths)
{
    FolderStamp stamp;
    // A missing folder adds only its ';', so a folder that appears or vanishes still changes the
    // text.
    for (const QString &dir : {QStringLiteral("/dev"), paths.byIdDir, paths.portDir}) {
        struct stat st {};
        if (::stat(QFile::encodeName(dir).constData(), &st) == 0) {
            const qint64 ns = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
            stamp.text += QByteArray::number(ns);
            stamp.latestNs = std::max(stamp.latestNs, ns);
        }
        stamp.text += ';';
    }
    return stamp;
}

qint64 wallClockNs()
{
    // The real-time clock is used because it is compared with file modification times.
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return qint64(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

bool PortFacts::isUsb() const
{
    // Either a vendor id from Qt or a by-id name starting with "usb-" is enough.
    return vendorId.has_value() || byIdName.startsWith(QLatin1String("usb-"));
}

QString PortFacts::label() const
{
    QStringList parts;
    if (!description.isEmpty())
        parts << description;
    if (!byIdName.isEmpty())
        parts << byIdName;
    return parts.join(QStringLiteral(", "));
}

QString PortFacts::stateText() const
{
    switch (state) {
    case PortState::Unknown: return QStringLiteral("not looked at");
    case PortState::Free: return QStringLiteral("free");
    case PortState::Locked:
        // lockPid > 0 means a lock file or a holder named a process; otherwise the reason text is
        // shown.
        if (lockPid > 0)
            return lockProcess.isEmpty() ? QStringLiteral("locked by process %1").arg(lockPid)
                                         : QStringLiteral("locked by process %1 (%2)").arg(lockPid).arg(lockProcess);
        return QStringLiteral("locked: ") + stateReason;
    case PortState::NoAccess: return QStringLiteral("not accessible: ") + stateReason;
    case PortState::Missing: return QStringLiteral("missing");
    case PortState::Failed: return QStringLiteral("does not open: ") + stateReason;
    }
    return {};
}

QList<std::pair<QString, QString>> PortFacts::factRows() const
{
    QList<std::pair<QString, QString>> rows{
        {QStringLiteral("Device"), device},
        {QStringLiteral("Stable name"), byIdName},
        {QStringLiteral("Description"), description},
        {QStringLiteral("Manufacturer"), manufacturer},
        {QStringLiteral("Serial number"), serialNumber},
        {QStringLiteral("Vendor id"), vendorId ? hex4(*vendorId) : QString()},
        {QStringLiteral("Product id"), productId ? hex4(*productId) : QString()},
        {QStringLiteral("COM number"), comNumber > 0 ? QString::number(comNumber) : QString()},
        {QStringLiteral("State"), state == PortState::Unknown ? QString() : stateText()},
        {QStringLiteral("Finding"), finding},
    };
    // Rows with empty values are dropped, so only known facts are shown, and an Unknown state
    // gives no row.
    rows.removeIf([](const auto &row) { return row.second.isEmpty(); });
    return rows;
}

void probePort(const MachinePaths &paths, PortFacts &facts)
{
    // uucpLockOwner's pid feeds processName, which gives an empty name when there is no owner.
    facts.lockPid = uucpLockOwner(paths.lockDirs, facts.device);
    facts.lockProcess = processName(facts.lockPid, paths.procDir);
    const int code = probeDevice(paths, facts.device);
    // The reason is set before the code is classified; a free port clears it again.
    facts.stateReason = code == kProbeHeld ? QStringLiteral("in use by another program") : errnoText(code);
    if (code == 0) {
        facts.state = PortState::Free;
        facts.stateReason.clear();
    } else if (code == kProbeHeld) {
        facts.state = PortState::Locked;
    } else if (code == EACCES || code == EPERM) {
        facts.state = PortState::NoAccess;
    } else if (code == ENOENT) {
        facts.state = PortState::Missing;
    } else {
        facts.state = PortState::Failed;
    }
    // Only Locked and NoAccess ask the doctor; Missing and Failed keep the errno text.
    if (facts.state == PortState::Locked || facts.state == PortState::NoAccess) {
        const PortDoctor doctor(DoctorEnvironment::current(paths));
        // A holder without a lock file (flock, exclusive mode) is found by its open descriptor.
        if (facts.lockPid == 0) {
            // The first holder found stands for the port's lock owner.
            if (const QList<PortHolder> holders = doctor.holders(facts.device); !holders.isEmpty()) {
                facts.lockPid = holders.first().pid;
                facts.lockProcess = holders.first().name;
            }
        }
        facts.finding = doctor.explainOpenFailure(facts.device);
    }
}

QList<PortFacts> SystemPortEnumerator::ports(bool probe) const
{
    // File times advance in coarse ticks: a listing taken within a second of a folder's
    // last change is not trusted, as a further change may carry the same time.
    const FolderStamp stamp = folderStamp(m_paths);
    // Only a listing without probing is served from the cache; probing always rebuilds, as a
    // port's state can change without any folder changing.
    if (!probe && m_trusted && stamp.text == m_stamp)
        return m_listed;
    // If /dev changed 0.4 s ago, this listing is built and returned but not trusted, so the next
    // call rebuilds it even when the stamp is the same.
    m_trusted = wallClockNs() - stamp.latestNs > kTrustAfterNs;
    QMap<QString, PortFacts> byDevice;
    addQtPorts(byDevice);
    addByIdLinks(m_paths, byDevice);
    addComNumbers(m_paths, byDevice);
    QList<PortFacts> out = byDevice.values();
    std::sort(out.begin(), out.end(), deviceLess);
    // The cache keeps the unprobed facts; probing changes only the copy returned.
    m_stamp = stamp.text;
    m_listed = out;
    if (probe) {
        for (PortFacts &facts : out)
            probePort(m_paths, facts);
    }
    return out;
}

namespace {

PortChoice chooseAuto(const PortEnumerator &enumerator)
{
    QList<PortFacts> usb = enumerator.ports(false);
    // Only USB ports count, so a built-in ttyS port never makes the choice ambiguous.
    usb.removeIf([](const PortFacts &facts) { return !facts.isUsb(); });
    if (usb.size() == 1)
        return {usb.first().device, {}};
    if (usb.isEmpty())
        return {{}, QStringLiteral("--port auto: no USB serial port found (molvex-cli ports lists the serial ports)")};
    QStringList found;
    // Each candidate is shown with its label when it has one, so the user can tell them apart.
    for (const PortFacts &facts : usb)
        found << (facts.label().isEmpty() ? facts.device : QStringLiteral("%1 (%2)").arg(facts.device, facts.label()));
    return {{}, QStringLiteral("--port auto: %1 USB serial ports found, choose one: %2")
                    .arg(usb.size())
                    .arg(found.join(QStringLiteral("; ")))};
}

} // namespace

PortChoice choosePort(const QString &text, const PortEnumerator &ports, const MachinePaths &paths)
{
    const QString port = text.trimmed();
    if (port.isEmpty())
        return {{}, QStringLiteral("--port is required")};
    if (port == QLatin1String("auto"))
        return chooseAuto(ports);
    if (isNetworkPortName(port)) {
        QString error;
        const std::optional<NetworkAddress> address = parseNetworkAddress(port, &error);
        return address ? PortChoice{address->url(), {}} : PortChoice{{}, QStringLiteral("--port ") + error};
    }
    bool isNumber = false;
    // A bare number is passed on unchanged, as is an absolute path.
    port.toInt(&isNumber);
    if (isNumber || port.startsWith(QLatin1Char('/')))
        return {port, {}};
    // A file here (a simulator's link) before a stable name of the same spelling.
    const bool linkInByIdFolder = QFileInfo(paths.byIdDir + QLatin1Char('/') + port).isSymLink();
    // A by-id name is kept as typed when the by-id folder has a link of that name or no file of
    // that name exists here.
    if (isByIdName(paths, port) && (linkInByIdFolder || !QFileInfo::exists(port)))
        return {port, {}};
    // Any other relative name is taken against the current directory.
    return {QFileInfo(port).absoluteFilePath(), {}};
}

} // namespace molvex
