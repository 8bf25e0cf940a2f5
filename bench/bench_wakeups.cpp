// bench_wakeups: figures for how often a download wakes the program up (not a test).
// Whole downloads to molvex-unitsim on a pseudo-terminal, run by molvex-cli and by the
// window on the offscreen platform (this program again, started with --window-child),
// each in a child process. The phases of a run follow the child's activity log; at
// each log line, and every 50 ms, /proc gives the child's context switches (voluntary
// and involuntary, all threads) and its CPU time. Printed for each phase: its length,
// its wake-ups a second (the mean over the phase, the mean without its first second,
// the highest over any second of it; "main vol/s": the main thread's voluntary switches
// alone, the times its event loop slept and was woken) and its CPU share. Phases
// marked "no" have no frame on the line; they should stay at or below 20 wake-ups a
// second.
//
//   bench_wakeups [cli] [window] [single] [set] [question]   (default: all of them)
#include "app/look.h"
#include "app/mainwindow.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

using namespace molvex;

namespace {

// The firmware's file name. It is copied from the samples folder into each run's scratch folder
// under this name, and printed in the heading.
const QString kFirmware = QStringLiteral("U40310.HEX");
const QString kBaud = QStringLiteral("115200");
const QString kQuestionText = QStringLiteral("Download anyway?");
// Samples come about 20 times a second, so a one-second stretch in peakPerSecond spans about 21
// samples.
constexpr int kSampleMs = 50;
// After 240 s the child is killed and the run counts as failed.
constexpr int kRunLimitMs = 240'000;
// Only phases with Frames::None are held to this. A phase over it is listed at the end but does
// not change the exit status.
constexpr double kWakeUpLimit = 20.0;

enum class Front { Cli, Window };
enum class Scenario { Single, Set, Question };

// The name used on the command line, in the printed rows and as argv[2] of the window child.
// runWindowChild tells only "set" apart from the others.
QString scenarioName(Scenario s)
{
    switch (s) {
    case Scenario::Single:
        return QStringLiteral("single");
    case Scenario::Set:
        return QStringLiteral("set");
    case Scenario::Question:
        return QStringLiteral("question");
    }
    return {};
}

// Printed under each run's heading.
QString scenarioTitle(Scenario s)
{
    switch (s) {
    case Scenario::Single:
        return QStringLiteral("one unit (RS 485 sys nr. 1)");
    case Scenario::Set:
        return QStringLiteral("three units (RS 485 many sys nr., set 1-3)");
    case Scenario::Question:
        return QStringLiteral("unit already at 0310: \"same version\" question open, answered No");
    }
    return {};
}

// molvex-unitsim --unit specs: below the file's version, but for the question's unit.
QStringList unitSpecs(Scenario s)
{
    // Every unit gets the same suffix. Only sys and version differ between specs.
    const QString boot = QStringLiteral(",after=0310,boottime=5000");
    switch (s) {
    case Scenario::Single:
        return {QStringLiteral("sys=1,version=0305") + boot};
    case Scenario::Set:
        // One spec per sys nr. in the range 1-3 that both fronts are given for a set.
        return {QStringLiteral("sys=1,version=0305") + boot, QStringLiteral("sys=2,version=0305") + boot,
                QStringLiteral("sys=3,version=0305") + boot};
    case Scenario::Question:
        return {QStringLiteral("sys=1,version=0310") + boot};
    }
    return {};
}

// How long the window sits idle before the click and after the run, and how long the
// question stays open.
struct Pauses {
    // Window child only: the idle phase between the settle second and the click.
    int idleMs;
    // Window child only: the wait after the half second that follows runEnded.
    int idleAfterMs;
    // The delay before the question is answered No. It is zero where no question comes, and both
    // fronts use it.
    int questionMs;
};

// Each idle is at least 2 s, so the idle phases can get an "after 1 s" figure.
Pauses pausesFor(Scenario s)
{
    switch (s) {
    case Scenario::Single:
        return {5000, 4000, 0};
    case Scenario::Set:
        return {2000, 2000, 0};
    case Scenario::Question:
        return {2000, 2000, 5000};
    }
    return {};
}

// ---------------------------------------------------------------- the window child

QElapsedTimer g_childClock;

// One line on standard output: the child's milliseconds, a tab, the text.
void say(const QString &text)
{
    // The parent drops everything up to the first tab and stamps the line with its own clock. A
    // direct write has no stdio buffering in between, so each line reaches the pipe as it happens.
    const QByteArray line = QByteArray::number(g_childClock.elapsed()) + '\t' + text.toUtf8() + '\n';
    // Handles partial writes. On an error or a zero write, the rest of the line is dropped.
    for (qsizetype done = 0; done < line.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, line.constData() + done, size_t(line.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

// Answers the boxes as they show: the question after a while with No, any other box at
// once with its default button. Driven by the boxes' Show events, so nothing polls.
class BoxAnswerer : public QObject {
public:
    explicit BoxAnswerer(int questionMs) : m_questionMs(questionMs) {}

protected:
    // The filter is installed on the application, so it sees every object's events. It always
    // returns false, so each Show goes on as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *box = qobject_cast<QMessageBox *>(watched);
        // A box gets a Show event each time it is shown. The property makes sure each box is
        // answered only once.
        if (!box || box->property("benchSeen").toBool())
            return false;
        box->setProperty("benchSeen", true);
        // The timers use the box as their context and are dropped if it is destroyed. The guard
        // also checks the box is still there when the lambda runs.
        QPointer<QMessageBox> guard(box);
        // The cli front looks for the same phrase on the cli's standard error.
        if (box->text().contains(kQuestionText)) {
            say(QStringLiteral("#question-open"));
            // The two marks bound the "question open" phase. #question-answered also begins "end
            // of run".
            QTimer::singleShot(m_questionMs, box, [guard] {
                say(QStringLiteral("#question-answered"));
                if (guard && guard->button(QMessageBox::No))
                    guard->button(QMessageBox::No)->click();
            });
        } else {
            say(QStringLiteral("#box ") + box->text().simplified());
            // A zero delay clicks from the event loop, after the Show event is done, rather than
            // inside it. A box without a default button is rejected.
            QTimer::singleShot(0, box, [guard] {
                if (!guard)
                    return;
                if (guard->defaultButton())
                    guard->defaultButton()->click();
                else
                    guard->reject();
            });
        }
        return false;
    }

private:
    int m_questionMs;
};

// Looks a widget up by object name. If the name is missing, the child exits with 3, and the parent
// then reports a run that did not end as expected.
template <typename T>
T *child(QWidget &window, const char *name)
{
    T *widget = window.findChild<T *>(QString::fromLatin1(name));
    if (!widget) {
        std::fprintf(stderr, "bench_wakeups: the window has no %s\n", name);
        std::exit(3);
    }
    return widget;
}

// argv: --window-child SCENARIO IDLE_MS IDLE_AFTER_MS QUESTION_MS
int runWindowChild(int argc, char *argv[])
{
    // The clock starts first, so every say() counts from the start of the process.
    g_childClock.start();
    if (argc < 6)
        return 2;
    const QString scenario = QString::fromLatin1(argv[2]);
    // atoi gives 0 for text that is not a number.
    const int idleMs = std::atoi(argv[3]);
    const int idleAfterMs = std::atoi(argv[4]);
    const int questionMs = std::atoi(argv[5]);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Molvex_Download.exe"));
    applyLook(app);
    BoxAnswerer answerer(questionMs);
    // Installed before the window is built, so boxes shown during its construction are answered
    // too.
    app.installEventFilter(&answerer);

    // Run as the window's own main does: the port folder comes from the environment.
    MainWindow window(MachinePaths::fromEnvironment());
    window.show();
    // Each row added to the list becomes one output line. PhaseReader matches these texts on the
    // parent's side.
    auto *activity = child<QListWidget>(window, "Terminal");
    QObject::connect(activity->model(), &QAbstractItemModel::rowsInserted, &window,
                     [activity](const QModelIndex &, int first, int last) {
                         for (int row = first; row <= last; ++row)
                             say(activity->item(row)->text());
                     });

    // The controls as a person sets them, before the idle phase.
    auto *com = child<QComboBox>(window, "ComBx");
    // findText gives -1 for a missing entry, which leaves the box with no current item.
    com->setCurrentIndex(com->findText(QStringLiteral("1")));
    auto *types = child<QComboBox>(window, "UnitTypeBox");
    types->setCurrentIndex(types->findText(QStringLiteral("FerroOne Pro")));
    auto *versions = child<QComboBox>(window, "FilBox");
    versions->setCurrentIndex(versions->findText(QStringLiteral("0310")));
    auto *baud = child<QComboBox>(window, "BaudBox");
    baud->setCurrentIndex(baud->findText(kBaud));
    // These match what the cli gets: --set 1-3, or --sys 1.
    if (scenario == QLatin1String("set")) {
        child<QRadioButton>(window, "Rs485ManySys")->click();
        child<QLineEdit>(window, "SysnrSetEdit")->setText(QStringLiteral("1-3"));
    } else {
        child<QRadioButton>(window, "Rs485Sys")->click();
        child<QSpinBox>(window, "SysNum1")->setValue(1);
    }
    auto *start = child<QPushButton>(window, "LastBtn");

    // Half a second for the repaints at the run's end, then the idle phase after it.
    QObject::connect(&window.core().downloader(), &Downloader::runEnded, &app, [&] {
        say(QStringLiteral("#run-ended"));
        QTimer::singleShot(500, &app, [&] {
            say(QStringLiteral("#idle-after"));
            QTimer::singleShot(idleAfterMs, &app, [&] {
                say(QStringLiteral("#idle-end"));
                window.close();
                QCoreApplication::quit();
            });
        });
    });
    // A second to settle after the start, then the idle phase, then the click.
    QTimer::singleShot(1000, &app, [&] {
        say(QStringLiteral("#idle"));
        QTimer::singleShot(idleMs, &app, [&] {
            say(QStringLiteral("#click"));
            start->click();
        });
    });
    return app.exec();
}

// ---------------------------------------------------------------- /proc

struct Sample {
    qint64 ms = 0;                  // on the bench's clock
    std::map<int, qint64> switches; // thread id -> voluntary + involuntary context switches
    qint64 cpuTicks = 0;            // utime + stime of the process
    qint64 mainSleeps = 0;          // voluntary switches of the main thread: its event loop's waits
    // Set only when at least one thread's status was read. A pid of 0 or a process that is gone
    // leaves it false, and figuresOf skips such samples.
    bool valid = false;
};

// Reads until EOF in 4 KiB chunks. Files under /proc often report size 0, so the size cannot be
// used. A read error ends the loop with what was read so far. Returns false when the file cannot
// be opened or nothing came.
bool readFile(const QByteArray &path, QByteArray &out)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        out.append(buffer, n);
    }
    ::close(fd);
    return !out.isEmpty();
}

// The keys carry a leading newline, so "\nvoluntary_ctxt_switches:" does not match inside
// "nonvoluntary_ctxt_switches:". For example, "\nvoluntary_ctxt_switches:\t42\n" gives 42. A
// missing key gives 0.
qint64 statusField(const QByteArray &status, const char *key)
{
    const qsizetype at = status.indexOf(key);
    if (at < 0)
        return 0;
    const qsizetype from = at + qsizetype(qstrlen(key));
    return status.mid(from, status.indexOf('\n', from) - from).trimmed().toLongLong();
}

// Before the child has started, pid is 0 and the sample is returned with only ms set.
Sample readSample(qint64 pid, qint64 ms)
{
    Sample sample;
    sample.ms = ms;
    if (pid <= 0)
        return sample;
    const QByteArray base = "/proc/" + QByteArray::number(pid);
    QByteArray text;
    if (!readFile(base + "/stat", text))
        return sample;
    // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // Index 12 must exist.
    if (fields.size() < 13)
        return sample;
    sample.cpuTicks = fields[11].toLongLong() + fields[12].toLongLong();
    // One entry per thread. The sum of their switches stands for the whole process.
    DIR *dir = ::opendir((base + "/task").constData());
    if (!dir)
        return sample;
    while (dirent *entry = ::readdir(dir)) {
        // Skips "." and "..".
        if (entry->d_name[0] == '.')
            continue;
        // A thread that ended between readdir and open is left out.
        if (!readFile(base + "/task/" + entry->d_name + "/status", text))
            continue;
        const qint64 voluntary = statusField(text, "\nvoluntary_ctxt_switches:");
        const int tid = std::atoi(entry->d_name);
        sample.switches[tid] = voluntary + statusField(text, "\nnonvoluntary_ctxt_switches:");
        // The main thread's id equals the process id.
        if (tid == pid)
            sample.mainSleeps = voluntary;
    }
    ::closedir(dir);
    sample.valid = !sample.switches.empty();
    return sample;
}

// Per thread, so a thread that ends takes only its last few switches with it.
qint64 switchesBetween(const Sample &a, const Sample &b)
{
    // Goes over the threads of the later sample only. A thread new in b counts in full, and one
    // gone by b adds nothing. A count that fell, as with a reused id, counts as 0. Example: a
    // {100:50, 101:7}, b {100:58, 102:3} gives 8 + 3 = 11.
    qint64 sum = 0;
    for (const auto &[tid, count] : b.switches) {
        const auto before = a.switches.find(tid);
        sum += std::max<qint64>(0, count - (before == a.switches.end() ? 0 : before->second));
    }
    return sum;
}

// ---------------------------------------------------------------- phases

struct Mark {
    // Lines that arrive in one read share one sample.
    QString text;
    Sample sample;
};

// Set by phase name in framesOf. Only None phases are checked against kWakeUpLimit.
enum class Frames { None, Few, Many };

// Sums over every segment with the same name. In a set, for example, the three units' transfers
// add up in one row.
struct PhaseFigures {
    QString name;
    Frames frames = Frames::Many;
    qint64 lengthMs = 0;
    qint64 switches = 0;
    qint64 cpuTicks = 0;
    qint64 mainSleeps = 0;
    qint64 tailMs = 0; // the phase without its first second (phases of 2 s and more)
    qint64 tailSwitches = 0;
    // -1 while no stretch of a second fitted in any segment. It is printed as "-".
    double peakPerSecond = -1;
};

// Every other name, such as idle, boot wait or question open, is None.
Frames framesOf(const QString &phase)
{
    if (phase == QLatin1String("transfer") || phase == QLatin1String("exchanges"))
        return Frames::Many;
    if (phase == QLatin1String("sweep") || phase == QLatin1String("check sums"))
        return Frames::Few;
    return Frames::None;
}

// The phase a log line begins, or an empty string when it begins none.
class PhaseReader {
public:
    // m_current changes only when a phase begins. It matters only for "Version no is:", which
    // begins check sums inside a boot wait and nothing elsewhere. In the window, #click and each
    // "Start download sysnr" line both begin exchanges, and the segments merge by name later.
    QString phaseAt(const QString &line)
    {
        QString next;
        if (line == QLatin1String("#started"))
            next = QStringLiteral("start-up");
        else if (line == QLatin1String("#idle"))
            next = QStringLiteral("idle");
        else if (line == QLatin1String("#click") || line.startsWith(QLatin1String("Start download sysnr")))
            next = QStringLiteral("exchanges");
        else if (line == QLatin1String("Downloading file to unit"))
            next = QStringLiteral("transfer");
        else if (line == QLatin1String("Wait for unit to boot up"))
            next = QStringLiteral("boot wait");
        else if (line.startsWith(QLatin1String("Version no is:")) && m_current == QLatin1String("boot wait"))
            next = QStringLiteral("check sums");
        else if (line.startsWith(QLatin1String("Get Vernr for Unitnr")))
            next = QStringLiteral("sweep");
        else if (line == QLatin1String("File transfered OK") || line == QLatin1String("File transfer failed") ||
                 line == QLatin1String("File transfer finished") || line == QLatin1String("#question-answered") ||
                 line == QLatin1String("#run-ended"))
            next = QStringLiteral("end of run");
        else if (line == QLatin1String("#question-open"))
            next = QStringLiteral("question open");
        else if (line == QLatin1String("#idle-after"))
            next = QStringLiteral("idle after the run");
        else if (line == QLatin1String("#idle-end"))
            next = QStringLiteral("(end)");
        if (!next.isEmpty())
            m_current = next;
        return next;
    }

private:
    QString m_current;
};

struct Segment {
    QString phase;
    // Indexes into the marks. The phase runs from mark `from` to mark `to`.
    size_t from;
    size_t to;
};

// Each line that begins a phase closes the one before. Example: #started(0), #idle(1), a plain
// line(2), #click(3) gives start-up 0..1 and idle 1..3, and exchanges 3..3 is dropped as the last.
std::vector<Segment> segmentsOf(const std::vector<Mark> &marks)
{
    std::vector<Segment> segments;
    PhaseReader reader;
    for (size_t i = 0; i < marks.size(); ++i) {
        const QString phase = reader.phaseAt(marks[i].text);
        if (phase.isEmpty())
            continue;
        if (!segments.empty())
            segments.back().to = i;
        segments.push_back({phase, i, i});
    }
    // The last one has no end.
    if (!segments.empty())
        segments.pop_back();
    // In a set, a boot wait that the next unit ends is the unit's hand-over.
    for (size_t k = 0; k + 1 < segments.size(); ++k) {
        // Only a boot wait followed by check sums keeps its name. Runs after the pop, so a final
        // boot wait is never renamed.
        if (segments[k].phase == QLatin1String("boot wait") &&
            (segments[k + 1].phase == QLatin1String("exchanges") || segments[k + 1].phase == QLatin1String("boot wait")))
            segments[k].phase = QStringLiteral("boot hand-over");
    }
    return segments;
}

// The highest rate over any stretch of at least a second between two samples.
double peakPerSecond(const std::vector<Sample> &samples, qint64 fromMs, qint64 toMs)
{
    // Samples must be sorted by ms. j only moves forward, because the start times rise. For a
    // valid start at or after fromMs, j goes to the first sample at least 1000 ms later. The scan
    // stops at the first stretch that ends past toMs. Example: a 1020 ms gap with 40 switches
    // gives 40 * 1000 / 1020, about 39.2. A phase under a second gives -1.
    double peak = -1;
    size_t j = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i].ms < fromMs || !samples[i].valid)
            continue;
        j = std::max(j, i + 1);
        while (j < samples.size() && samples[j].ms - samples[i].ms < 1000)
            ++j;
        if (j >= samples.size() || samples[j].ms > toMs)
            break;
        if (samples[j].valid)
            peak = std::max(peak, switchesBetween(samples[i], samples[j]) * 1000.0 / double(samples[j].ms - samples[i].ms));
    }
    return peak;
}

