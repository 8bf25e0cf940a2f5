#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

namespace molvex {

struct BuiltInUnitType {
    const char *name; // model name shown in UnitTypeBox
    const char *code; // type code in UStreng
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

} // namespace molvex
