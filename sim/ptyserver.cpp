/*
 * Serves simulated units to a program over a pseudo-terminal. start() opens the master, sets the
 * slave raw at 9600 and links the configured paths to it; run() then loops in ppoll. readLine()
 * takes what the program wrote, stamps it with the line speed read back from the master and the
 * time its last byte would arrive, and hands it to every unit; their emissions are paced into
 * m_out by due time. writeDue() writes each due piece, garbling pieces sent at another speed than
 * the line's, and with a latency set gathers them in m_held the way a USB adapter would. While no
 * program holds the slave, run() waits on a timer instead, woken early by inotify where it works.
 */
#include "ptyserver.h"

#include "link/frames.h"

#include <QFile>
#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace molvex::sim {

namespace {
// While nobody has the slave open, look again this often; an open of the slave wakes
// the wait at once where the system reports it (inotify), so that look is only a fallback.
constexpr qint64 kHangupRetryUs = 50'000;
// Longer than kHangupRetryUs because the inotify open event ends the wait early anyway.
constexpr qint64 kHangupWatchedRetryUs = 250'000;

// Reads errno when called, so it must come straight after the failing call.
QString errnoText(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno)));
}
} // namespace

// Speeds not listed here give 0.
int baudOfSpeed(unsigned speed)
{
    switch (speed) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
    }
}

PtyServer::PtyServer(PtyOptions options) : m_options(std::move(options))
{
    // Each unit gets its own model and its own transmitter, free from time 0.
    for (const UnitConfig &config : m_options.units)
        m_units.push_back({std::make_unique<UnitModel>(config), 0});
}

PtyServer::~PtyServer()
{
    // Only links that still point at this slave are removed.
    removeLinks();
    if (m_master >= 0)
        ::close(m_master);
    if (m_watch >= 0)
        ::close(m_watch);
}