std::vector<PhaseFigures> figuresOf(const std::vector<Mark> &marks, std::vector<Sample> samples)
{
    // The samples are taken by value, so the marks' samples can join the timer's samples in one
    // time-ordered list.
    for (const Mark &mark : marks)
        samples.push_back(mark.sample);
    std::sort(samples.begin(), samples.end(), [](const Sample &a, const Sample &b) { return a.ms < b.ms; });

    std::vector<PhaseFigures> figures;
    for (const Segment &segment : segmentsOf(marks)) {
        const Sample &a = marks[segment.from].sample;
        const Sample &b = marks[segment.to].sample;
        // A segment without valid samples at both ends is dropped whole, as for lines read after
        // the child had ended.
        if (!a.valid || !b.valid)
            continue;
        // A linear search by name keeps the phases in the order first seen, which is the printed
        // order.
        auto it = std::find_if(figures.begin(), figures.end(),
                               [&](const PhaseFigures &f) { return f.name == segment.phase; });
        if (it == figures.end()) {
            figures.push_back({segment.phase, framesOf(segment.phase)});
            it = figures.end() - 1;
        }
        it->lengthMs += b.ms - a.ms;
        it->switches += switchesBetween(a, b);
        it->cpuTicks += b.cpuTicks - a.cpuTicks;
        it->mainSleeps += b.mainSleeps - a.mainSleeps;
        it->peakPerSecond = std::max(it->peakPerSecond, peakPerSecond(samples, a.ms, b.ms));
        // The first valid sample at least a second after the start. Example: a phase from 0 to
        // 3500 ms with a sample at 1000 adds 2500 ms and the switches from that sample to the end.
        const auto tail = std::find_if(samples.begin(), samples.end(),
                                       [&](const Sample &s) { return s.valid && s.ms >= a.ms + 1000; });
        if (b.ms - a.ms >= 2000 && tail != samples.end() && tail->ms < b.ms) {
            it->tailMs += b.ms - tail->ms;
            it->tailSwitches += switchesBetween(*tail, b);
        }
    }
    return figures;
}

