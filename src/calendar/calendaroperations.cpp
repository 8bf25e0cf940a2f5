/*
 * Carries out the calendar page's exchanges with units: setpoints, schedule periods, whole
 * calendars, value reads, the everything run and the clock. Each public action goes through
 * held(), which takes the line through m_line, clears the stop flags and resets the run counters
 * when the work ends. The private workers receive the lease and call one another, so a longer run
 * nests shorter ones. beginRun starts counting only when no run is active, and stepDone reports
 * progress with an estimate of the time left. stopped() checks one flag, set by stop(), a refused
 * port, a bad delay or a port error in a read.
 */
#include "calendaroperations.h"

#include "unit/replycheck.h"
#include "unit/unitprotocol.h"
#include "unit/unitqueries.h"

#include <QLoggingCategory>
#include <QScopeGuard>

Q_LOGGING_CATEGORY(lcCalendar, "molvex.calendar", QtInfoMsg)

namespace molvex {

namespace {

constexpr int kSetpointRunSteps = kCalendarResources;
constexpr int kValueReads = 2 + kCalendarResources; // serial, version and the ten resources
// The everything run counts 280 schedule periods, 10 setpoint pairs and 12 value reads: 302 steps
// in all.
constexpr int kEverythingSteps = kCalendarResources * kPeriodsPerResource + kSetpointRunSteps + kValueReads;

QString latin1(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

} // namespace

CalendarOperations::CalendarOperations(LinkEngine &link, PortControl &ports, UserSurface &surface,
                                       CalendarModel &model, QObject *parent)
    : QObject(parent),
      m_link(link),
      m_ports(ports),
      m_surface(surface),
      m_model(model),
      m_line(link, ports, surface, lcCalendar())
{
    // Said once, by whichever exchange met it (the value reads included): every
    // request after it would meet the same port.
    connect(&m_ports, &PortControl::openRefused, this, [this] {
        // A refused port stops only a counted run (m_runTotal above zero). A single exchange ends
        // by itself.
        if (isBusy() && m_runTotal > 0)
            m_stopRequested = true;
    });
}

// ---------------------------------------------------------------- bracket and runs

template <typename T, typename Work>
T CalendarOperations::held(const T &failed, Work &&work)
{
    return m_line.hold(failed, [&](LineLease &line) {
        // Both flags are cleared at the start of each held action, so a stop left over from an
        // earlier action does not end this one.
        m_stopRequested = false;
        m_stopLogged = false;
        // The guard resets the counters however work returns, so the next action can begin its own
        // run.
        const auto idle = qScopeGuard([this] {
            m_runTotal = 0;
            m_runDone = 0;
        });
        return work(line);
    });
}

template <typename Work>
QString CalendarOperations::nestedRead(LineLease &line, Work &&work)
{
    // result keeps kError when work does not set it. The second lambda closes the line.
    QString result = unitreads::kError;
    runAbandoning(m_surface, lcCalendar(), [&] { result = work(); }, [&] { line.close(); });
    return result;
}

void CalendarOperations::stop()
{
    if (isBusy())
        m_stopRequested = true;
}

bool CalendarOperations::pause()
{
    // The delay box is parsed again at every pause, so a bad text stops a run at its first pause.
    const auto ms = delayMilliseconds(m_delayText);
    if (!ms) {
        m_surface.showError(QStringLiteral("Delay \"%1\" is not a whole number of milliseconds").arg(m_delayText));
        m_stopRequested = true;
        return false;
    }
    // A delay of 0 skips the wait. The callers in this file discard the return value and rely on
    // stopped() instead.
    if (*ms > 0 && !m_link.waitMs(*ms, true))
        m_stopRequested = true; // the program is quitting
    return !m_stopRequested;
}

bool CalendarOperations::beginRun(int total)
{
    // A nested run keeps the outer run's total. Within sendEverything, the setpoints count toward
    // the 302 steps rather than starting a new count of 10.
    if (m_runTotal > 0)
        return false; // part of a longer run
    m_runTotal = total;
    m_runDone = 0;
    m_runStartMs = m_link.clock().monoMs();
    emit progress(0, total, -1);
    return true;
}

void CalendarOperations::stepDone()
{
    ++m_runDone;
    const qint64 elapsed = m_link.clock().monoMs() - m_runStartMs;
    // The estimate is the average time per step times the steps left: 10 of 302 done in 5000 ms
    // gives 5000*292/10 = 146000 ms.
    emit progress(m_runDone, m_runTotal, elapsed * (m_runTotal - m_runDone) / m_runDone);
}

bool CalendarOperations::writeAnswered(const QByteArray &frame, const QByteArray &unitCode)
{
    // The write counts as answered only when the query result is sound. The unit code expected in
    // the reply is passed along with the frame.
    return UnitQueries(m_link, m_surface).writeFrame(frame, unitCode).sound();
}

bool CalendarOperations::stopped()
{
    if (!m_stopRequested)
        return false;
    // The count line is logged once per action, and only inside a counted run.
    if (!m_stopLogged && m_runTotal > 0) {
        m_surface.logLine(QStringLiteral("Stopped after %1 of %2 requests").arg(m_runDone).arg(m_runTotal));
        m_stopLogged = true;
    }
    return true;
}

// ---------------------------------------------------------------- system number and grid edits

QString CalendarOperations::calendarSysNr()
{
    return held(kError, [this](LineLease &line) { return sysNrOfPage(line); });
}

QString CalendarOperations::sysNrOfPage(LineLease &line)
{
    // nullopt gives kError, a code is used as it is, and "00" reads the system number from the
    // unit.
    const auto code = calendarBoxCode(m_sysNrText);
    if (!code)
        return kError;
    if (*code != "00")
        return latin1(*code);
    const QString read = nestedRead(line, [&] { return unitreads::systemNumber(line); });
    // A read from the unit is followed by the page's delay before the next request.
    pause();
    return read;
}

bool CalendarOperations::storeCellEdit(int index, int day, int period, const QString &fromText, const QString &toText)
{
    if (!CalendarModel::contains(index, day, period))
        return false;
    // The old number is kept so that a failed hold still stores the texts, under the period's
    // previous system number.
    const QString oldSysNr = m_model.at(index, day, period).sysNr;
    const bool refreshed = held(false, [&](LineLease &line) {
        m_model.storeEdit(index, day, period, fromText, toText, sysNrOfPage(line));
        return true;
    });
    if (!refreshed) // the texts are kept all the same, with the system number they had
        m_model.storeEdit(index, day, period, fromText, toText, oldSysNr);
    return refreshed;
}

// ---------------------------------------------------------------- setpoints

bool CalendarOperations::sendSetpoint(int resourceNumber, const QString &dayText, const QString &nightText)
{
    const auto index = calendarResourceIndex(resourceNumber);
    // A number outside the ten resources sends nothing and returns false without taking the line.
    if (!index)
        return false;
    return held(false, [&](LineLease &line) {
        return setpointPair(line, calendarResourceNumber(*index), dayText, nightText);
    });
}

bool CalendarOperations::resetSetpoint(int resourceNumber)
{
    // setpointValue turns the empty texts into six blanks each.
    return sendSetpoint(resourceNumber, QString(), QString());
}

bool CalendarOperations::setpointPair(LineLease &line, const QString &resource, const QString &dayText,
                                      const QString &nightText)
{
    // The system number is fetched for every pair, so with "00" in the box each resource reads it
    // from the unit again.
    const QString sysNr = sysNrOfPage(line);
    const QByteArray day = setpointValue(dayText);
    const QByteArray night = setpointValue(nightText);
    // A stop may come during the system number's read and its delay, or the day frame.
    if (sysNr == kError || stopped())
        return false;
    // The night frame goes out only when the day frame was answered and no stop came.
    // setpointsSent reports the pair either way.
    const bool answered = setpointFrameSent(line, sysNr, resource, day, true) && !stopped() &&
                          setpointFrameSent(line, sysNr, resource, night, false);
    emit setpointsSent(resource, answered);
    return answered;
}

bool CalendarOperations::setpointFrameSent(LineLease &line, const QString &sysNr, const QString &resource,
                                           const QByteArray &value, bool day)
{
    line.keepWholeReplies();
    bool answered = false;
    if (line.open()) {
        m_surface.logLine(QStringLiteral("SysNr: ") + sysNr.left(2) + QStringLiteral(" Res nr: ") + resource.left(2) +
                          (day ? QStringLiteral(" Day   To: ") : QStringLiteral(" Night To: ")) + latin1(value.left(6)));
        const QByteArray frame = setpointFrame(sysNr, resource, value, day);
        m_surface.logLine(QStringLiteral("Sendt   : ") + latin1(frame));
        // The two characters at offset 6 are the system number field, which follows "sL" and the
        // check sum.
        answered = writeAnswered(frame, frame.mid(6, 2));
        m_surface.logLine((answered ? QStringLiteral("Recieved: ") : QStringLiteral("Error   : ")) +
                          latin1(m_link.lastReply()));
        line.restoreBaud();
    }
    // The line is closed whether or not it opened.
    line.close();
    return answered;
}

bool CalendarOperations::sendAllSetpoints(const SetpointRows &rows)
{
    return held(false, [&](LineLease &line) { return allSetpoints(line, rows, false); });
}

bool CalendarOperations::resetAllSetpoints()
{
    return held(false, [&](LineLease &line) { return allSetpoints(line, SetpointRows{}, true); });
}

bool CalendarOperations::allSetpoints(LineLease &line, const SetpointRows &rows, bool reset)
{
    // The run begins before the heading's system number: a port that does not open
    // there ends it at once.
    beginRun(kSetpointRunSteps);
    m_surface.logLine(QString());
    const QString heading = reset ? QStringLiteral("Resetting all Setpoints to Sys nr: ")
                                  : QStringLiteral("Sending all Setpoints to Sys nr: ");
    // The heading's system number is fetched separately from the one fetched again for each pair.
    m_surface.logLine(heading + sysNrOfPage(line));
    bool allAnswered = true;
    for (int index = 0; index < kCalendarResources; ++index) {
        // The stop flag is checked before each resource, and a stopped run returns false at once.
        if (stopped())
            return false;
        const SetpointTexts &row = rows[size_t(index)];
        if (!setpointPair(line, calendarResourceNumber(index), row.day, row.night))
            allAnswered = false;
        stepDone();
        // There is no pause after the last resource.
        if (index + 1 < kCalendarResources)
            pause();
    }
    return allAnswered && !stopped();
}

// ---------------------------------------------------------------- schedules

QString CalendarOperations::writeScheduleToUnit(const SchedulePeriod &period)
{
    return held(kError, [&](LineLease &line) { return scheduleSent(line, period, nullptr); });
}

QString CalendarOperations::scheduleSent(LineLease &line, const SchedulePeriod &period, bool *answered)
{
    line.keepWholeReplies();
    // The port error stands unless the line opens. periodSent is still emitted in that case, with
    // an empty frame.
    QString result = unitreads::kPortError;
    QByteArray frame;
    bool ok = false;
    if (line.open()) {
        m_surface.logLine(QStringLiteral("SysNr: ") + period.sysNr + QStringLiteral(" Rnr: ") + period.resource +
                          QStringLiteral(" Day: ") + period.day + QStringLiteral(" Schedule: ") + period.period);
        frame = scheduleFrame(period);
        ok = writeAnswered(frame, frame.mid(6, 2));
        // An unanswered write reports the frame that was sent, prefixed with "Error: ".
        result = ok ? latin1(m_link.lastReply()) : QStringLiteral("Error: ") + latin1(frame);
        m_surface.logLine(QStringLiteral("Sendt   : ") + latin1(frame));
        m_surface.logLine(QStringLiteral("Recieved: ") + result);
        line.restoreBaud();
    }
    line.close();
    emit periodSent(period, frame, result, ok);
    if (answered)
        *answered = ok;
    return result;
}

bool CalendarOperations::writeCalendar(int index)
{
    return held(false, [&](LineLease &line) { return calendarOf(line, index); });
}

bool CalendarOperations::calendarOf(LineLease &line, int index)
{
    m_surface.logLine(QString());
    m_surface.logLine(QStringLiteral("---Write Schedule to Unit") + QStringLiteral("---"));
    const QString sysNr = sysNrOfPage(line);
    // The system number is checked before the index, so an unusable box is logged even when the
    // index is also bad.
    if (sysNr == kError) {
        m_surface.logLine(QStringLiteral("Unable to get Sys nr"));
        return false;
    }
    if (index < 0 || index >= kCalendarResources) {
        m_surface.logLine(QStringLiteral("Error: No Virtual res set to update."));
        return false;
    }
    // The run begins only after both checks, so a refused call starts no count.
    beginRun(kPeriodsPerResource);
    bool allAnswered = true;
    // sendWeek returns false only on a stop. Unanswered periods clear allAnswered instead.
    if (!sendWeek(line, index, sysNr, true, allAnswered))
        return false;
    return allAnswered && !stopped();
}

bool CalendarOperations::sendWeek(LineLease &line, int index, const QString &sysNr, bool stampKeys,
                                  bool &allAnswered)
{
    for (int day = 1; day <= kDays; ++day) {
        for (int period = 1; period <= kPeriods; ++period) {
            if (stopped())
                return false;
            SchedulePeriod &entry = m_model.at(index, day, period);
            // Each period takes the current system number before it is sent, and the model keeps
            // that number afterward.
            entry.sysNr = sysNr.left(2);
            // With stampKeys false (the everything run), a period keeps the resource, day and
            // period texts already in the model.
            if (stampKeys) {
                entry.resource = calendarResourceNumber(index);
                entry.day = QString::number(day);
                entry.period = QString::number(period);
            }
            // sendCounted is called before the && so that an unanswered period does not skip the
            // rest.
            allAnswered = sendCounted(line, entry) && allAnswered;
        }
    }
    return true;
}

bool CalendarOperations::sendCounted(LineLease &line, const SchedulePeriod &period)
{
    bool answered = false;
    scheduleSent(line, period, &answered);
    stepDone();
    pause();
    return answered;
}

bool CalendarOperations::sendSingle(const SinglePeriodInput &input)
{
    return held(false, [&](LineLease &line) { return single(line, input); });
}

bool CalendarOperations::single(LineLease &line, const SinglePeriodInput &input)
{
    QString error;
    const auto period = singlePeriod(input, &error);
    if (!period) {
        // A missing system number goes to the log; any other error is shown to the person.
        if (error == QLatin1String("Unable to get Sys nr"))
            m_surface.logLine(error);
        else
            m_surface.showError(error);
        return false;
    }
    m_surface.logLine(QString());
    m_surface.logLine(QStringLiteral("-- Write single calendar to unit --"));
    bool answered = false;
    scheduleSent(line, *period, &answered);
    return answered;
}

// ---------------------------------------------------------------- values and everything

bool CalendarOperations::readAllValues()
{
    return held(false, [this](LineLease &line) { return values(line); });
}

void CalendarOperations::showValue(int row, const QString &value, bool &allAnswered)
{
    // A port error sets the stop flag, so the next stopped() check ends the run.
    if (value == unitreads::kPortError)
        m_stopRequested = true; // as a port that refused a write in a run
    const bool read = !unitreads::isFailure(value);
    emit valueRead(row, value, read);
    allAnswered = allAnswered && read;
    stepDone();
}

bool CalendarOperations::values(LineLease &line)
{
    const QString sysNr = sysNrOfPage(line);
    m_surface.logLine(QString());
    // The heading is logged with the system number even when it is kError.
    m_surface.logLine(QStringLiteral("Reading all virtual values from Sys nr: ") + sysNr);
    if (sysNr == kError)
        return false;
    beginRun(kValueReads);
    bool allAnswered = true;
    if (stopped())
        return false;
    showValue(valuesgrid::SerialRow, nestedRead(line, [&] { return unitreads::serial(line, sysNr); }), allAnswered);
    pause();
    // The system number row gets the number in use, with no read and no counted step.
    emit valueRead(valuesgrid::SysNrRow, sysNr, true);
    if (stopped())
        return false;
    showValue(valuesgrid::VersionRow, nestedRead(line, [&] { return unitreads::version(line, sysNr, 0); }),
              allAnswered);
    pause();
    for (int index = 0; index < kCalendarResources; ++index) {
        if (stopped())
            return false;
        // toInt drops the leading zero, so index 0 reads resource 8.
        const int resource = calendarResourceNumber(index).toInt();
        showValue(valuesgrid::rowOfResourceIndex(index),
                  nestedRead(line, [&] { return unitreads::resource(line, sysNr, resource, 0); }), allAnswered);
        pause();
    }
    return allAnswered && !stopped();
}

bool CalendarOperations::sendEverything(const SetpointRows &rows)
{
    return held(false, [&](LineLease &line) { return everything(line, rows); });
}

bool CalendarOperations::everything(LineLease &line, const SetpointRows &rows)
{
    m_surface.logLine(QString());
    m_surface.logLine(QStringLiteral("Writing all calendar data to Unit"));
    const QString sysNr = sysNrOfPage(line);
    if (sysNr == kError) {
        m_surface.logLine(QStringLiteral("Unable to get SysNr"));
        return false;
    }
    // This sets the total of 302 steps. The nested allSetpoints and values find a run active and
    // keep counting toward it.
    beginRun(kEverythingSteps);
    bool allAnswered = true;
    for (int index = 0; index < kCalendarResources; ++index) {
        if (!sendWeek(line, index, sysNr, false, allAnswered))
            return false;
    }
    if (stopped())
        return false;
    // allSetpoints is called before the && so that setpoints are sent even after an unanswered
    // period.
    allAnswered = allSetpoints(line, rows, false) && allAnswered;
    if (stopped())
        return false;
    // values is called first, so the reads run even when earlier writes went unanswered.
    return values(line) && allAnswered;
}

// ---------------------------------------------------------------- clock

bool CalendarOperations::setUnitTime(const QDate &date, const QTime &time)
{
    // An invalid date or time returns false before the line is taken, which keeps clockFrame's
    // precondition.
    if (!date.isValid() || !time.isValid())
        return false;
    return held(false, [&](LineLease &line) { return unitTime(line, date, time); });
}

bool CalendarOperations::unitTime(LineLease &line, const QDate &date, const QTime &time)
{
    m_surface.logLine(QStringLiteral("Set time (") + date.toString(QStringLiteral("yyyy-MM-dd")) +
                      time.toString(QStringLiteral(" HH:mm")) + QStringLiteral(") to all Units"));
    bool answered = false;
    if (line.open()) {
        const QByteArray frame = clockFrame(date, time);
        answered = writeAnswered(frame, kAnyUnit); // every unit sets its clock
        m_surface.logLine(QStringLiteral("Sendt   : ") + latin1(frame));
        line.restoreBaud();
    }
    line.close();
    return answered;
}

} // namespace molvex
