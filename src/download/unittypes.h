#pragma once

#include <QDir>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace molvex {

struct BuiltInUnitType {
    const char *name; // model name shown in the unit type box
    const char *code; // type code: begins its file names and its version texts
};
// The five built-in unit types, in the order of the box.
inline constexpr BuiltInUnitType kBuiltInUnitTypes[] = {
    {"Ferro One 2", "U2"}, {"Ferro One 2000", "U3"}, {"FerroOne Pro", "U4"}, {"FerroOne Pro U5", "U5"}, {"KVT 2000 Panel", "D2"},
};

// The firmware files of a type in dir: plain, visible files whose names begin with code
// and end in ".hex", letter case ignored. The code is compared as text, never used as a
// pattern or a path, so "*" or "../x" match only names that literally begin with them.
// Sorted by name, letter case ignored.
QStringList firmwareFileNames(const QString &code, const QDir &dir = QDir::current());

// The version text shown for a file: its name without the first two and the last four
// characters (empty when the name is shorter than six).
QString versionTextOf(const QString &fileName);

class UserSurface;

// The unit types the person can choose from ("Unit type for download") and the
// firmware files of the chosen type in the current directory ("Version  number").
// Front ends show it and set the choices; the download takes its request from it.
class UnitTypeList : public QObject {
    Q_OBJECT
public:
    struct UnitType {
        QString name; // model name shown in the box
        QString code; // type code: begins its file names and its units' version texts
    };

    using QObject::QObject;

    const QList<UnitType> &types() const { return m_types; }
    QStringList names() const;
    QStringList codes() const;
    // The five built-in types, in order; nothing chosen.
    void buildBuiltIns();
    // The whole list as it was saved; nothing chosen.
    void setTypes(const QList<UnitType> &types);
    // A type added by the person ("New unit type"), at the end.
    void addType(const QString &code, const QString &name);
    // Deletes the chosen type after "Delete Unit type" was confirmed (Yes/Cancel).
    void deleteChosenType(UserSurface &surface);

    // The chosen type (-1: none) and the code of the type whose files are listed,
    // as the page shows it ("U?" until a type has been chosen).
    int typeIndex() const { return m_typeIndex; }
    QString typeName() const;
    const QString &typeCode() const { return m_typeCode; }
    // Chooses a type and lists its firmware files; the first one is chosen.
    void chooseType(int index);
    // Sets the chosen row without listing files (the box was filled before its files).
    void setTypeIndex(int index);
    // Lists the firmware files of the type in row index (none for an unknown row).
    void listFirmwareFiles(int index);

    // The firmware files of the chosen type: version texts and file names, row by row.
    const QStringList &versions() const { return m_versions; }
    const QStringList &files() const { return m_files; }
    int fileIndex() const { return m_fileIndex; }
    void chooseFile(int index);
    QString versionText() const { return m_versions.value(m_fileIndex); }
    QString fileName() const { return m_files.value(m_fileIndex); }
    // The chosen file at a glance, read when it was chosen: its size for a clean Intel
    // HEX file ("1200 lines, 18.4 kB of data"), else what is wrong with it; empty when
    // no file is chosen. fileChecked(): the file passed the check.
    const QString &fileSummary() const { return m_fileSummary; }
    bool fileChecked() const { return m_fileChecked; }

signals:
    void changed();

private:
    void readChosenFile();

    QList<UnitType> m_types;
    int m_typeIndex = -1;
    QString m_typeCode{"U?"};
    QStringList m_versions;
    QStringList m_files;
    int m_fileIndex = -1;
    QString m_fileSummary;
    bool m_fileChecked = false;
};

} // namespace molvex
