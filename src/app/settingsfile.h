#pragma once

#include <QDateTime>
#include <QMap>
#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace molvex {

class UnitTypeList;

// What the window brings back at the next start (UnitDown_V2.ini, an INI text).
// Log lines and the Write buttons are never part of it.
struct WindowSettings {
    QStringList typeNames; // unit types, in the order of the box
    QStringList typeCodes; // their type codes, parallel to typeNames
    int typeIndex = -1;    // UnitTypeBox row; -1: none
    int fileIndex = -1;    // FilBox row; -1: none
    QString comText;       // ComBx
    QString baudText;      // BaudBox
    QString sendType;      // objectName of the checked "Com type" button
    bool autoReset = false;
    int sysNr = 1;         // SysNum1
    QString setText;       // SysnrSetEdit
    QString serialText;    // SerieEdit
    int sendDelay = 0;     // SendTid
    int repeatDelay = 0;   // Repittid
    int returnDelay = 0;   // RetDelayEd
    bool comportLog = false;    // LogCheckBox
    bool advancedLog = false;   // AdvanceCheckBox
    bool rs485 = false;         // Rs485CheckBox
    bool terminalWindow = true; // Seterminal1
    bool writeToFile = false;   // Skrivtiltilfil1
    bool terminalVisible = true;
    // The calendar page: the texts of its edit boxes by objectName (only the names
    // given in the defaults are read) and the selector's text. The clock pickers are
    // not kept: they show the present at every start, so "Set time" never sends the
    // time of an earlier close (older files that hold them are read, the pickers left out).
    QMap<QString, QString> calendarEdits;
    QString calendarResource; // cmbCalendarSelectResource
    QPoint pos;
    QSize size;
    bool operator==(const WindowSettings &) const = default;
};

// The values a file may hold; anything else is not used.
struct SettingsRules {
    QStringList baudItems; // besides these, any speed typed into the baud box
    QStringList sendTypes;
    int sysNrMin = 1;
    int sysNrMax = 359;
    int delayMax = 999999;
    // The screens' available areas: a saved size must fit one of them (or be no larger
    // than the default, which the window takes anyway), and the window at a saved
    // position must lie inside one.
    QList<QRect> screens;
};

// The settings file is small; a larger file is not one.
inline constexpr qint64 kSettingsFileMaxBytes = 1024 * 1024;

// What stands at the settings path, judged without following a symbolic link. Only a
// file that reads as this program's settings file is ever replaced or deleted; a link
// is refused (neither read nor written), as is anything that is not a regular file
// within kSettingsFileMaxBytes or lacks the settings' format mark.
struct SettingsFileCheck {
    enum Kind { Missing, Ours, Refused };
    Kind kind = Missing;
    QString reason;   // Refused: why, without the name
    QByteArray bytes; // Ours: the file as read
};
SettingsFileCheck checkSettingsFile(const QString &path);

// The settings file: $MOLVEX_SETTINGS_FILE when set, else UnitDown_V2.ini next to the
// program, else in the user's configuration folder when the program's folder is
// read-only.
QString settingsFilePath();

// The program file the settings are compared with ($MOLVEX_PROGRAM_FILE when set).
QString programFilePath();

// Birth time where the file system keeps one, else the modification time.
QDateTime fileCreationTime(const QString &path);

// True when the settings file is newer than the program file.
bool settingsNewerThanProgram(const QString &settingsPath, const QString &programPath);

// Reads the file over the given defaults. Each item that cannot be used keeps its
// default and adds a reason to problems; a file refused by checkSettingsFile gives the
// defaults and its reason.
WindowSettings readWindowSettings(const QString &path, const WindowSettings &defaults, const SettingsRules &rules,
                                  QStringList *problems);
// The same over the file's bytes.
WindowSettings parseWindowSettings(const QByteArray &bytes, const WindowSettings &defaults, const SettingsRules &rules,
                                   QStringList *problems);

// The file's text for these settings; nothing, with the reason in error, when it cannot
// be put together.
std::optional<QByteArray> windowSettingsText(const WindowSettings &settings, QString *error);

// Writes the file in one piece: a new file beside it, renamed over it when all is
// written, so nothing is written through a link. Only a missing file or this
// program's settings file is replaced (checkSettingsFile). False with the reason in
// error when it cannot.
bool writeWindowSettings(const QString &path, const WindowSettings &settings, QString *error);

// Makes the list hold exactly these types, in this order, nothing chosen.
void setUnitTypes(UnitTypeList &list, const QStringList &names, const QStringList &codes);

} // namespace molvex
