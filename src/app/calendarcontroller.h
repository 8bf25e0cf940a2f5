#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

namespace molvex {

class AppCore;
class CalendarPage;
class HandlerRunner;

// Serves "Calendar testing": the grid shows the week of the selected resource and
// passes edits to the calendar operations; each button runs its operation as an
// exchange handler, a long run's progress shown on the page; "Export week..." and
// "Import week..." write and read the shown week as a CSV file.
class CalendarController : public QObject {
    Q_OBJECT
public:
    // The path of a week's file chosen by the person; empty for none.
    using FileChooser = std::function<QString(bool save, const QString &suggestedName)>;

    // dialogParent: the window over which the file dialogs open.
    CalendarController(AppCore &core, HandlerRunner &runner, CalendarPage &page, QWidget *dialogParent,
                       QObject *parent = nullptr);

    // How a week's file is asked for (a file dialog by default).
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

private:
    void bindOperations();
    void bindSetpoints();
    // Its operation as an exchange handler; a long run's progress is hidden again when
    // it is over.
    void runExchange(const std::function<void()> &operation);
    void showWeek(int index);
    void onCellEdited(int day, int row);
    void onSendEverything();
    void onExportWeek();
    void onImportWeek();

    AppCore &m_core;
    HandlerRunner &m_runner;
    CalendarPage &m_page;
    FileChooser m_chooseFile;
};

} // namespace molvex
