/*
 * Carries the advanced settings page's switches to the core. Each trace, log and RS-485 click
 * reaches the port at once through the constructor's connections, while the delays and the
 * start-up captures go out only when a caller asks. The page's boxes and the write-to-file action
 * drive the same two captures, so whichever acts last sets the port's state.
 */
#include "settingspagecontroller.h"

#include "advancedsettingspage.h"
#include "appcore.h"

#include <QAction>

namespace molvex {

namespace {

// Maps a checked state onto the port's switch; Dump is never produced here, only in
// dumpCheckedCaptures.
CaptureState captureState(bool on)
{
    return on ? CaptureState::On : CaptureState::Off;
}

} // namespace

SettingsPageController::SettingsPageController(AppCore &core, AdvancedSettingsPage &page,
                                               QAction &writeToFileAction, QObject *parent)
    : QObject(parent), m_core(core), m_page(page), m_writeToFileAction(writeToFileAction)
{
    connect(&page, &AdvancedSettingsPage::traceClicked, this,
            [this](bool on) { m_core.port().setTraceState(captureState(on)); });
    connect(&page, &AdvancedSettingsPage::logClicked, this,
            [this](bool on) { m_core.port().setLogState(captureState(on)); });
    connect(&page, &AdvancedSettingsPage::rs485Clicked, this, [this](bool on) { m_core.port().setRs485(on); });
    connect(&writeToFileAction, &QAction::triggered, this, &SettingsPageController::onWriteToFileToggled);
}

void SettingsPageController::applyDelays() { m_core.link().setDelays(m_page.delays()); }

LinkDelays SettingsPageController::delays() const { return m_page.delays(); }

void SettingsPageController::applyCheckedCaptures()
{
    m_core.port().setRs485(m_page.rs485Checked());
    // Unchecked boxes are left alone, so a capture already switched on, for instance by a saved
    // write-to-file setting at load, stays on.
    if (m_page.logChecked())
        m_core.port().setLogState(CaptureState::On);
    if (m_page.traceChecked())
        m_core.port().setTraceState(CaptureState::On);
}

void SettingsPageController::dumpCheckedCaptures()
{
    if (m_page.logChecked())
        m_core.port().setLogState(CaptureState::Dump);
    if (m_page.traceChecked())
        m_core.port().setTraceState(CaptureState::Dump);
}

// "Write to file (Trace.txt)" switches both captures.
void SettingsPageController::onWriteToFileToggled()
{
    const CaptureState state = captureState(m_writeToFileAction.isChecked());
    m_core.port().setTraceState(state);
    m_core.port().setLogState(state);
}

} // namespace molvex
