/*
 * Builds the COM box's list from probed PortFacts and the text the box now holds. comBoxEntries
 * lists usable COM-numbered ports first, in ascending order, through comNumberEntry. Ports without
 * a COM number follow through deviceEntry. Last comes the chosen text, as a network or missing
 * entry, when no listed value equals it. choiceIsPresent decides whether that text still names a
 * port, and portToolTip supplies each port entry's tooltip.
 */
#include "comboxentries.h"

#include "ports/networkaddress.h"

#include <QFileInfo>

namespace molvex {

namespace {

const QString kOccupied = QStringLiteral("Occupied");

bool usable(const PortFacts &facts)
{
    // NoAccess, Failed and Missing ports fall outside, so their COM numbers are not listed.
    return facts.state == PortState::Free || facts.state == PortState::Locked || facts.state == PortState::Unknown;
}

ComBoxEntry comNumberEntry(const PortFacts &facts)
{
    const QString number = QString::number(facts.comNumber);
    // A locked COM3 gives "Occupied3" as both value and label.
    const QString value = facts.state == PortState::Locked ? kOccupied + number : number;
    return {value, value, portToolTip(facts)};
}

ComBoxEntry deviceEntry(const PortFacts &facts)
{
    QString label = facts.device;
    if (facts.state == PortState::Locked)
        label += QStringLiteral("  ") + kOccupied;
    else if (facts.state == PortState::NoAccess)
        label += QStringLiteral("  not accessible");
    else if (facts.state == PortState::Failed)
        label += QStringLiteral("  does not open");
    if (!facts.label().isEmpty())
        label += QStringLiteral("  ") + facts.label();
    // The by-id name is kept when present; the device path is the fallback.
    const QString value = facts.byIdName.isEmpty() ? facts.device : facts.byIdName;
    return {value, label, portToolTip(facts)};
}

} // namespace

QString portToolTip(const PortFacts &facts)
{
    QStringList lines;
    for (const auto &[name, value] : facts.factRows())
        lines << name + QStringLiteral(": ") + value;
    return lines.join(QLatin1Char('\n'));
}

bool choiceIsPresent(const QList<PortFacts> &ports, const QString &chosen)
{
    const QString text = chosen.trimmed();
    bool isNumber = false;
    const int number = text.toInt(&isNumber);
    // A path is checked on disk, not against the ports. A number is matched against comNumber; any
    // other text against byIdName.
    if (text.startsWith(QLatin1Char('/')))
        return QFileInfo::exists(text);
    for (const PortFacts &facts : ports) {
        if (isNumber ? facts.comNumber == number : facts.byIdName == text)
            return true;
    }
    return false;
}

QList<ComBoxEntry> comBoxEntries(const QList<PortFacts> &ports, const QString &chosen)
{
    QList<ComBoxEntry> entries;
    QList<int> comNumbers;
    for (const PortFacts &facts : ports) {
        if (facts.comNumber > 0 && usable(facts))
            comNumbers << facts.comNumber;
    }
    std::sort(comNumbers.begin(), comNumbers.end());
    for (int n : comNumbers) {
        // Each number collects every port carrying it, in the order found.
        for (const PortFacts &facts : ports)
            if (facts.comNumber == n)
                entries << comNumberEntry(facts);
    }
    for (const PortFacts &facts : ports) {
        // Ports without a COM number are listed unless Missing, whatever their other state.
        if (facts.comNumber == 0 && facts.state != PortState::Missing)
            entries << deviceEntry(facts);
    }
    const QString text = chosen.trimmed();
    const bool listed = std::any_of(entries.cbegin(), entries.cend(), [&](const ComBoxEntry &e) { return e.value == text; });
    // A network name ends the list here either way: a parsable one is added as a network entry, an
    // unparsable one gets none, and neither is marked missing.
    if (!listed && isNetworkPortName(text)) {
        // Never probed: a look would connect to the server.
        if (parseNetworkAddress(text))
            entries << ComBoxEntry{text, text + QStringLiteral("  network"), QStringLiteral("A line behind the network: %1").arg(text)};
        return entries;
    }
    // Text starting with "Occupied" is a held COM entry's own value, so it is never marked
    // missing.
    if (!text.isEmpty() && !text.startsWith(kOccupied) && !listed && !choiceIsPresent(ports, text))
        entries << ComBoxEntry{text, text + QStringLiteral("  missing"),
                               QStringLiteral("Not present now: %1").arg(text)};
    return entries;
}

} // namespace molvex
