#pragma once

#include "unit/unitprotocol.h"

#include <QObject>
#include <QString>
#include <array>

namespace molvex {

// The grid of the page "Get/set information from Unit" as the operations read and
// write it: 41 rows by 4 columns, row 0 and column 0 headers (filled in from the
// start; every other cell starts empty and nothing clears it). The window shows it
// (and writes the cells the person may edit back through setText); the command line
// reads the cells the operations filled.
class IdentityGrid : public QObject {
    Q_OBJECT
public:
    static constexpr int kRows = 41;
    static constexpr int kColumns = 4;
    enum Column { Header = 0, ReadString = 1, WriteString = 2, Status = 3 };
    enum Row { SerialRow = 1, SysNrRow = 2, VersionRow = 3, Checksum1Row = 4, Checksum2Row = 5, FirstResourceRow = 7 };
    static constexpr int kResources = kReadableResources; // resource n is shown in row n + 6

    // What the Status column says after a row's last exchange.
    static inline const QString kOk = QStringLiteral("OK");
    static inline const QString kError = QStringLiteral("Error");

    explicit IdentityGrid(QObject *parent = nullptr);

    // Empty outside the grid; setText ignores cells outside it.
    QString text(int row, int column) const;
    void setText(int row, int column, const QString &text);
    // The person may edit column 2 of rows 1 to 40 and column 1 of rows 1 and 2.
    static bool canEdit(int row, int column);
    static int rowOfResource(int resource) { return resource + 6; }

    // The resource of the row the person last selected: the row - 6, whatever the
    // column (0 or less for rows 0 to 6). 0 at start; a read does not reset it.
    int selectedResource() const { return m_selectedResource; }
    void selectCell(int row, int column);

    // The information label under "Read/write information:".
    const QString &information() const { return m_information; }
    void setInformation(const QString &text);

signals:
    void cellChanged(int row, int column);
    void informationChanged();

private:
    std::array<std::array<QString, kColumns>, kRows> m_cells;
    QString m_information;
    int m_selectedResource = 0;
};

} // namespace molvex
