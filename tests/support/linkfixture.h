#pragma once

#include "link/linkengine.h"
#include "session/portcontrol.h"
#include "unit/unitprotocol.h"
#include "recordingsurface.h"
#include "intelhex.h"
#include "simbus.h"
#include "virtualclock.h"

#include <QByteArray>
#include <QString>

namespace molvex::test {

// The link in virtual time: a clock, a simulated bus (no units until added), the link
// engine on it, a recording surface and the port control. Members are
// public; tests reach into them directly. Nothing is opened: call openAt() or use
// ports.setPortOpen as the code under test does.
struct LinkFixture {
    sim::VirtualClock clock;
    sim::SimBus bus{clock};
    LinkEngine link{bus, clock};
    RecordingSurface surface{&clock};
    PortControl ports{bus, surface, MachinePaths{}};

    // The engine as the operations use it: the units' value rule in force (a system
    // number's value is two characters).
    LinkFixture() { link.setValueLength(replyValueLength); }

    // A unit from a description in molvex-unitsim's --unit syntax
    // ("sys=5,type=U4,noreset"); an invalid one fails the test (throws).
    sim::UnitModel &addUnit(const QString &spec = {});
    sim::UnitModel &addUnit(const sim::UnitConfig &config) { return bus.addUnit(config); }

    // Opens the port at a baud, as setPortOpen and "set 9600" would.
    void openAt(int baud = 9600);

    // Leaves the engine as an earlier exchange that got this reply would: the reply
    // taken (value field, or the whole frame), the reply flag down again, no send
    // delay pending and the bus's transcript empty. replyFrame(): a text reply from unit 01 with a field and value.
    void receiveEarlier(const QByteArray &reply);
    static QByteArray replyFrame(const QByteArray &field, const QByteArray &value);

    // The transcript without times (">> ..." and "<< ..." lines), and with them.
    QStringList wire() const { return bus.transcript(false); }
    QStringList timedWire() const { return bus.transcript(true); }
};

// Frames with their check sums from sim/wirechecksum.h, not from the link's builders.
// A text frame with its check sum filled in: textFrame("sR1234ccFF16000000e").
QByteArray textFrame(const QByteArray &frame);

// A bootloader frame "#" + letter + serial field + data, check byte and CR.
QByteArray bootFrame(char letter, const QByteArray &serialField, const QByteArray &data);

} // namespace molvex::test
