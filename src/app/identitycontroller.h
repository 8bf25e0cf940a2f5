#pragma once

#include "download/runverdict.h"
#include "unitinfopage.h"

#include <QObject>

namespace molvex {

class AppCore;
class HandlerRunner;

// Serves "Get/set information from Unit": the page shows the identity grid model and
// passes the person's edits into it; each button runs its operation as an exchange
// handler; "Read all resurses" reports its progress for the window's bar, and its
// result for the bottom panel.
class IdentityController : public QObject {
    Q_OBJECT
public:
    IdentityController(AppCore &core, HandlerRunner &runner, UnitInfoPage &page, QObject *parent = nullptr);

    // Where "Read all resurses" is or ended: resource at of; of 0 before one has run and
    // once a download has run since.
    int readAllAt() const { return m_readAllAt; }
    int readAllOf() const { return m_readAllOf; }
    // The bar goes back to the download's progress (a download that was not refused ran).
    void clearReadAllProgress();

signals:
    void readAllProgressed();
    // "Read all resurses" read its first resource; it ended, with its result
    // ("34 of 34 resources read", "Stopped: 11 of 34 resources read"). A reading that
    // could not begin (the port not opened) emits neither.
    void readAllStarted();
    void readAllEnded(const molvex::RunResult &result);

private:
    void bindGrid();
    void onCellEdited(int row, int column, const QString &text);
    void runOperation(UnitInfoPage::Operation operation);
    void onReadAll();
    RunResult readAllResult(int reached) const;

    AppCore &m_core;
    HandlerRunner &m_runner;
    UnitInfoPage &m_page;
    int m_readAllAt = 0;
    int m_readAllOf = 0;
};

} // namespace molvex
