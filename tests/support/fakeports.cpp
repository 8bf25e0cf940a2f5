/*
 * Builds port lists for tests. The fake enumerator returns a copy of the shared list, and two
 * helpers make the facts of a USB adapter or of a numbered COM port.
 */
#include "fakeports.h"

namespace molvex::test {

QList<PortFacts> FakePortEnumerator::ports(bool probe) const
{
    QList<PortFacts> out = m_shared->ports;
    // Only a probing listing is counted and keeps the states; otherwise the copy reports Unknown
    // states, and the shared list is left as the test set it.
    if (probe)
        ++m_shared->probes;
    else
        for (PortFacts &facts : out)
            facts.state = PortState::Unknown;
    return out;
}

PortFacts usbAdapter(const QString &device, const QString &byIdName, const QString &product)
{
    PortFacts facts;
    facts.device = device;
    facts.byIdName = byIdName;
    facts.description = product;
    facts.manufacturer = QStringLiteral("FTDI");
    facts.serialNumber = QStringLiteral("A10K1234");
    facts.vendorId = 0x0403;
    facts.productId = 0x6001;
    facts.state = PortState::Free;
    return facts;
}

PortFacts comPort(int number, const QString &device, PortState state)
{
    PortFacts facts;
    facts.device = device;
    facts.comNumber = number;
    facts.state = state;
    return facts;
}

} // namespace molvex::test
