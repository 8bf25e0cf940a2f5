/*
 * Reads, checks and writes the window's INI settings file. checkSettingsFile refuses links and
 * files without this program's format value, reading the bytes once through readOutsideFile.
 * parseWindowSettings loads those same bytes from a scratch copy into a WindowSettings, item by
 * item through Reader. It keeps the default for any absent or unusable value and notes the reason
 * in problems. Writing runs the other way: windowSettingsText builds the INI text in scratch
 * space, and writeWindowSettings writes it to a temporary file beside the target, then renames it
 * over the path.
 */
#include "settingsfile.h"

#include "download/unittypes.h"
#include "link/outsidefile.h"
#include "session/portcontrol.h"
#include "session/usersurface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace molvex {

namespace {

// This name is used for the scratch copies and as the last part of the default settings path.
const QString kFileName = QStringLiteral("UnitDown_V2.ini");
// A file is accepted only when this key holds the text "1"; any other value refuses the whole
// file.
const QString kFormatKey = QStringLiteral("HovedForm/Format");
constexpr int kFormat = 1;

// Every item lives in the HovedForm group: key("ComBx") gives "HovedForm/ComBx".
QString key(const char *name) { return QStringLiteral("HovedForm/") + QLatin1String(name); }

// Texts of the window never hold control characters; the INI form does not carry all
// of them back either (a NUL ends a text).
bool hasControls(const QString &text)
{
    // Everything below 0x20 counts, tab and line breaks included, and so does 0x7F.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

// Answers Yes to "Delete Unit type" and shows nothing: the list is rebuilt, not edited.
// Reads one item; a present value that cannot be used leaves the default and is noted.
class Reader {
public:
    // problems may be null; notes are then dropped, and reading goes on the same way.
    Reader(const QSettings &s, QStringList *problems) : m_s(s), m_problems(problems) {}

    bool has(const char *name) const { return m_s.contains(key(name)); }
    void note(const QString &problem) const
    {
        if (m_problems)
            m_problems->append(problem);
    }
    void readInt(const char *name, int &target, int min, int max) const
    {
        if (!has(name))
            return;
        bool ok = false;
        // The value is read as text and trimmed, so " 42 " gives 42. Non-numbers and values
        // outside min..max leave the target unchanged and are noted.
        const int value = m_s.value(key(name)).toString().trimmed().toInt(&ok);
        if (ok && value >= min && value <= max)
            target = value;
        else
            note(QStringLiteral("%1 out of range").arg(QLatin1String(name)));
    }
    void readBool(const char *name, bool &target) const
    {
        if (!has(name))
            return;
        // Case and surrounding spaces are ignored, so "True" and " false " are read; "1" or "yes"
        // is noted and leaves the target unchanged.
        const QString text = m_s.value(key(name)).toString().trimmed().toLower();
        if (text == QLatin1String("true"))
            target = true;
        else if (text == QLatin1String("false"))
            target = false;
        else
            note(QStringLiteral("%1 is not true or false").arg(QLatin1String(name)));
    }
    void readText(const char *name, QString &target) const
    {
        if (!has(name))
            return;
        const QString text = m_s.value(key(name)).toString();
        // A text holding any control character is dropped whole, not cleaned, and the target keeps
        // its default.
        if (hasControls(text))
            note(QStringLiteral("%1 holds control characters").arg(QLatin1String(name)));
        else
            target = text;
    }
    void readChoice(const char *name, QString &target, const QStringList &allowed) const
    {
        if (!has(name))
            return;
        const QString value = m_s.value(key(name)).toString();
        // The value must match an allowed entry exactly, with case and spaces as they stand.
        if (allowed.contains(value))
            target = value;
        else
            note(QStringLiteral("%1 \"%2\" unknown").arg(QLatin1String(name), value));
    }
    QStringList list(const char *name) const
    {
        // An absent key gives a list of one empty text. The blank check in parseWindowSettings
        // refuses that when only one of the two type lists is present.
        const QVariant v = m_s.value(key(name));
        // A list of one is read back as plain text.
        return v.typeId() == QMetaType::QStringList ? v.toStringList() : QStringList{v.toString()};
    }

private:
    const QSettings &m_s;
    QStringList *m_problems;
};

const QString kCalendarDelayName = QStringLiteral("edtCalendarDelay");

// The calendar page's boxes, selector and pickers. The delay box takes digits only.
void readCalendarPage(const QSettings &s, const Reader &r, WindowSettings &out)
{
    // Only boxes already named in the defaults are read, so the defaults decide which boxes exist;
    // other keys in the file are ignored.
    for (auto it = out.calendarEdits.begin(); it != out.calendarEdits.end(); ++it) {
        const QByteArray name = it.key().toLatin1();
        if (!r.has(name.constData()))
            continue;
        const QString text = s.value(key(name.constData())).toString();
        // The delay box takes zero to six digits, the empty text included: "1500" passes, while
        // "15 s" or "1234567" is noted.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{0,6}$"));
        if (it.key() == kCalendarDelayName && !digits.match(text).hasMatch())
            r.note(QStringLiteral("%1 \"%2\" is not a delay").arg(it.key(), text));
        else if (hasControls(text))
            r.note(QStringLiteral("%1 holds control characters").arg(it.key()));
        else
            it.value() = text;
    }
    r.readText("cmbCalendarSelectResource", out.calendarResource);
}

// QSettings reads only files: it is given a copy of the bytes in scratch space, never
// the settings path itself, so what it reads is what was checked.
class SettingsCopy {
public:
    explicit SettingsCopy(const QByteArray &bytes)
    {
        // If the scratch folder is invalid, or the file cannot be fully written, m_settings stays
        // empty and settings() returns null.
        QFile file(m_dir.filePath(kFileName));
        if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return;
        file.close();
        m_settings.emplace(file.fileName(), QSettings::IniFormat);
    }
    // Null when no copy could be made.
    const QSettings *settings() const { return m_settings ? &*m_settings : nullptr; }
    bool isOurs() const
    {
        // The format value is compared as text: "1" matches and "01" does not. A file QSettings
        // could not parse fails through its status.
        return m_settings && m_settings->status() == QSettings::NoError
               && m_settings->value(kFormatKey).toString() == QString::number(kFormat);
    }

private:
    // m_dir is declared before m_settings, so the QSettings object is destroyed before the scratch
    // folder and its copy are removed.
    QTemporaryDir m_dir;
    std::optional<QSettings> m_settings;
};

// The baud box's text: one of its items, or any speed typed into it.
void readBaud(const QSettings &s, const Reader &r, const SettingsRules &rules, WindowSettings &out)
{
    if (!r.has("BaudBox"))
        return;
    const QString value = s.value(key("BaudBox")).toString();
    const std::optional<int> speed = baudOfText(value);
    // Accepted when the text is one of the box's items, or when baudOfText reads a speed above
    // zero from it; "0" or a word is noted.
    if (rules.baudItems.contains(value) || (speed && *speed > 0))
        out.baudText = value;
    else
        r.note(QStringLiteral("BaudBox \"%1\" unknown").arg(value));
}

// Whether a window of this size at pos lies inside the area (in 64 bits: the file's
// numbers may be anything).
bool inside(const QRect &area, QPoint pos, QSize size)
{
    // Widened to 64 bits so left + width cannot overflow: an x of 2147483000 with width 1000 would
    // pass the int limit.
    const qint64 left = pos.x();
    const qint64 top = pos.y();
    return left >= area.left() && top >= area.top() && left + size.width() <= qint64(area.left()) + area.width()
           && top + size.height() <= qint64(area.top()) + area.height();
}

// The window's size and place: a size that fits no screen, or a place where the
// window is on none, keeps the default.
void readGeometry(const QSettings &s, const Reader &r, const SettingsRules &rules, const WindowSettings &defaults,
                  WindowSettings &out)
{
    if (r.has("Size")) {
        const QVariant v = s.value(key("Size"));
        const QSize size = v.toSize();
        // Each side is compared with the larger of the screen's side and the default size's side,
        // so the default size is never refused on a small screen.
        const bool fits = std::any_of(rules.screens.begin(), rules.screens.end(), [&](const QRect &screen) {
            return size.width() <= std::max(screen.width(), defaults.size.width())
                   && size.height() <= std::max(screen.height(), defaults.size.height());
        });
        // The type is checked first: a value not stored as a size, or with a side of zero or less,
        // is noted whatever the fit.
        if (v.typeId() != QMetaType::QSize || size.width() <= 0 || size.height() <= 0)
            r.note(QStringLiteral("Size is not a size"));
        else if (!fits)
            r.note(QStringLiteral("Size %1 x %2 does not fit the screens").arg(size.width()).arg(size.height()));
        else
            out.size = size;
    }
    if (r.has("Pos")) {
        const QVariant v = s.value(key("Pos"));
        const QPoint pos = v.toPoint();
        // The test uses out.size, which is the size just read or the default, so the whole window
        // must lie inside one screen.
        const bool fits = std::any_of(rules.screens.begin(), rules.screens.end(),
                                      [&](const QRect &screen) { return inside(screen, pos, out.size); });
        if (v.typeId() != QMetaType::QPoint)
            r.note(QStringLiteral("Pos is not a position"));
        else if (!fits && pos != defaults.pos)
            r.note(QStringLiteral("Pos %1, %2 is on no screen").arg(pos.x()).arg(pos.y()));
        else
            out.pos = pos;
    }
}

void writeCalendarPage(QSettings &s, const WindowSettings &w)
{
    // Each calendar box is written under its own name, the same names readCalendarPage looks for.
    for (auto it = w.calendarEdits.begin(); it != w.calendarEdits.end(); ++it)
        s.setValue(key(it.key().toLatin1().constData()), it.value());
    s.setValue(key("cmbCalendarSelectResource"), w.calendarResource);
}

} // namespace

QString settingsFilePath()
{
    // The environment variable, when set and not empty, overrides both places below.
    const QString forced = qEnvironmentVariable("MOLVEX_SETTINGS_FILE");
    if (!forced.isEmpty())
        return forced;
    const QString programDir = QCoreApplication::applicationDirPath();
    // The program's folder is used only when it is writable, so the file can later be saved where
    // it was read.
    if (QFileInfo(programDir).isWritable())
        return programDir + QLatin1Char('/') + kFileName;
    // The folder is named after the installed program, not after the application name
    // that the window's captions carry.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/molvex-download/") + kFileName;
}

QString programFilePath()
{
    const QString forced = qEnvironmentVariable("MOLVEX_PROGRAM_FILE");
    return forced.isEmpty() ? QCoreApplication::applicationFilePath() : forced;
}

QDateTime fileCreationTime(const QString &path)
{
    const QFileInfo info(path);
    const QDateTime birth = info.birthTime();
    // Where the file system gives no birth time, the last-modified time is used instead.
    return birth.isValid() ? birth : info.lastModified();
}

bool settingsNewerThanProgram(const QString &settingsPath, const QString &programPath)
{
    const QDateTime settingsTime = fileCreationTime(settingsPath);
    const QDateTime programTime = fileCreationTime(programPath);
    // No time for the program: the settings cannot be trusted to match it.
    return settingsTime.isValid() && programTime.isValid() && settingsTime > programTime;
}

SettingsFileCheck checkSettingsFile(const QString &path)
{
    SettingsFileCheck check;
    struct stat info {};
    // lstat does not follow a link, so a link at the path is seen as the link itself rather than
    // its target.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // No file: the check is returned untouched, so it is not Refused, and writeWindowSettings
        // may create the file.
        if (errno == ENOENT)
            return check;
        check.kind = SettingsFileCheck::Refused;
        check.reason = QString::fromLocal8Bit(std::strerror(errno));
        return check;
    }
    // From here on every early return refuses; only the end of the function sets Ours.
    check.kind = SettingsFileCheck::Refused;
    if (S_ISLNK(info.st_mode)) {
        check.reason = QStringLiteral("is a symbolic link, which is neither read nor written");
        return check;
    }
    // The bytes are read once, capped at kSettingsFileMaxBytes, and these same bytes are checked
    // and handed on, so what is parsed is exactly what was checked.
    std::optional<QByteArray> bytes = readOutsideFile(path, kSettingsFileMaxBytes, &check.reason);
    if (!bytes)
        return check;
    const SettingsCopy copy(*bytes);
    if (!copy.settings()) {
        check.reason = QStringLiteral("cannot be checked: no scratch space");
        return check;
    }
    if (!copy.isOurs()) {
        check.reason = QStringLiteral("not a settings file of this program");
        return check;
    }
    check.kind = SettingsFileCheck::Ours;
    // Handing the checked bytes back lets readWindowSettings parse them without opening the file a
    // second time.
    check.bytes = std::move(*bytes);
    return check;
}

