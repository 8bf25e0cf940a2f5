/*
 * Reads files that come from outside the program only after checking them twice: a stat on the
 * path refuses anything but a regular file before it is opened, and an fstat on the opened
 * descriptor repeats that check together with the size bound. The descriptor is then made blocking
 * and handed to a QFile that owns it, and readOutsideFile reads one byte past the bound so that a
 * file that grew after the check is still refused.
 */
#include "outsidefile.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace molvex {

namespace {

// Why a file of this kind is not read; empty for a regular file.
QString kindRefusal(mode_t mode)
{
    if (S_ISREG(mode))
        return {};
    if (S_ISDIR(mode))
        return QStringLiteral("is a directory, not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("is a device, not a regular file");
    if (S_ISFIFO(mode))
        return QStringLiteral("is a FIFO, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("is a socket, not a regular file");
    return QStringLiteral("is not a regular file");
}

QString sizeRefusal(qint64 maxBytes) { return QStringLiteral("is larger than ") + byteSizeText(maxBytes); }

// Fills *reason only when the caller asked for one and always yields false, so a failure path can
// return its result directly.
bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

} // namespace

QString byteSizeText(qint64 bytes)
{
    constexpr qint64 kKilo = 1024;
    constexpr qint64 kMega = 1024 * kKilo;
    // Only exact multiples get a unit: 65536 gives "64 kB" and 1048576 "1 MB", while 1500 stays
    // "1500 bytes".
    if (bytes >= kMega && bytes % kMega == 0)
        return QStringLiteral("%1 MB").arg(bytes / kMega);
    if (bytes >= kKilo && bytes % kKilo == 0)
        return QStringLiteral("%1 kB").arg(bytes / kKilo);
    return QStringLiteral("%1 bytes").arg(bytes);
}

bool openOutsideFile(QFile &file, const QString &path, qint64 maxBytes, QString *reason, bool *missing)
{
    if (missing)
        *missing = false;
    const QByteArray native = QFile::encodeName(path);
    // A device is not even opened: opening some has effects (a serial line's DTR).
    struct stat info {};
    // A failing stat is not reported here: the open below says why the path is unusable and sets
    // *missing for ENOENT.
    if (::stat(native.constData(), &info) == 0) {
        if (const QString refusal = kindRefusal(info.st_mode); !refusal.isEmpty())
            return fail(reason, refusal);
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (missing)
            *missing = error == ENOENT;
        return fail(reason, QString::fromLocal8Bit(std::strerror(error)));
    }
    // Until file.open takes it over, every refusal must close the descriptor itself.
    const auto refuse = [&](const QString &text) {
        ::close(fd);
        return fail(reason, text);
    };
    if (::fstat(fd, &info) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (const QString refusal = kindRefusal(info.st_mode); !refusal.isEmpty())
        return refuse(refusal);
    if (info.st_size > maxBytes)
        return refuse(sizeRefusal(maxBytes));
    const int flags = ::fcntl(fd, F_GETFL);
    // Reads block again for the QFile now that the descriptor is known to be a regular file within
    // the bound.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return refuse(QString::fromLocal8Bit(std::strerror(errno)));
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return refuse(file.errorString());
    return true;
}

std::optional<QByteArray> readOutsideFile(const QString &path, qint64 maxBytes, QString *reason, bool *missing)
{
    QFile file;
    if (!openOutsideFile(file, path, maxBytes, reason, missing))
        return std::nullopt;
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError) {
        fail(reason, file.errorString());
        return std::nullopt;
    }
    if (bytes.size() > maxBytes) {
        fail(reason, sizeRefusal(maxBytes));
        return std::nullopt;
    }
    return bytes;
}

} // namespace molvex