// ---------------------------------------------------------------- one run

struct Outcome {
    // Set only when problem stays empty. The marks are kept so a failure can print the log.
    bool ok = false;
    QString problem;
    std::vector<PhaseFigures> figures;
    std::vector<Mark> marks;
};

// Started in main. Every Sample.ms of the parent uses it.
QElapsedTimer g_benchClock;

// Output is discarded. The process gets up to 5 s to start, then up to 100 polls of 50 ms for the
// link to appear. The result is whether the link exists.
bool startSimulator(QProcess &sim, const QString &linkPath, Scenario scenario)
{
    QStringList args{QStringLiteral("--link"), linkPath};
    for (const QString &spec : unitSpecs(scenario))
        args << QStringLiteral("--unit") << spec;
    sim.setStandardOutputFile(QProcess::nullDevice());
    sim.setStandardErrorFile(QProcess::nullDevice());
    sim.start(QStringLiteral(MOLVEX_BIN_DIR "/molvex-unitsim"), args);
    if (!sim.waitForStarted(5000))
        return false;
    for (int i = 0; i < 100 && !QFileInfo::exists(linkPath); ++i)
        QThread::msleep(50);
    return QFileInfo::exists(linkPath);
}

// The pseudo-terminal that molvex-cli gets as its standard input, so it asks its
// question there. Returns the master's descriptor (-1: none) and the slave's path.
int openQuestionTerminal(QString &slavePath)
{
    // O_NOCTTY keeps the pseudo-terminal from becoming the bench's controlling terminal. The
    // caller owns the master and closes it after the run.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        return -1;
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        ::close(master);
        return -1;
    }
    slavePath = QString::fromLocal8Bit(::ptsname(master));
    return master;
}