qint64 PtyServer::nowUs() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are truncated: 3 s and 999 ns give 3,000,000 us.
    return qint64(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

bool PtyServer::start(QString *error)
{
    // Taken first, so trace times and the adapter's timer grid count from the start.
    m_startUs = nowUs();
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        *error = errnoText("cannot make a pseudo-terminal");
        return false;
    }
    // Non-blocking, so readLine() can drain the master until EAGAIN and writeMaster() gives up
    // when the pty is full instead of stalling the loop.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    const char *name = ptsname(m_master);
    if (!name) {
        *error = errnoText("ptsname");
        return false;
    }
    m_slavePath = QString::fromLocal8Bit(name);
    m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // Without inotify the server still works: m_watch stays -1 and run() falls back to the shorter
    // retry.
    if (m_watch >= 0 && inotify_add_watch(m_watch, name, IN_OPEN) < 0) {
        ::close(m_watch);
        m_watch = -1;
    }

    // The slave's settings, set through the master: raw 8N1 at 9600 until the program
    // under test sets its own.
    termios tio{};
    // If the settings cannot be read they are left as they are, with no error.
    if (tcgetattr(m_master, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        cfsetispeed(&tio, B9600);
        cfsetospeed(&tio, B9600);
        tcsetattr(m_master, TCSANOW, &tio);
    }

    // linkPath comes first; on a failure the links made so far stay in m_madeLinks and are removed
    // by the destructor.
    for (const QString &path : QStringList{m_options.linkPath} + m_options.extraLinks) {
        if (!makeLink(path, name, error))
            return false;
    }
    return true;
}

// Makes path a link to the slave; only a link left behind by an earlier simulator (to a
// pseudo-terminal, or to nothing) is replaced: a link to a real port is somebody's setting.
bool PtyServer::makeLink(const QString &path, const char *name, QString *error)
{
    const QByteArray link = QFile::encodeName(path);
    struct stat st {};
    // lstat looks at the path itself, not at what a link points to.
    if (lstat(link.constData(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            *error = QStringLiteral("%1 exists and is not a link; not replacing it").arg(path);
            return false;
        }
        struct stat target {};
        char to[4096];
        // readlink does not terminate the text, so n is its length; one byte is kept spare.
        const ssize_t n = readlink(link.constData(), to, sizeof to - 1);
        const bool toPty = n > 0 && QByteArray(to, int(n)).startsWith("/dev/pts/");
        // stat follows the link, so it fails for a link to nothing: a dangling link or one into
        // /dev/pts/ is replaced, a link to anything else that exists is refused.
        if (stat(link.constData(), &target) == 0 && !toPty) {
            *error = QStringLiteral("%1 is a link to %2; not replacing it")
                         .arg(path, QFile::decodeName(QByteArray(to, int(std::max<ssize_t>(n, 0)))));
            return false;
        }
        if (unlink(link.constData()) != 0) {
            *error = errnoText("cannot remove the old link");
            return false;
        }
    }
    if (symlink(name, link.constData()) != 0) {
        *error = errnoText(qPrintable(QStringLiteral("cannot make the link %1").arg(path)));
        return false;
    }
    // Recorded so that removeLinks() touches only links this server made.
    m_madeLinks << path;
    return true;
}

void PtyServer::removeLinks()
{
    // m_madeLinks is emptied first, so a second call (after a unit vanished, then in the
    // destructor) does nothing.
    for (const QString &path : std::exchange(m_madeLinks, {})) {
        const QByteArray link = QFile::encodeName(path);
        char target[4096];
        const ssize_t n = readlink(link.constData(), target, sizeof target - 1);
        // A link someone has pointed elsewhere since is left alone.
        if (n > 0 && QByteArray(target, int(n)) == QFile::encodeName(m_slavePath))
            unlink(link.constData());
    }
}

int PtyServer::lineBaud() const
{
    termios tio{};
    if (tcgetattr(m_master, &tio) != 0)
        return 0;
    // The output speed the program set on the slave, read through the master; 0 when it cannot be
    // read or is not listed.
    return baudOfSpeed(cfgetospeed(&tio));
}

void PtyServer::trace(const char *direction, const QByteArray &bytes, int baud) const
{
    if (!m_options.verbose)
        return;
    const qint64 us = nowUs() - m_startUs;
    // us 12345 prints as "12.345", milliseconds with three decimals.
    std::fprintf(stderr, "unitsim %lld.%03lld %s %s  @%d\n", static_cast<long long>(us / 1000),
                 static_cast<long long>(us % 1000), direction, qPrintable(describeBytes(bytes)), baud);
    std::fflush(stderr);
}

void PtyServer::readLine()
{
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            const QByteArray bytes(buf, int(n));
            const int baud = lineBaud();
            trace(">>", bytes, baud);
            // Written at once into the pty; on a line the bytes take their wire time.
            const qint64 now = nowUs();
            // Bytes read while earlier ones are still on the wire queue behind them.
            const qint64 start = std::max(now, m_rxFreeUs);
            const qint64 last = start + wireTimeUs(n, baud);
            m_rxFreeUs = last;
            for (auto &member : m_units) {
                // Units hear the bytes at the time their last byte would have arrived.
                for (const Emission &e : member.model->hear(bytes, baud, last))
                    queue(member, e);
                // run() stops at its next turn, after every unit has heard these bytes.
                if (member.model->vanished())
                    m_vanished = true;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EIO (or end of file): no program has the slave open.
        m_hangup = true;
        return;
    }
}

void PtyServer::queue(Member &member, const Emission &emission)
{
    // Pieces go into m_out by due time; equal times keep the order they were queued in.
    for (PacedPiece &piece : paceEmission(emission, member.txFreeUs, m_options.chunkSize))
        m_out.emplace(piece.dueUs, Piece{std::move(piece.bytes), piece.baud});
}

void PtyServer::writeDue(qint64 now)
{
    while (!m_out.empty() && m_out.begin()->first <= now) {
        Piece piece = std::move(m_out.begin()->second);
        m_out.erase(m_out.begin());
        pollfd pfd{m_master, POLLOUT, 0};
        // POLLHUP means no program has the slave open; the piece is dropped and run() switches to
        // its hang-up wait.
        if (poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLHUP)) {
            m_hangup = true; // nobody listens: the bytes fly into the void
            continue;
        }
        const int baud = lineBaud();
        // Example: a unit answering at 19200 while the line is at 9600 arrives with every byte's
        // top bit set.
        if (piece.baud != baud) {
            for (char &c : piece.bytes)
                c = char(quint8(c) | 0x80); // heard at another speed: garbage
        }
        trace("<<", piece.bytes, piece.baud);
        if (m_options.latencyMs <= 0) {
            writeMaster(piece.bytes);
            continue;
        }
        // The adapter: a full packet goes at once, the rest waits for its timer.
        m_held += piece.bytes;
        // 130 held bytes leave as two 62-byte packets; 6 wait for the timer.
        while (m_held.size() >= kAdapterPacketBytes) {
            writeMaster(m_held.left(kAdapterPacketBytes));
            m_held.remove(0, kAdapterPacketBytes);
        }
        // A running timer is not restarted by later bytes, so the first held byte fixes when they
        // all go.
        if (m_held.isEmpty())
            m_flushUs = -1;
        else if (m_flushUs < 0)
            m_flushUs = nextTimerUs(now);
    }
    // Also hands over held bytes when the timer is due and nothing new came.
    flushHeld(now);
}

// The adapter's timer runs out every latencyMs from the start, whatever the line does.
qint64 PtyServer::nextTimerUs(qint64 now) const
{
    const qint64 tick = qint64(m_options.latencyMs) * 1000;
    // latencyMs 16 and now 40,000 us after the start: tick 16,000, 40,000 / 16,000 = 2, so the
    // next tick is at 48,000.
    return m_startUs + ((now - m_startUs) / tick + 1) * tick;
}

void PtyServer::flushHeld(qint64 now)
{
    // Nothing happens while no timer runs or it has not run out.
    if (m_flushUs < 0 || now < m_flushUs)
        return;
    writeMaster(m_held);
    m_held.clear();
    m_flushUs = -1;
}

void PtyServer::writeMaster(const QByteArray &bytes)
{
    const char *p = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // A partial write goes on with the rest; a full non-blocking pty returns EAGAIN and ends
        // the loop.
        const ssize_t w = ::write(m_master, p, size_t(left));
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break; // full or gone: the rest is lost, as on a line nobody reads
        p += w;
        left -= w;
    }
}

