/*
 * Turns a finished run's record into words. unitEndText gives each UnitEnd its fixed phrase,
 * unitName picks how a unit is named, and verdictLine joins the two into a final-log line.
 * runResult folds the whole RunOutcome into a kind and one summary line, counting over the
 * verdicts list rather than the started units, so a unit a stop kept from starting still counts in
 * the total.
 */
#include "runverdict.h"

#include <QStringList>
#include <algorithm>

namespace molvex {

QString unitEndText(UnitEnd end)
{
    switch (end) {
    case UnitEnd::TransferredOk: return QStringLiteral("File transfered OK");
    case UnitEnd::TransferFailed: return QStringLiteral("File transfer failed");
    case UnitEnd::NotAnswering: return QStringLiteral("not answering");
    case UnitEnd::NotVerified: return QStringLiteral("transferred, not verified");
    case UnitEnd::Stopped: return QStringLiteral("stopped");
    case UnitEnd::Refused: return QStringLiteral("refused");
    }
    // Reached only for a value outside the enum, which gives an empty string.
    return {};
}

QString unitName(const UnitOutcome &unit)
{
    const QString code = QString::fromLatin1(unit.code);
    // A real system number wins over a serial: code "09" reads "Sys nr 09" even when a serial was
    // named.
    if (unit.code != "cc")
        return QStringLiteral("Sys nr ") + code;
    // A unit addressed as any unit is named by its serial when the run gave one, otherwise "Unit
    // cc".
    if (!unit.serial.isEmpty())
        return QStringLiteral("Serial nr ") + unit.serial;
    return QStringLiteral("Unit ") + code;
}

QString verdictLine(const UnitOutcome &unit) { return unitName(unit) + QStringLiteral(": ") + unitEndText(unit.end); }

RunResult runResult(const RunOutcome &outcome)
{
    // A refused run skips the counts, so its text never has the "N of M" form.
    if (outcome.refused) {
        const QString why = outcome.refusal.isEmpty() ? QStringLiteral("nothing was sent") : outcome.refusal;
        return {RunResult::Kind::Refused, QStringLiteral("Refused: ") + why};
    }
    const QList<UnitOutcome> &units = outcome.verdicts;
    const auto updated = std::count_if(units.begin(), units.end(),
                                       [](const UnitOutcome &u) { return u.end == UnitEnd::TransferredOk; });
    QStringList failed;
    QStringList unverified;
    for (const UnitOutcome &u : units) {
        // Shorter names than unitName: the bare serial or code, such as "09".
        const QString name = u.code == "cc" && !u.serial.isEmpty() ? u.serial : QString::fromLatin1(u.code);
        // Stopped units go in neither list; they only keep the updated count down. TransferFailed,
        // NotAnswering and Refused land in failed.
        if (u.end == UnitEnd::NotVerified)
            unverified << name;
        else if (u.end != UnitEnd::TransferredOk && u.end != UnitEnd::Stopped)
            failed << name;
    }
    // Example: the verdicts OK, NotAnswering for "09" and Stopped give "1 of 3 units updated;
    // failed: 09".
    QString text = QStringLiteral("%1 of %2 %3 updated")
                       .arg(updated)
                       .arg(units.size())
                       .arg(units.size() == 1 ? QStringLiteral("unit") : QStringLiteral("units"));
    if (!failed.isEmpty())
        text += QStringLiteral("; failed: ") + failed.join(QStringLiteral(", "));
    if (!unverified.isEmpty())
        text += QStringLiteral("; not verified: ") + unverified.join(QStringLiteral(", "));
    if (outcome.portLost)
        text += QStringLiteral("; port lost");
    if (!outcome.logFileError.isEmpty())
        text += QStringLiteral("; log file not written");
    // A stop outranks the other kinds: the same text, prefixed with "Stopped: ", is returned even
    // when every listed unit was updated.
    if (outcome.stopped)
        return {RunResult::Kind::Stopped, QStringLiteral("Stopped: ") + text};
    // Updated needs the allVerified flag and a non-empty list whose every entry is TransferredOk,
    // so an empty verdict list gives Failed.
    const bool allUpdated = outcome.allVerified && !units.isEmpty() && updated == units.size();
    return {allUpdated ? RunResult::Kind::Updated : RunResult::Kind::Failed, text};
}

} // namespace molvex
