#include "unittypes.h"

namespace molvex {

QStringList firmwareFileNames(const QString &code, const QDir &dir)
{
    // Files only (symbolic links to files included), no hidden, device, pipe or socket entries.
    const QStringList all = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    QStringList found;
    for (const QString &name : all) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        if (name.size() < code.size() + 4)
            continue;
        if (name.startsWith(code, Qt::CaseInsensitive) && name.endsWith(QLatin1String(".hex"), Qt::CaseInsensitive))
            found << name;
    }
    return found;
}

QString versionTextOf(const QString &fileName)
{
    if (fileName.size() < 6)
        return QString();
    return fileName.mid(2, fileName.size() - 6);
}

} // namespace molvex