int PtyServer::run(const volatile std::sig_atomic_t *stop, const sigset_t *waitMask)
{
    while (!*stop) {
        // Due pieces go first, so the wait below is measured from what is still queued.
        writeDue(nowUs());
        if (m_vanished)
            break;
        // -1: nothing is queued, so the wait has no time limit.
        qint64 waitUs = -1;
        if (!m_out.empty())
            waitUs = std::max<qint64>(0, m_out.begin()->first - nowUs());
        if (m_flushUs >= 0) {
            const qint64 untilFlush = std::max<qint64>(0, m_flushUs - nowUs());
            waitUs = waitUs < 0 ? untilFlush : std::min(waitUs, untilFlush);
        }
        // Polling the master now would return POLLHUP at once and spin.
        if (m_hangup) {
            // The master reports a hang-up until a program opens the slave: wait for the
            // open (or a while), then look again.
            const qint64 retry = m_watch >= 0 ? kHangupWatchedRetryUs : kHangupRetryUs;
            waitUs = waitUs < 0 ? retry : std::min(waitUs, retry);
            const timespec ts{time_t(waitUs / 1'000'000), long(waitUs % 1'000'000) * 1000};
            pollfd watch{m_watch, POLLIN, 0};
            // With no watch, zero descriptors are polled and this is only a timed sleep; waitMask
            // lets the stop signal in only here, so *stop is read right after.
            ppoll(&watch, m_watch >= 0 ? 1 : 0, &ts, waitMask);
            char events[4096];
            // Queued open events are drained so they do not end the next wait at once.
            while (m_watch >= 0 && ::read(m_watch, events, sizeof events) > 0) {
            }
            // The next turn polls the master again; if still nobody has the slave, the hang-up is
            // seen and set again.
            m_hangup = false;
            continue;
        }
        pollfd pfd{m_master, POLLIN, 0};
        const timespec ts{time_t(waitUs / 1'000'000), long(waitUs % 1'000'000) * 1000};
        // Without a timeout the wait lasts until the program writes, hangs up or a signal arrives.
        const int r = ppoll(&pfd, 1, waitUs < 0 ? nullptr : &ts, waitMask);
        if (r < 0) {
            // A signal: the loop looks at *stop again.
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "molvex-unitsim: %s\n", qPrintable(errnoText("poll")));
            return 1;
        }
        // A timeout: the pieces now due are written at the top of the loop.
        if (r == 0)
            continue;
        if (pfd.revents & POLLIN)
            readLine();
        else if (pfd.revents & (POLLHUP | POLLERR))
            m_hangup = true;
    }
    if (m_vanished) {
        std::fprintf(stderr, "molvex-unitsim: a unit vanished: closing the line\n");
        // The links go and the master closes, so the program sees the line disappear.
        removeLinks();
        ::close(m_master);
        m_master = -1;
    }
    return 0;
}

} // namespace molvex::sim
