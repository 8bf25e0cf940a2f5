#include "linkfixture.h"

#include "unitoptions.h"
#include "wirechecksum.h"

#include <stdexcept>

namespace molvex::test {

sim::UnitModel &LinkFixture::addUnit(const QString &spec)
{
    sim::UnitConfig config;
    QString error;
    if (!sim::parseUnitSpec(spec, config, &error))
        throw std::invalid_argument(error.toStdString());
    return bus.addUnit(config);
}

void LinkFixture::openAt(int baud)
{
    bus.open();
    bus.setBaud(baud);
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
