/*
 * Builds units for the fixture's simulated bus from spec text, opens the bus at a baud, primes the
 * link engine as if an earlier reply had arrived, and makes text and bootloader frames whose check
 * sums come from the simulator's checksum code rather than the link's.
 */
#include "linkfixture.h"

#include "unitoptions.h"
#include "wirechecksum.h"

#include <stdexcept>

namespace molvex::test {

sim::UnitModel &LinkFixture::addUnit(const QString &spec)
{
    sim::UnitConfig config;
    QString error;
    // A spec that does not parse throws std::invalid_argument carrying the parser's message, which
    // fails the calling test.
    if (!sim::parseUnitSpec(spec, config, &error))
        throw std::invalid_argument(error.toStdString());
    return bus.addUnit(config);
}

void LinkFixture::openAt(int baud)
{
    bus.open();
    bus.setBaud(baud);
}

void LinkFixture::receiveEarlier(const QByteArray &reply)
{
    const LinkDelays delays = link.delays();
    // Only the first delay is zeroed, so pumpPending handles the injected reply at once; the other
    // two are kept and all three restored afterwards.
    link.setDelays({0, delays.repeatDelayMs, delays.returnDelay});
    bus.injectReceived(reply);
    clock.pumpPending();
    link.setDelays(delays);
    // The reply flag and transcript are cleared last, after the reply has been taken.
    link.clearReplyFlag();
    bus.clearTranscript();
}

QByteArray LinkFixture::replyFrame(const QByteArray &field, const QByteArray &value)
{
    return textFrame("sS1234FF01" + field + value + "e");
}

QByteArray textFrame(const QByteArray &frame)
{
    QByteArray out = frame;
    sim::fillTextChecksum(out);
    return out;
}

QByteArray bootFrame(char letter, const QByteArray &serialField, const QByteArray &data)
{
    QByteArray out = QByteArray("#") + letter + serialField + data + char(244) + char(13);
    sim::fillBootChecksum(out);
    return out;
}

} // namespace molvex::test
