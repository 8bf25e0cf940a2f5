#pragma once

#include "download/downloadrequest.h"

#include <QObject>
#include <QString>
#include <functional>

class QUrl;
class QWidget;

namespace molvex {

class AppCore;
class DownloadPage;
class HandlerRunner;
class SettingsPageController;
class UnitInfoPage;

// The folder of the download logs and the port captures, in the current directory.
inline const QString kLogFolder = QStringLiteral("log");

// Serves "Download to Units": the unit type and version chosen, the send type and
// "Automatic reset" go to the core; "Download to Unit" starts the download with a
// request read from the pages; "Stop Sending" stops it; "Open log dir" shows log/.
class DownloadController : public QObject {
    Q_OBJECT
public:
    DownloadController(AppCore &core, HandlerRunner &runner, DownloadPage &page, const UnitInfoPage &unitInfoPage,
                       SettingsPageController &settings, QObject *parent = nullptr);

    // What "Download to Unit" asks of the download, read from the controls.
    DownloadRequest downloadRequest() const;
    // The units found by a census become the download set: the set text, its send type
    // and the unit type of that code; the activity log notes "Download set 3,7 of type U4".
    void useDownloadSet(const QString &setText, const QString &typeCode);
    // "New unit type": asks for the code and the name in a dialog over parent.
    void addUnitType(QWidget *parent);
    // "Delete unit type": the chosen one, after asking.
    void deleteUnitType();
    // "Scan line": the census in its own dialog over parent; the line is the census's
    // alone while it runs, so it does not start during a download or another exchange.
    // The units it finds may become the download set.
    void scanLine(QWidget *parent);
    // How "Open log dir" shows the folder (the desktop's file manager by default).
    void setUrlOpener(std::function<bool(const QUrl &)> opener) { m_openUrl = std::move(opener); }

private:
    void bindPage();
    void onOpenLogDir();

    AppCore &m_core;
    HandlerRunner &m_runner;
    DownloadPage &m_page;
    const UnitInfoPage &m_unitInfoPage;
    SettingsPageController &m_settings;
    std::function<bool(const QUrl &)> m_openUrl;
};

} // namespace molvex
