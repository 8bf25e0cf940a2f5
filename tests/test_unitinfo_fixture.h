#pragma once
// The identity page's operations on the simulated bus in virtual time: the link
// fixture, a grid and UnitInfo on them. The port starts at 57600 (the baud box's
// value), so that the 9600 of every exchange and each restored baud show.

#include "linkfixture.h"
#include "unitinfo/unitinfo.h"

#include <QList>
#include <QStringList>

namespace molvex::test {

struct UnitInfoFixture : LinkFixture {
    IdentityGrid grid;
    UnitInfo info{link, ports, surface, grid};

    UnitInfoFixture() { bus.setBaud(57600); }

    void setReadString(int row, const QString &text) { grid.setText(row, IdentityGrid::ReadString, text); }
    void setWriteString(int row, const QString &text) { grid.setText(row, IdentityGrid::WriteString, text); }
    QString readString(int row) const { return grid.text(row, IdentityGrid::ReadString); }
    QString status(int row) const { return grid.text(row, IdentityGrid::Status); }

    // The speeds at which the frames went out.
    QList<int> sentBauds() const
    {
        QList<int> bauds;
        for (const auto &e : bus.entries())
            if (e.sent)
                bauds << e.baud;
        return bauds;
    }
};

} // namespace molvex::test