WindowSettings readWindowSettings(const QString &path, const WindowSettings &defaults, const SettingsRules &rules,
                                  QStringList *problems)
{
    const SettingsFileCheck found = checkSettingsFile(path);
    if (found.kind == SettingsFileCheck::Ours)
        return parseWindowSettings(found.bytes, defaults, rules, problems);
    if (problems) {
        // A missing file gets its own wording; every refusal passes on the reason from the check.
        problems->append(found.kind == SettingsFileCheck::Missing ? QStringLiteral("cannot be read: no such file")
                                                                  : found.reason);
    }
    return defaults;
}

WindowSettings parseWindowSettings(const QByteArray &bytes, const WindowSettings &defaults, const SettingsRules &rules,
                                   QStringList *problems)
{
    // Parsing starts from the defaults, and each item overrides only its own field.
    WindowSettings out = defaults;
    const SettingsCopy copy(bytes);
    // The format is checked again here, so bytes that did not come through checkSettingsFile are
    // held to the same rule.
    if (!copy.isOurs()) {
        if (problems) {
            problems->append(copy.settings() ? QStringLiteral("not a settings file of this program")
                                             : QStringLiteral("cannot be read: no scratch space"));
        }
        return out;
    }
    const QSettings &s = *copy.settings();
    const Reader r(s, problems);

    // Names and codes are taken only as a pair: the same count, at least one entry, and none blank
    // or holding controls. Otherwise both keep their defaults.
    if (r.has("UnitTypeNames") || r.has("UnitTypeCodes")) {
        const QStringList names = r.list("UnitTypeNames");
        const QStringList codes = r.list("UnitTypeCodes");
        const auto unusable = [](const QString &text) { return text.trimmed().isEmpty() || hasControls(text); };
        const bool blank = std::any_of(names.begin(), names.end(), unusable)
                           || std::any_of(codes.begin(), codes.end(), unusable);
        if (names.size() == codes.size() && !names.isEmpty() && !blank) {
            out.typeNames = names;
            out.typeCodes = codes;
        } else {
            r.note(QStringLiteral("unit types and codes do not match"));
        }
    }
    // Read after the type lists, so the bound follows the list in force: with 4 types, UnitInd may
    // be -1 to 3.
    r.readInt("UnitInd", out.typeIndex, -1, int(out.typeNames.size()) - 1);
    r.readInt("FilInd", out.fileIndex, -1, std::numeric_limits<int>::max());
    r.readText("ComBx", out.comText);
    readBaud(s, r, rules, out);
    r.readChoice("SendType", out.sendType, rules.sendTypes);
    r.readBool("AutoReset", out.autoReset);
    r.readInt("SysNum1", out.sysNr, rules.sysNrMin, rules.sysNrMax);
    r.readText("SysnrSetEdit", out.setText);
    r.readText("SerieEdit", out.serialText);
    // The three delays share the range 0 to rules.delayMax.
    r.readInt("SendTid", out.sendDelay, 0, rules.delayMax);
    r.readInt("Repittid", out.repeatDelay, 0, rules.delayMax);
    r.readInt("RetDelayEd", out.returnDelay, 0, rules.delayMax);
    r.readBool("LogCheckBox", out.comportLog);
    r.readBool("AdvanceCheckBox", out.advancedLog);
    r.readBool("Rs485CheckBox", out.rs485);
    r.readBool("Seterminal1", out.terminalWindow);
    r.readBool("Skrivtiltilfil1", out.writeToFile);
    r.readBool("TerminalVisible", out.terminalVisible);
    readCalendarPage(s, r, out);
    // Geometry comes last: the position test needs the size already decided, and the fallback
    // needs the defaults.
    readGeometry(s, r, rules, defaults, out);
    return out;
}

