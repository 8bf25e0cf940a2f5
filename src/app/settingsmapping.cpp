#include "settingsmapping.h"

#include "advancedsettingspage.h"
#include "appcore.h"
#include "applogging.h"
#include "calendarpage.h"
#include "downloadpage.h"
#include "handlerrunner.h"
#include "logpanel.h"
#include "unitinfopage.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace molvex {

SettingsMapping::SettingsMapping(AppCore &core, HandlerRunner &runner, const SettingsViews &views)
    : m_core(core), m_runner(runner), m_views(views)
{
}

void SettingsMapping::load()
{
    const QString path = settingsFilePath();
    const SettingsFileCheck found = checkSettingsFile(path);
    if (found.kind == SettingsFileCheck::Missing)
        return;
    if (found.kind == SettingsFileCheck::Ours && !settingsNewerThanProgram(path, programFilePath())) {
        // A newer program: its window starts afresh. A failed delete is ignored.
        QFile::remove(path);
        return;
    }
    // What is not a settings file of ours is left where it is, and not written over at
    // close either.
    const WindowSettings defaults = current();
    QStringList problems;
    WindowSettings w = defaults;
    if (found.kind == SettingsFileCheck::Ours)
        w = parseWindowSettings(found.bytes, defaults, rules(), &problems);
    else
        problems << found.reason;
    applyChoices(w, defaults);
    applyControls(w);
    if (!problems.isEmpty()) {
        m_core.surface().logLine(QStringLiteral("Settings file %1 was not usable (%2); defaults used instead")
                                     .arg(QDir::toNativeSeparators(path), problems.join(QStringLiteral("; "))));
    }
}

void SettingsMapping::save(int typeIndex, int fileIndex, bool quiet)
{
    WindowSettings w = current();
    w.typeIndex = typeIndex;
    w.fileIndex = fileIndex;
    const QString path = settingsFilePath();
    QString error;
    if (writeWindowSettings(path, w, &error))
        return;
    qCWarning(lcApp) << "settings not saved:" << path << error;
    const QString text =
        QStringLiteral("The settings file %1 could not be written: %2").arg(QDir::toNativeSeparators(path), error);
    // Nobody may be there to answer a box when a signal closes the window.
    if (quiet)
        m_core.surface().logLine(text);
    else
        m_core.surface().showError(text);
}

WindowSettings SettingsMapping::current() const
{
    WindowSettings w;
    m_views.downloadPage->saveSettings(w);
    w.serialText = m_views.unitInfoPage->serialField();
    m_views.settingsPage->saveSettings(w);
    m_views.calendarPage->saveSettings(w);
    const UnitTypeList &types = m_core.unitTypes();
    w.typeNames = types.names();
    w.typeCodes = types.codes();
    w.typeIndex = types.typeIndex();
    w.fileIndex = types.fileIndex();
    w.comText = m_core.portControl().comText();
    w.baudText = m_core.portControl().baudText();
    w.terminalWindow = m_views.terminalWindowAction->isChecked();
    w.writeToFile = m_views.writeToFileAction->isChecked();
    w.terminalVisible = m_views.logPanel->isActivityLogShown();
    w.pos = m_views.window->pos();
    w.size = m_views.window->size();
    return w;
}

SettingsRules SettingsMapping::rules() const
{
    SettingsRules rules;
    rules.baudItems = m_core.portControl().baudItems();
    m_views.downloadPage->addSettingsRules(rules);
    m_views.settingsPage->addSettingsRules(rules);
    for (const QScreen *screen : QGuiApplication::screens())
        rules.screens << screen->availableGeometry();
    return rules;
}

// The unit types, the firmware, the port and the send type.
void SettingsMapping::applyChoices(const WindowSettings &w, const WindowSettings &defaults)
{
    UnitTypeList &types = m_core.unitTypes();
    if (w.typeNames != defaults.typeNames || w.typeCodes != defaults.typeCodes)
        setUnitTypes(types, w.typeNames, w.typeCodes);
    if (w.typeIndex >= 0) {
        types.chooseType(w.typeIndex);
        // The folder's files may have changed since: an unknown row keeps the first file.
        if (w.fileIndex >= 0 && w.fileIndex < types.files().size())
            types.chooseFile(w.fileIndex);
    }
    PortControl &ports = m_core.portControl();
    ports.setComText(w.comText);
    if (!w.comText.isEmpty())
        m_runner.run([&ports] { ports.applyComNumber(); });
    ports.setBaudText(w.baudText);
    // The port control too: a refresh shows its send type on the buttons.
    if (m_views.downloadPage->restoreSendType(w.sendType))
        ports.setSendType(m_views.downloadPage->checkedSendType());
    ports.setAutoReset(w.autoReset);
}

// The edits, the delays, the capture switches and the window's place.
void SettingsMapping::applyControls(const WindowSettings &w)
{
    m_views.downloadPage->restoreSettings(w);
    m_views.unitInfoPage->setSerialField(w.serialText);
    m_views.settingsPage->restoreSettings(w);
    m_views.terminalWindowAction->setChecked(w.terminalWindow);
    m_views.writeToFileAction->setChecked(w.writeToFile);
    if (w.writeToFile) {
        m_core.port().setTraceState(CaptureState::On);
        m_core.port().setLogState(CaptureState::On);
    }
    m_views.logPanel->setActivityLogShown(w.terminalVisible);
    m_views.calendarPage->restoreSettings(w);
    m_views.window->resize(w.size);
    m_views.window->move(w.pos);
}

} // namespace molvex
