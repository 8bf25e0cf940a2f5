// fuzz_settings: the settings file reader on arbitrary bytes, over the defaults and
// rules of a window with two screens. Checked: every value that comes out is one the
// window can take (its default, or within the rules: the unit types and codes paired,
// the chosen type among them, a baud of the box or a typed speed, a known send type,
// numbers in range, a size that fits a screen and a window inside one); a file without
// the format mark gives the defaults and a reason; the settings read, written and read
// again are the same settings.
#include "app/settingsfile.h"
#include "session/portcontrol.h"

#include <QStringList>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace molvex;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_settings: %s\n", what);
        std::abort();
    }
}

const SettingsRules &rules()
{
    static const SettingsRules r = [] {
        SettingsRules rules;
        rules.baudItems = {"9600", "19200", "38400", "57600", "115200", "230400"};
        rules.sendTypes = {"Rs485Sys", "Rs485Serie", "Rs232", "Rs485ManySys"};
        rules.screens = {QRect(0, 0, 1400, 900), QRect(1400, -200, 1920, 1080)};
        return rules;
    }();
    return r;
}

const WindowSettings &defaults()
{
    static const WindowSettings d = [] {
        WindowSettings w;
        w.typeNames = {"FerroOne", "FerroOne Pro", "Duo"};
        w.typeCodes = {"U3", "U4", "D2"};
        w.baudText = QStringLiteral("57600");
        w.sendType = QStringLiteral("Rs485Sys");
        w.calendarEdits = {{"edtCalendarDelay", "0"}, {"edtCalendarSysNr", ""}};
        w.pos = QPoint(68, 26);
        w.size = QSize(1264, 780);
        return w;
    }();
    return d;
}

bool insideAScreen(QPoint pos, QSize size)
{
    return std::any_of(rules().screens.begin(), rules().screens.end(), [&](const QRect &s) {
        return qint64(pos.x()) >= s.left() && qint64(pos.y()) >= s.top()
               && qint64(pos.x()) + size.width() <= qint64(s.left()) + s.width()
               && qint64(pos.y()) + size.height() <= qint64(s.top()) + s.height();
    });
}

void checkValues(const WindowSettings &w)
{
    const WindowSettings &d = defaults();
    const SettingsRules &r = rules();
    check(w.typeNames.size() == w.typeCodes.size() && !w.typeNames.isEmpty(), "unit types without their codes");
    check(w.typeIndex >= -1 && w.typeIndex < w.typeNames.size(), "a chosen type that is not in the list");
    check(w.fileIndex >= -1, "a negative file row");
    const std::optional<int> speed = baudOfText(w.baudText);
    check(r.baudItems.contains(w.baudText) || (speed && *speed > 0), "a baud the box does not take");
    check(w.sendType == d.sendType || r.sendTypes.contains(w.sendType), "an unknown send type");
    check(w.sysNr >= r.sysNrMin && w.sysNr <= r.sysNrMax, "a system number out of range");
    for (int delay : {w.sendDelay, w.repeatDelay, w.returnDelay})
        check(delay >= 0 && delay <= r.delayMax, "a delay out of range");
    check(w.calendarEdits.keys() == d.calendarEdits.keys(), "calendar boxes the window does not have");
    check(w.size == d.size || std::any_of(r.screens.begin(), r.screens.end(), [&](const QRect &s) {
              return w.size.width() > 0 && w.size.height() > 0 && w.size.width() <= std::max(s.width(), d.size.width())
                     && w.size.height() <= std::max(s.height(), d.size.height());
          }), "a size that fits no screen");
    check(w.pos == d.pos || insideAScreen(w.pos, w.size), "a window on no screen");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 16384)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList problems;
    const WindowSettings read = parseWindowSettings(bytes, defaults(), rules(), &problems);
    checkValues(read);
    if (!bytes.contains("Format"))
        check(read == defaults() && !problems.isEmpty(), "a file without the format mark was used");

    QString error;
    const std::optional<QByteArray> text = windowSettingsText(read, &error);
    check(text.has_value(), "settings that cannot be put together");
    QStringList again;
    const WindowSettings reread = parseWindowSettings(*text, defaults(), rules(), &again);
    if (reread != read) {
        const std::optional<QByteArray> rewritten = windowSettingsText(reread, &error);
        std::fprintf(stderr, "written:\n%s\nread back and written again:\n%s\n", text->constData(),
                     rewritten.value_or(QByteArray()).constData());
    }
    check(reread == read, "settings read, written and read again changed");
    return 0;
}
