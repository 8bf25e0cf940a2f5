/*
 * Writes the download log file under a name that is still free, and formats elapsed times for the
 * labels. writeDownloadLog asks downloadLogFileName for a name, which builds the stem from stemFor
 * and tries suffixes from nameWithSuffix. It then opens the file so that an existing file is never
 * replaced. A clash found at open time sends it back for a new name.
 */
#include "downloadlog.h"

#include <QFile>

namespace molvex {

namespace {

constexpr int kMaxSuffix = 9999;

QString nameWithSuffix(const QString &stem, int n)
{
    // n of 1 gives the bare name "…_12_05.txt", then "…_12_05_2.txt", "…_12_05_3.txt".
    return n <= 1 ? stem + QStringLiteral(".txt") : stem + QStringLiteral("_%1.txt").arg(n);
}

QString stemFor(const QDateTime &when, const QString &tag)
{
    const QString stem = QStringLiteral("log/File_Download") + when.toString(QStringLiteral("yyyyMM_HH_mm"));
    return tag.isEmpty() ? stem : stem + QLatin1Char('_') + tag;
}

} // namespace

QString downloadLogFileName(const QDateTime &when, const QDir &base, const QString &tag)
{
    const QString stem = stemFor(when, tag);
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const QString name = nameWithSuffix(stem, n);
        // exists() does not report a dangling link, so isSymLink() is asked as well; either one
        // makes the name taken.
        if (!QFileInfo::exists(base.filePath(name)) && !QFileInfo(base.filePath(name)).isSymLink())
            return name;
    }
    // With all 9999 names taken, this name is returned unchecked; the NewOnly open in
    // writeDownloadLog then fails on it if it exists.
    return nameWithSuffix(stem, kMaxSuffix + 1);
}

QString writeDownloadLog(const QStringList &lines, const QDateTime &when, const QDir &base, QString *attempted,
                         QString *reason, const QString &tag)
{
    QByteArray content;
    for (const QString &line : lines) {
        content += line.toLatin1();
        content += "\r\n";
    }
    auto fail = [&](const QString &why) {
        if (reason)
            *reason = why;
        return QString();
    };
    base.mkpath(QStringLiteral("log"));
    QString name = downloadLogFileName(when, base, tag);
    // Each pass that finds its name taken picks again, so writers racing for the same minute cost
    // at most 100 passes.
    for (int tries = 0; tries < 100; ++tries) {
        if (attempted)
            *attempted = name;
        QFile file(base.filePath(name));
        // NewOnly: a file that appeared since the name was chosen is never replaced.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            const bool written = file.write(content) == content.size();
            const bool flushed = file.flush();
            const QString why = file.errorString();
            file.close();
            if (written && flushed && file.error() == QFileDevice::NoError)
                return name;
            // A partly written file is removed, so no short log is left under the name.
            file.remove();
            return fail(why);
        }
        if (!QFileInfo::exists(base.filePath(name)))
            return fail(file.errorString()); // not a name clash: the folder cannot take the file
        name = downloadLogFileName(when, base, tag);
    }
    return fail(QStringLiteral("every name for this minute is taken"));
}

QString elapsedText(qint64 ms)
{
    // Whole seconds, halves rounded up. Spans of 1000 s and more are written the same way
    // ("1234sek"), not in exponent form.
    const qint64 seconds = ms < 0 ? -((-ms + 500) / 1000) : (ms + 500) / 1000;
    return QString::number(seconds) + QStringLiteral("sek");
}

} // namespace molvex
