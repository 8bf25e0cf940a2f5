#include "settingsfile.h"

#include "download/unittypes.h"
#include "session/usersurface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <limits>

namespace molvex {

namespace {

const QString kFileName = QStringLiteral("UnitDown_V2.ini");
const QString kFormatKey = QStringLiteral("HovedForm/Format");
constexpr int kFormat = 1;

QString key(const char *name) { return QStringLiteral("HovedForm/") + QLatin1String(name); }

// Answers Yes to "Delete Unit type" and shows nothing: the list is rebuilt, not edited.
// Reads one item; a present value that cannot be used leaves the default and is noted.
class Reader {
public:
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
        if (has(name))
            target = m_s.value(key(name)).toString();
    }
    void readChoice(const char *name, QString &target, const QStringList &allowed) const
    {
        if (!has(name))
            return;
        const QString value = m_s.value(key(name)).toString();
        if (allowed.contains(value))
            target = value;
        else
            note(QStringLiteral("%1 \"%2\" unknown").arg(QLatin1String(name), value));
    }
    QStringList list(const char *name) const
    {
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
    for (auto it = out.calendarEdits.begin(); it != out.calendarEdits.end(); ++it) {
        const QByteArray name = it.key().toLatin1();
        if (!r.has(name.constData()))
            continue;
        const QString text = s.value(key(name.constData())).toString();
        static const QRegularExpression digits(QStringLiteral("^[0-9]{0,6}$"));
        if (it.key() == kCalendarDelayName && !digits.match(text).hasMatch())
            r.note(QStringLiteral("%1 \"%2\" is not a delay").arg(it.key(), text));
        else
            it.value() = text;
    }
    r.readText("cmbCalendarSelectResource", out.calendarResource);
}

void writeCalendarPage(QSettings &s, const WindowSettings &w)
{
    for (auto it = w.calendarEdits.begin(); it != w.calendarEdits.end(); ++it)
        s.setValue(key(it.key().toLatin1().constData()), it.value());
    s.setValue(key("cmbCalendarSelectResource"), w.calendarResource);
}

} // namespace

QString settingsFilePath()
{
    const QString forced = qEnvironmentVariable("MOLVEX_SETTINGS_FILE");
    if (!forced.isEmpty())
        return forced;
    const QString programDir = QCoreApplication::applicationDirPath();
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
    return birth.isValid() ? birth : info.lastModified();
}

bool settingsNewerThanProgram(const QString &settingsPath, const QString &programPath)
{
    const QDateTime settingsTime = fileCreationTime(settingsPath);
    const QDateTime programTime = fileCreationTime(programPath);
    // No time for the program: the settings cannot be trusted to match it.
    return settingsTime.isValid() && programTime.isValid() && settingsTime > programTime;
}

WindowSettings readWindowSettings(const QString &path, const WindowSettings &defaults, const SettingsRules &rules,
                                  QStringList *problems)
{
    WindowSettings out = defaults;
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        if (problems)
            problems->append(QStringLiteral("cannot be read: ") + probe.errorString());
        return out;
    }
    probe.close();
    const QSettings s(path, QSettings::IniFormat);
    if (s.status() != QSettings::NoError || s.value(kFormatKey).toString() != QString::number(kFormat)) {
        if (problems)
            problems->append(QStringLiteral("not a settings file of this program"));
        return out;
    }
    const Reader r(s, problems);

    if (r.has("UnitTypeNames") || r.has("UnitTypeCodes")) {
        const QStringList names = r.list("UnitTypeNames");
        const QStringList codes = r.list("UnitTypeCodes");
        const bool blank = std::any_of(names.begin(), names.end(), [](const QString &n) { return n.trimmed().isEmpty(); })
                           || std::any_of(codes.begin(), codes.end(), [](const QString &c) { return c.trimmed().isEmpty(); });
        if (names.size() == codes.size() && !names.isEmpty() && !blank) {
            out.typeNames = names;
            out.typeCodes = codes;
        } else {
            r.note(QStringLiteral("unit types and codes do not match"));
        }
    }
    r.readInt("UnitInd", out.typeIndex, -1, int(out.typeNames.size()) - 1);
    r.readInt("FilInd", out.fileIndex, -1, std::numeric_limits<int>::max());
    r.readText("ComBx", out.comText);
    r.readChoice("BaudBox", out.baudText, rules.baudItems);
    r.readChoice("SendType", out.sendType, rules.sendTypes);
    r.readBool("AutoReset", out.autoReset);
    r.readInt("SysNum1", out.sysNr, rules.sysNrMin, rules.sysNrMax);
    r.readText("SysnrSetEdit", out.setText);
    r.readText("SerieEdit", out.serialText);
    r.readInt("SendTid", out.sendDelay, 0, rules.delayMax);
    r.readInt("Repittid", out.repeatDelay, 0, rules.delayMax);
    r.readInt("RetDelayEd", out.returnDelay, 0, rules.delayMax);
    r.readBool("LogCheckBox", out.comportLog);
    r.readBool("AdvanceCheckBox", out.advancedLog);
    r.readBool("Seterminal1", out.terminalWindow);
    r.readBool("Skrivtiltilfil1", out.writeToFile);
    r.readBool("TerminalVisible", out.terminalVisible);
    readCalendarPage(s, r, out);
    if (r.has("Pos")) {
        const QVariant v = s.value(key("Pos"));
        if (v.typeId() == QMetaType::QPoint)
            out.pos = v.toPoint();
        else
            r.note(QStringLiteral("Pos is not a position"));
    }
    if (r.has("Size")) {
        const QVariant v = s.value(key("Size"));
        const QSize size = v.toSize();
        if (v.typeId() == QMetaType::QSize && size.width() > 0 && size.height() > 0)
            out.size = size;
        else
            r.note(QStringLiteral("Size is not a size"));
    }
    return out;
}

bool writeWindowSettings(const QString &path, const WindowSettings &w, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    // QSettings writes the INI text into scratch space; the file itself is replaced
    // in one step, so a crash leaves the old file or the new one, never half of one.
    QTemporaryDir scratch;
    if (!scratch.isValid())
        return fail(scratch.errorString());
    const QString scratchFile = scratch.filePath(kFileName);
    {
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
        s.setValue(key("Seterminal1"), w.terminalWindow);
        s.setValue(key("Skrivtiltilfil1"), w.writeToFile);
        s.setValue(key("TerminalVisible"), w.terminalVisible);
        writeCalendarPage(s, w);
        s.setValue(key("Pos"), w.pos);
        s.setValue(key("Size"), w.size);
        s.sync();
        if (s.status() != QSettings::NoError)
            return fail(QStringLiteral("the settings could not be put together"));
    }
    QFile text(scratchFile);
    if (!text.open(QIODevice::ReadOnly))
        return fail(text.errorString());
    const QByteArray bytes = text.readAll();

    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return fail(out.errorString());
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

void setUnitTypes(UnitTypeList &list, const QStringList &names, const QStringList &codes)
{
    QList<UnitTypeList::UnitType> types;
    for (qsizetype i = 0; i < names.size(); ++i)
        types.append({names[i], codes.value(i).trimmed()});
    list.setTypes(types);
}

} // namespace molvex
