#pragma once

#include "link/port.h"
#include "unitmodel.h"
#include "virtualclock.h"

#include <QList>
#include <QStringList>
#include <deque>
#include <map>
#include <memory>

namespace molvex::sim {

// A serial port on a simulated bus, in virtual time. Bytes put into the port go on
// the line at the port's baud (ten bit times each) and reach every unit when they
// have arrived; units hear only at their own speed. What the units send comes back
// paced at the speed they sent it: by default a whole answer arrives as one
// data-available event when its last byte is in; bytes sent at another speed than
// the port's arrive as garbage (each with its top bit set).
//
// Every put() and every delivered chunk goes into a transcript, in virtual time.
class SimBus : public Port {
    Q_OBJECT
public:
    explicit SimBus(VirtualClock &clock, QObject *parent = nullptr);
    ~SimBus() override;

    UnitModel &addUnit(const UnitConfig &config = {});
    UnitModel &unit(int index) { return *m_units.at(size_t(index)).model; }
    int unitCount() const { return int(m_units.size()); }

    // Port.
    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    QString device() const override { return m_device; }
    void setDevice(const QString &device) override;
    int baud() const override { return m_baud; }
    void setBaud(int baud) override;
    int outFree() const override;
    void put(const QByteArray &bytes) override;
    int bytesAvailable() const override { return int(m_in.size() - m_inPos); }
    char getChar() override;
    void flushIn() override
    {
        m_in.clear();
        m_inPos = 0;
    }
    void flushOut() override;

    // Knobs.
    // open() throws PortError: another program holds the device, or (with a reason)
    // the device cannot be opened for that reason. The error names device as the one
    // that refused (none by default: there is nothing on the machine to look at).
    void setOpenFails(bool fails, const QString &reason = {}, const QString &device = {})
    {
        m_openFails = fails;
        m_openFailure = reason;
        m_openDevice = device;
    }
    void setPutFails(bool fails) { m_putFails = fails; }     // put() throws PortError
    void setOutFree(int bytes) { m_outFreeOverride = bytes; } // -1: as the line drains
    void setReplyChunkSize(int bytes) { m_chunkSize = bytes; } // 0: whole answers
    // Answers of two units that overlap on the line arrive as one collided answer (see
    // collide()) instead of one after the other. Whole answers only (chunk size 0).
    void setCollisions(bool on) { m_collisions = on; }
    // The adapter goes away: the port closes itself and reports lost(reason).
    void unplug(const QString &reason);

    // Bytes that arrive at the port as one chunk at atUs (now when -1), as if a unit
    // had sent them at the port's speed. For split replies and garbage.
    void injectReceived(const QByteArray &bytes, qint64 atUs = -1);

    struct Entry {
        qint64 us;        // virtual time: put() for sent, delivery for received
        bool sent;        // true: ">>" from the port; false: "<<" to the port
        int baud;         // port speed at that moment
        QByteArray bytes;
    };
    const QList<Entry> &entries() const { return m_entries; }
    // "12.345 >> sR0926ccFF16000000e": milliseconds with three decimals, direction,
    // bytes as describeBytes writes them. Without times: ">> sR0926ccFF16000000e".
    QStringList transcript(bool withTimes = true) const;
    QList<QByteArray> sentFrames() const;
    void clearTranscript() { m_entries.clear(); }
    int putCount() const { return m_putCount; }
    int openCount() const { return m_openCount; }

private:
    struct Member {
        std::unique_ptr<UnitModel> model;
        qint64 txFreeUs = 0;
    };
    struct Transmission {
        VirtualClock::EventId event;
        QByteArray bytes;
        int baud;
        qint64 startUs;
    };

    void transmitted(quint64 serial);
    void unitsHear(const QByteArray &bytes, int baud, qint64 lastUs);
    void schedule(Member &member, const Emission &emission);
    bool collideInAir(Member &member, const Emission &emission);
    void deliverAt(qint64 dueUs, const QByteArray &bytes, int baud, VirtualClock::EventId *event = nullptr);
    void deliver(const QByteArray &bytes, int baud);

    VirtualClock &m_clock;
    // Clock events outlive nothing: they hold this weakly.
    std::shared_ptr<SimBus *> m_self;
    std::deque<Member> m_units;
    bool m_open = false;
    QString m_device{"1"};
    int m_baud = 9600;
    QByteArray m_in;     // received, from m_inPos on not yet taken
    qsizetype m_inPos = 0;
    qint64 m_txFreeUs = 0;
    std::map<quint64, Transmission> m_pending;
    quint64 m_nextTx = 1;
    bool m_openFails = false;
    QString m_openFailure;
    QString m_openDevice;
    bool m_putFails = false;
    int m_outFreeOverride = -1;
    int m_chunkSize = 0;
    bool m_collisions = false;
    // The last unit answer on its way, while collisions are modelled.
    struct InAir {
        const UnitModel *sender = nullptr;
        QByteArray bytes;
        int baud = 0;
        qint64 startUs = 0;
        qint64 endUs = 0;
        VirtualClock::EventId event = 0;
    };
    InAir m_inAir;
    int m_putCount = 0;
    int m_openCount = 0;
    QList<Entry> m_entries;
};

} // namespace molvex::sim