std::optional<QByteArray> windowSettingsText(const WindowSettings &w, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    // QSettings writes only files: the INI text is put together in scratch space.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return fail(scratch.errorString());
    const QString scratchFile = scratch.filePath(kFileName);
    {
        // The QSettings object lives in its own block, so it is synced and destroyed before the
        // file is read back below.
        QSettings s(scratchFile, QSettings::IniFormat);
        s.setValue(kFormatKey, kFormat);
        s.setValue(key("UnitTypeNames"), w.typeNames);
        s.setValue(key("UnitTypeCodes"), w.typeCodes);
        s.setValue(key("UnitInd"), w.typeIndex);
        s.setValue(key("FilInd"), w.fileIndex);
        s.setValue(key("ComBx"), w.comText);
        s.setValue(key("BaudBox"), w.baudText);
        s.setValue(key("SendType"), w.sendType);
        s.setValue(key("AutoReset"), w.autoReset);
        s.setValue(key("SysNum1"), w.sysNr);
        s.setValue(key("SysnrSetEdit"), w.setText);
        s.setValue(key("SerieEdit"), w.serialText);
        s.setValue(key("SendTid"), w.sendDelay);
        s.setValue(key("Repittid"), w.repeatDelay);
        s.setValue(key("RetDelayEd"), w.returnDelay);
        s.setValue(key("LogCheckBox"), w.comportLog);
        s.setValue(key("AdvanceCheckBox"), w.advancedLog);
        s.setValue(key("Rs485CheckBox"), w.rs485);
        s.setValue(key("Seterminal1"), w.terminalWindow);
        s.setValue(key("Skrivtiltilfil1"), w.writeToFile);
        s.setValue(key("TerminalVisible"), w.terminalVisible);
        writeCalendarPage(s, w);
        s.setValue(key("Pos"), w.pos);
        s.setValue(key("Size"), w.size);
        // sync writes the file and sets status; any write error is reported instead of returning
        // partial text.
        s.sync();
        if (s.status() != QSettings::NoError)
            return fail(QStringLiteral("the settings could not be put together"));
    }
    QFile text(scratchFile);
    if (!text.open(QIODevice::ReadOnly))
        return fail(text.errorString());
    return text.readAll();
}

