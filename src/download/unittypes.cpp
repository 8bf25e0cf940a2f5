/*
 * Holds the unit types a download can target and, for the chosen type, the ".hex" firmware files
 * found in a directory, each with a version text. UnitTypeList keeps the type list, the chosen
 * type and file rows, and a summary of the chosen file, and emits changed() after each edit.
 * Choosing a type runs listFirmwareFiles, which rebuilds the file rows, picks the first row and
 * calls readChosenFile. Choosing a file calls readChosenFile directly, so the summary is
 * recomputed each time the file row changes.
 */
#include "unittypes.h"

#include "firmwarecheck.h"

#include "session/usersurface.h"

namespace molvex {

QStringList firmwareFileNames(const QString &code, const QDir &dir)
{
    // Files only (symbolic links to files included), no hidden, device, pipe or socket entries.
    const QStringList all = dir.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    QStringList found;
    for (const QString &name : all) {
        if (name.startsWith(QLatin1Char('.')))
            continue;
        // Keeps the code prefix and the ".hex" suffix from overlapping: with code "U2" a name
        // needs at least 6 characters, so "U2.hex" passes.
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
    // Drops two leading characters whatever the code's length: "U2V103.hex" (10 characters) gives
    // mid(2, 4) = "V103".
    return fileName.mid(2, fileName.size() - 6);
}

QStringList UnitTypeList::names() const
{
    QStringList out;
    for (const UnitType &type : m_types)
        out << type.name;
    return out;
}

QStringList UnitTypeList::codes() const
{
    QStringList out;
    for (const UnitType &type : m_types)
        out << type.code;
    return out;
}

void UnitTypeList::buildBuiltIns()
{
    // Replaces the whole list; the file rows and the type code keep their values.
    m_types.clear();
    for (const auto &type : kBuiltInUnitTypes)
        m_types.append({QString::fromLatin1(type.name), QString::fromLatin1(type.code)});
    m_typeIndex = -1;
    emit changed();
}

void UnitTypeList::setTypes(const QList<UnitType> &types)
{
    m_types = types;
    m_typeIndex = -1;
    emit changed();
}

void UnitTypeList::addType(const QString &code, const QString &name)
{
    // Only the code is trimmed. The chosen row stays valid because the new type goes at the end.
    m_types.append({name, code.trimmed()});
    emit changed();
}

void UnitTypeList::deleteChosenType(UserSurface &surface)
{
    const int index = m_typeIndex;
    // With no row chosen, or a row past the end, nothing is asked and nothing changes.
    if (index < 0 || index >= m_types.size())
        return;
    if (!surface.confirmYesCancel(QStringLiteral("Delete Unit type")))
        return;
    m_types.removeAt(index);
    m_typeIndex = -1;
    emit changed();
}

QString UnitTypeList::typeName() const
{
    // An index out of range yields an empty name.
    return m_typeIndex >= 0 && m_typeIndex < m_types.size() ? m_types[m_typeIndex].name : QString();
}

void UnitTypeList::chooseType(int index)
{
    m_typeIndex = index;
    // A negative index leaves the previous file rows listed; any other index is handed on
    // unchecked.
    if (index >= 0)
        listFirmwareFiles(index);
    else
        emit changed();
}

void UnitTypeList::setTypeIndex(int index)
{
    m_typeIndex = index;
    emit changed();
}

void UnitTypeList::listFirmwareFiles(int index)
{
    // Cleared first, so an unknown row ends with no files and no chosen file. m_typeCode then
    // keeps its previous value, which is "U?" at the start.
    m_files.clear();
    m_versions.clear();
    m_fileIndex = -1;
    if (index >= 0 && index < m_types.size()) {
        m_typeCode = m_types[index].code;
        for (const QString &name : firmwareFileNames(m_typeCode)) {
            m_versions << versionTextOf(name);
            m_files << name;
        }
        if (!m_versions.isEmpty())
            m_fileIndex = 0;
    }
    // With no file chosen, fileName() is empty and the summary is just cleared.
    readChosenFile();
    emit changed();
}

void UnitTypeList::chooseFile(int index)
{
    // Not range-checked: a row past the end gives an empty fileName() through value(), so the
    // summary is empty.
    m_fileIndex = index;
    readChosenFile();
    emit changed();
}

void UnitTypeList::readChosenFile()
{
    m_fileSummary.clear();
    m_fileChecked = false;
    if (fileName().isEmpty())
        return;
    QList<QByteArray> lines;
    QString whyNot;
    const FirmwareError error = readFirmwareLines(fileName(), lines, &whyNot);
    if (error != FirmwareError::None) {
        // The reader's own explanation wins over the generic text for the error code.
        m_fileSummary = whyNot.isEmpty() ? firmwareErrorText(error) : whyNot;
        return;
    }
    // The checks run in order: read errors, unsendable lines, then Intel HEX structure. The first
    // failure sets the summary and ends the method, so fileChecked() is true only when all three
    // pass.
    if (const auto unsendable = findUnsendableLine(lines)) {
        m_fileSummary = QStringLiteral("cannot be sent: ") + unsendable->text();
        return;
    }
    const auto problem = checkIntelHex(lines);
    m_fileChecked = !problem;
    m_fileSummary = problem ? QStringLiteral("not a clean Intel HEX file: ") + problem->text() : firmwareSummary(lines);
}

} // namespace molvex
