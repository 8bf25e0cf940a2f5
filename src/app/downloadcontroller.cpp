#include "downloadcontroller.h"

#include "appcore.h"
#include "applogging.h"
#include "downloadpage.h"
#include "handlerrunner.h"
#include "newunittypedialog.h"
#include "scandialog.h"
#include "settingspagecontroller.h"
#include "unitinfopage.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>

namespace molvex {

DownloadController::DownloadController(AppCore &core, HandlerRunner &runner, DownloadPage &page,
                                       const UnitInfoPage &unitInfoPage, SettingsPageController &settings,
                                       QObject *parent)
    : QObject(parent),
      m_core(core),
      m_runner(runner),
      m_page(page),
      m_unitInfoPage(unitInfoPage),
      m_settings(settings),
      m_openUrl([](const QUrl &url) { return QDesktopServices::openUrl(url); })
{
    bindPage();
}

void DownloadController::bindPage()
{
    UnitTypeList &types = m_core.unitTypes();
    connect(&m_page, &DownloadPage::unitTypeChosen, this,
            [this, &types](int index) { m_runner.run([&types, index] { types.chooseType(index); }); });
    connect(&m_page, &DownloadPage::versionChosen, this, [&types](int index) { types.chooseFile(index); });
    connect(&m_page, &DownloadPage::sendTypeClicked, this, [this](SendType type) {
        m_runner.run([this, type] {
            m_core.portControl().setSendType(type);
            m_core.downloader().hideBootUpTime();
        });
    });
    connect(&m_page, &DownloadPage::autoResetClicked, this,
            [this](bool checked) { m_core.portControl().setAutoReset(checked); });
    connect(&m_page, &DownloadPage::downloadRequested, this,
            [this] { m_runner.runExchange([this] { m_core.downloader().start(downloadRequest()); }); });
    // "Stop Sending" stays live while a run or an exchange is under way.
    connect(&m_page, &DownloadPage::stopRequested, this,
            [this] { m_runner.run([this] { m_core.downloader().stop(); }); });
    connect(&m_page, &DownloadPage::openLogDirRequested, this, &DownloadController::onOpenLogDir);
}

DownloadRequest DownloadController::downloadRequest() const
{
    DownloadRequest request;
    // request.port stays empty: each edit of the COM box has moved the port already.
    request.baud = m_core.portControl().baudText();
    request.setFirmware(m_core.unitTypes());
    request.sendType = m_core.portControl().sendType();
    request.sysNr = m_page.sysNr();
    request.setText = m_page.setText();
    request.serialField = m_unitInfoPage.serialField();
    request.autoReset = m_page.autoReset();
    request.delays = m_settings.delays();
    request.sameVersionAnswer = PresetAnswer::Ask;
    return request;
}

// The dialog closes on the set it made, so the activity log says what it was.
void DownloadController::useDownloadSet(const QString &setText, const QString &typeCode)
{
    m_page.chooseDownloadSet(setText, int(m_core.unitTypes().codes().indexOf(typeCode)));
    m_core.surface().logLine(QStringLiteral("Download set %1 of type %2").arg(setText, typeCode));
}

void DownloadController::addUnitType(QWidget *parent)
{
    m_runner.run([this, parent] {
        NewUnitTypeDialog dialog(parent);
        if (dialog.exec() == QDialog::Accepted)
            m_core.unitTypes().addType(dialog.unitCode().trimmed(), dialog.unitName());
    });
}

void DownloadController::deleteUnitType()
{
    m_runner.run([this] { m_core.unitTypes().deleteChosenType(m_core.surface()); });
}

void DownloadController::scanLine(QWidget *parent)
{
    if (m_core.downloader().isRunning() || m_runner.exchangeRunning()) {
        QApplication::beep();
        return;
    }
    m_core.census().setKnownTypes(m_core.unitTypes().codes());
    ScanDialog dialog(m_core.census(), m_core.unitTypes(), parent);
    connect(&dialog, &ScanDialog::downloadSetChosen, this, &DownloadController::useDownloadSet);
    dialog.exec();
}

// "Open log dir": writes what the checked captures hold, then shows the folder with the
// desktop's file manager (through Qt, no shell).
void DownloadController::onOpenLogDir()
{
    m_settings.dumpCheckedCaptures();
    const QUrl url = QUrl::fromLocalFile(QDir::currentPath() + QLatin1Char('/') + kLogFolder);
    if (m_openUrl && !m_openUrl(url)) {
        // No file manager to show it: the person is told where the folder is.
        qCDebug(lcApp) << "could not open" << url;
        m_core.surface().showWarning(QStringLiteral("The log folder is %1").arg(url.toLocalFile()));
    }
}

} // namespace molvex