bool writeWindowSettings(const QString &path, const WindowSettings &w, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    // The text is built before the path is checked, so a failure here leaves any existing file
    // untouched; error is already filled.
    const std::optional<QByteArray> bytes = windowSettingsText(w, error);
    if (!bytes)
        return false;
    // Only Refused stops the write: a missing file or this program's own file is replaced.
    const SettingsFileCheck found = checkSettingsFile(path);
    if (found.kind == SettingsFileCheck::Refused)
        return fail(QStringLiteral("what is there %1; it is left as it is").arg(found.reason));

    // A new file beside the old one (created, never opened through a link), renamed
    // over it when all is written: a crash leaves the old file or the new one, and the
    // rename replaces whatever name stands there, never a file a link points to.
    const QString folder = QFileInfo(path).absolutePath();
    // If the folder cannot be made, the failure shows up as the temporary file failing to open
    // below.
    QDir().mkpath(folder);
    // QTemporaryFile replaces XXXXXX with a unique suffix. Staying in the same folder keeps the
    // rename within one file system.
    QTemporaryFile out(folder + QLatin1Char('/') + QFileInfo(path).fileName() + QStringLiteral(".XXXXXX"));
    if (!out.open())
        return fail(out.errorString());
    // fsync runs before the rename, so the new bytes are on disk before the name points at them.
    if (out.write(*bytes) != bytes->size() || !out.flush() || ::fsync(out.handle()) != 0)
        return fail(out.errorString());
    // The owner may read and write; group and others may only read.
    if (!out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                            | QFileDevice::ReadOther))
        return fail(out.errorString());
    out.close();
    if (::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    // Auto-removal is turned off only after the rename succeeds; on any earlier failure the
    // temporary file is deleted when out goes out of scope.
    out.setAutoRemove(false);
    return true;
}

void setUnitTypes(UnitTypeList &list, const QStringList &names, const QStringList &codes)
{
    QList<UnitTypeList::UnitType> types;
    // codes.value(i) gives an empty text when codes is shorter than names. Codes are trimmed and
    // names are not.
    for (qsizetype i = 0; i < names.size(); ++i)
        types.append({names[i], codes.value(i).trimmed()});
    list.setTypes(types);
}

} // namespace molvex
