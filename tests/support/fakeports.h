#pragma once

#include "ports/portenumerator.h"

#include <memory>

namespace molvex::test {

// Ports that a test plugs in and pulls out. The list is shared, so a test keeps a handle
// while a window owns the enumerator; probes() counts the listings that looked at states.
class FakePortEnumerator : public PortEnumerator {
public:
    struct Shared {
        QList<PortFacts> ports;
        int probes = 0;
    };
    FakePortEnumerator() : m_shared(std::make_shared<Shared>()) {}
    std::shared_ptr<Shared> shared() const { return m_shared; }
    QList<PortFacts> ports(bool probe) const override;

private:
    std::shared_ptr<Shared> m_shared;
};

// A port as Qt's port information and the by-id folder would describe it; free.
PortFacts usbAdapter(const QString &device, const QString &byIdName, const QString &product = QStringLiteral("FT232R USB UART"));
PortFacts comPort(int number, const QString &device, PortState state = PortState::Free);

} // namespace molvex::test