// Counts are exact. For example, a set with a fourth "Stored check sum" line does not pass either.
bool endedAsExpected(Scenario scenario, const std::vector<Mark> &marks)
{
    auto count = [&](const QString &prefix) {
        return std::count_if(marks.begin(), marks.end(), [&](const Mark &m) { return m.text.startsWith(prefix); });
    };
    switch (scenario) {
    case Scenario::Single:
        return count(QStringLiteral("File transfered OK")) == 1;
    case Scenario::Set:
        return count(QStringLiteral("Stored check sum")) == 3 && count(QStringLiteral("File transfer finished")) == 1;
    case Scenario::Question:
        return count(QStringLiteral("#question-answered")) == 1 && count(QStringLiteral("Downloading stopped")) == 1;
    }
    return false;
}

Outcome runOnce(Front front, Scenario scenario, const QString &firmwarePath)
{
    Outcome outcome;
    // dir is the child's working folder and holds the firmware copy and the COM1 link. runtime
    // becomes XDG_RUNTIME_DIR for the window child, with owner-only permissions as Qt expects of
    // it.
    QTemporaryDir dir;
    QTemporaryDir runtime;
    if (!dir.isValid() || !runtime.isValid() || !QFile::copy(firmwarePath, dir.filePath(kFirmware))) {
        outcome.problem = QStringLiteral("no scratch directory or no firmware file");
        return outcome;
    }
    QDir(dir.path()).mkpath(QStringLiteral("log"));
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The cli gets this path with --port. The window child gets its folder through MOLVEX_PORT_DIR
    // and picks "1" in ComBx.
    const QString linkPath = dir.filePath(QStringLiteral("COM1"));
    QProcess sim;
    if (!startSimulator(sim, linkPath, scenario)) {
        outcome.problem = QStringLiteral("cannot start molvex-unitsim from " MOLVEX_BIN_DIR);
        return outcome;
    }

    const Pauses pauses = pausesFor(scenario);
    QProcess program;
    program.setWorkingDirectory(dir.path());
    QString slavePath;
    int master = -1;
    QString programPath;
    QStringList args;
    if (front == Front::Cli) {
        programPath = QStringLiteral(MOLVEX_BIN_DIR "/molvex-cli");
        args << QStringLiteral("download") << QStringLiteral("--port") << linkPath << QStringLiteral("--baud") << kBaud
             << QStringLiteral("--type") << QStringLiteral("U4") << QStringLiteral("--version") << QStringLiteral("0310");
        if (scenario == Scenario::Set)
            args << QStringLiteral("--set") << QStringLiteral("1-3");
        else
            args << QStringLiteral("--sys") << QStringLiteral("1");
        // Only the cli question run reads standard input from a pseudo-terminal. The answer is
        // written to its master.
        if (scenario == Scenario::Question) {
            master = openQuestionTerminal(slavePath);
            if (master < 0) {
                outcome.problem = QStringLiteral("no pseudo-terminal for the question");
                return outcome;
            }
            program.setStandardInputFile(slavePath);
        }
    } else {
        // The window front runs this same program with --window-child, passing the pauses as
        // decimal text.
        programPath = QCoreApplication::applicationFilePath();
        args << QStringLiteral("--window-child") << scenarioName(scenario) << QString::number(pauses.idleMs)
             << QString::number(pauses.idleAfterMs) << QString::number(pauses.questionMs);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform needs no display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MOLVEX_PORT_DIR"), dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        program.setProcessEnvironment(env);
    }

    // Marks go straight into the outcome, so they outlive this function.
    std::vector<Mark> &marks = outcome.marks;
    std::vector<Sample> samples;
    qint64 pid = 0;
    // Samples at once, so the mark's figures belong to the moment it was made.
    auto mark = [&](const QString &text) { marks.push_back({text, readSample(pid, g_benchClock.elapsed())}); };

    QEventLoop loop;
    QTimer sampler;
    sampler.setInterval(kSampleMs);
    // Keeps samples close to 50 ms apart.
    sampler.setTimerType(Qt::PreciseTimer);
    QObject::connect(&sampler, &QTimer::timeout, &loop,
                     [&] { samples.push_back(readSample(pid, g_benchClock.elapsed())); });
    // The pid is set before the first mark and before the sampler starts. Until then, samples are
    // invalid.
    QObject::connect(&program, &QProcess::started, &loop, [&] {
        pid = program.processId();
        mark(QStringLiteral("#started"));
        sampler.start();
    });
    // One sample covers all lines of a read. The window child's own milliseconds before the tab
    // are dropped, and the parent's clock is used instead.
    auto readLines = [&] {
        const Sample sample = readSample(pid, g_benchClock.elapsed());
        while (program.canReadLine()) {
            QString line = QString::fromLocal8Bit(program.readLine()).trimmed();
            if (front == Front::Window)
                line = line.section(QLatin1Char('\t'), 1);
            marks.push_back({line, sample});
        }
    };
    QObject::connect(&program, &QProcess::readyReadStandardOutput, &loop, readLines);
    QByteArray errors;
    bool asked = false;
    // Standard error builds up for the failure message. The phrase is searched in the whole text,
    // so it is found even when it arrives split over two reads. It answers only once, and only
    // when a master exists.
    QObject::connect(&program, &QProcess::readyReadStandardError, &loop, [&] {
        errors += program.readAllStandardError();
        if (master < 0 || asked || !errors.contains(kQuestionText.toLatin1()))
            return;
        asked = true;
        mark(QStringLiteral("#question-open"));
        QTimer::singleShot(pauses.questionMs, &loop, [&] {
            mark(QStringLiteral("#question-answered"));
            const char answer[] = "n\n";
            // "n\n" on the master reaches the cli's standard input.
            if (::write(master, answer, 2) != 2)
                std::fprintf(stderr, "bench_wakeups: cannot answer the question\n");
        });
    });
    QObject::connect(&program, &QProcess::finished, &loop, &QEventLoop::quit);
    // Sets the problem before quitting, so the run counts as failed.
    QTimer::singleShot(kRunLimitMs, &loop, [&] {
        outcome.problem = QStringLiteral("no end within %1 s").arg(kRunLimitMs / 1000);
        program.kill();
        loop.quit();
    });

    program.start(programPath, args);
    if (program.waitForStarted(10000))
        loop.exec();
    else
        outcome.problem = QStringLiteral("cannot start ") + programPath;
    sampler.stop();
    program.waitForFinished(5000);
    readLines(); // what came with the end (its figures are lost with the process)
    // The simulator is stopped only after the child has finished.
    sim.terminate();
    sim.waitForFinished(5000);
    if (master >= 0)
        ::close(master);

    outcome.figures = figuresOf(marks, samples);
    if (outcome.problem.isEmpty() && !endedAsExpected(scenario, marks))
        outcome.problem = QStringLiteral("the run did not end as expected");
    outcome.ok = outcome.problem.isEmpty();
    // Standard error is shown only for a failed run.
    if (!outcome.ok && !errors.isEmpty())
        outcome.problem += QStringLiteral("\n    standard error: ") + QString::fromLocal8Bit(errors).simplified();
    return outcome;
}

const char *framesText(Frames frames)
{
    switch (frames) {
    case Frames::None:
        return "no";
    case Frames::Few:
        return "few";
    case Frames::Many:
        return "yes";
    }
    return "";
}

// The phases worth a row: the start-up and the run's last lines are left out.
bool shown(const PhaseFigures &f)
{
    return f.name != QLatin1String("start-up") && f.name != QLatin1String("end of run");
}

} // namespace

// The window child builds its own QApplication, so this test must come before the QCoreApplication
// below.
int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], "--window-child") == 0)
        return runWindowChild(argc, argv);

    QCoreApplication app(argc, argv);
    g_benchClock.start();

    std::vector<Front> fronts;
    std::vector<Scenario> scenarios;
    // A repeated word adds a repeat, so "cli cli" runs the cli twice.
    for (const QString &arg : QCoreApplication::arguments().mid(1)) {
        if (arg == QLatin1String("cli"))
            fronts.push_back(Front::Cli);
        else if (arg == QLatin1String("window"))
            fronts.push_back(Front::Window);
        else if (arg == QLatin1String("single"))
            scenarios.push_back(Scenario::Single);
        else if (arg == QLatin1String("set"))
            scenarios.push_back(Scenario::Set);
        else if (arg == QLatin1String("question"))
            scenarios.push_back(Scenario::Question);
        else {
            std::fprintf(stderr, "usage: bench_wakeups [cli] [window] [single] [set] [question]\n");
            return 2;
        }
    }
    // An empty list means all of that kind.
    if (fronts.empty())
        fronts = {Front::Cli, Front::Window};
    if (scenarios.empty())
        scenarios = {Scenario::Single, Scenario::Set, Scenario::Question};

    // MOLVEX_SAMPLES_DIR and MOLVEX_BIN_DIR are string literals joined at compile time.
    const QString firmwarePath = QStringLiteral(MOLVEX_SAMPLES_DIR "/") + kFirmware;
    std::printf("bench_wakeups: %s to molvex-unitsim on a pseudo-terminal at %s baud; wake-ups are the\n"
                "child's context switches (voluntary + involuntary, all threads), CPU is utime + stime\n",
                qPrintable(kFirmware), qPrintable(kBaud));
    std::fflush(stdout);

    QStringList over;
    int failures = 0;
    // Scenarios outside and fronts inside: cli single, window single, cli set, and so on.
    for (Scenario scenario : scenarios) {
        for (Front front : fronts) {
            const QString frontName = front == Front::Cli ? QStringLiteral("cli") : QStringLiteral("window");
            const Outcome outcome = runOnce(front, scenario, firmwarePath);
            std::printf("\n%s %s: %s\n", qPrintable(frontName), qPrintable(scenarioName(scenario)),
                        qPrintable(scenarioTitle(scenario)));
            // A failed run still prints its table after the log.
            if (!outcome.ok) {
                ++failures;
                std::printf("  FAILED: %s\n  log:\n", qPrintable(outcome.problem));
                for (const Mark &m : outcome.marks)
                    std::printf("    %s\n", qPrintable(m.text));
            }
            std::printf("  %-20s %9s %11s %10s %7s %10s %7s  %s\n", "phase", "length s", "wake-ups/s", "after 1 s",
                        "peak/s", "main vol/s", "CPU %", "frames");
            for (const PhaseFigures &f : outcome.figures) {
                if (!shown(f))
                    continue;
                const double seconds = f.lengthMs / 1000.0;
                // Example: 90 switches over 4.5 s give 20.0 a second.
                const double rate = seconds > 0 ? f.switches / seconds : 0;
                // Ticks divided by ticks a second give CPU seconds. Example: 9 ticks at 100 a
                // second over 4.5 s give 2.00 %.
                const double cpu = seconds > 0 ? 100.0 * f.cpuTicks / double(sysconf(_SC_CLK_TCK)) / seconds : 0;
                char peak[16] = "-";
                if (f.peakPerSecond >= 0)
                    std::snprintf(peak, sizeof peak, "%.0f", f.peakPerSecond);
                char tail[16] = "-";
                if (f.tailMs > 0)
                    std::snprintf(tail, sizeof tail, "%.1f", f.tailSwitches * 1000.0 / double(f.tailMs));
                std::printf("  %-20s %9.2f %11.1f %10s %7s %10.1f %7.2f  %s\n", qPrintable(f.name), seconds, rate, tail,
                            peak, seconds > 0 ? f.mainSleeps / seconds : 0, cpu, framesText(f.frames));
                // Phases with few or many frames are never listed here.
                if (f.frames == Frames::None && rate > kWakeUpLimit)
                    over << QStringLiteral("%1 %2 %3 (%4/s)")
                                .arg(frontName, scenarioName(scenario), f.name)
                                .arg(rate, 0, 'f', 1);
            }
            std::fflush(stdout);
        }
    }
    std::printf("\nphases without frames above %.0f wake-ups/s: %s\n", kWakeUpLimit,
                over.isEmpty() ? "none" : qPrintable(over.join(QStringLiteral(", "))));
    // The exit status depends only on failed runs, not on kWakeUpLimit.
    return failures == 0 ? 0 : 1;
}
