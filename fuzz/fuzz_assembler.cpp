// fuzz_assembler: the receive assembler (LinkEngine::assemble) on arbitrary bytes in
// arbitrary chunks.
//
// Input: records, each starting with a header byte h.
//   h == 0xFF  toggles whole replies on both engines;
//   h == 0xFE  restarts both assemblers (as a send does);
//   otherwise  h is a chunk length; the next byte k says how the chunk is taken (see
//              takeChunk) and the chunk's bytes follow (fewer when the input ends).
// Two engines hear the same bytes: one in the chunks as given, one a byte at a time.
// Where a chunk ends, both must stand at the same place and agree on what completed, and
// the reply check judges the answer without fault.
#include "link/clock.h"
#include "link/frames.h"
#include "link/linkengine.h"
#include "link/port.h"
#include "unit/replycheck.h"
#include "unit/unitcommands.h"

#include <QByteArray>
#include <QDateTime>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace molvex;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_assembler: %s\n", what);
    std::abort();
}

void check(bool ok, const char *what)
{
    if (!ok)
        fail(what);
}

// Serves the bytes delivered to it, each once; nothing sent goes anywhere.
class FuzzPort : public Port {
public:
    void deliver(QByteArrayView bytes) { m_in.append(bytes); }
    qsizetype taken() const { return m_pos; }
    char peek() const { return m_in[m_pos]; }

    void open() override {}
    void close() override {}
    bool isOpen() const override { return true; }
    QString device() const override { return QStringLiteral("fuzz"); }
    void setDevice(const QString &) override {}
    int baud() const override { return 9600; }
    void setBaud(int) override {}
    int outFree() const override { return 4096; }
    void put(const QByteArray &) override {}
    int bytesAvailable() const override { return int(m_in.size() - m_pos); }
    char getChar() override
    {
        check(m_pos < m_in.size(), "getChar without a byte ready");
        return m_in[m_pos++];
    }
    void flushIn() override {}
    void flushOut() override {}

private:
    QByteArray m_in;
    qsizetype m_pos = 0;
};

// Time stands still; nothing is ever scheduled.
class StillClock : public Clock {
public:
    qint64 monoMs() const override { return 0; }
    QDateTime now() const override { return {}; }
    void sleepUntil(qint64) override {}
    bool pump(qint64) override { return true; }
    std::unique_ptr<Alarm> makeAlarm(std::function<void()>) override { return nullptr; }
};

// A payload is empty (ACK), a value field (2 or 6 bytes) or a whole text reply.
bool plausiblePayload(const QByteArray &p)
{
    const qsizetype n = p.size();
    return n == 0 || n == 2 || n == 6 || (n >= 15 && n <= kReceiveBufferSize);
}

struct Rig {
    FuzzPort chunkedPort;
    FuzzPort bytePort;
    StillClock clock;
    LinkEngine chunked{chunkedPort, clock};
    LinkEngine single{bytePort, clock};
    // The unit commands keep the check sums of the replies each engine completes.
    UnitCommands chunkedCommands{chunked};
    UnitCommands singleCommands{single};
    int signalled = 0; // replyCompleted of the chunked engine

    Rig()
    {
        QObject::connect(&chunked, &LinkEngine::replyCompleted, &chunked, [this] { ++signalled; });
    }

    void deliver(QByteArrayView bytes)
    {
        chunkedPort.deliver(bytes);
        bytePort.deliver(bytes);
    }

    // What the byte-at-a-time engine made of the bytes of one chunk.
    struct Taken {
        bool lastCompleted = false; // the last byte completed a reply
        QByteArray payload;         // that reply's payload
        bool ackSeen = false;       // an ACK completed a reply somewhere in the chunk
    };

    // Brings the byte-at-a-time engine up to the chunked one.
    Taken catchUp()
    {
        Taken t;
        while (bytePort.taken() < chunkedPort.taken()) {
            const char c = bytePort.peek();
            const Assembly a = single.assemble(1);
            check(plausiblePayload(a.payload), "implausible payload, byte at a time");
            t.lastCompleted = a.frameDone;
            t.payload = a.payload;
            t.ackSeen = t.ackSeen || (a.frameDone && c == kAck);
        }
        return t;
    }

    // Takes one chunk the way k says: by the port's signal for all that is available,
    // or by assemble() with a count below, at or above the chunk's length.
    void takeChunk(uint8_t k, int length)
    {
        const int available = chunkedPort.bytesAvailable();
        const qsizetype before = chunkedPort.taken();
        const int signalledBefore = signalled;
        const int amount = k >> 2;
        int count = available;
        Assembly result;
        bool viaSignal = false;
        switch (k & 3) {
        case 0:
            viaSignal = true;
            emit chunkedPort.dataAvailable(available);
            break;
        case 1:
            count = length - amount;
            break;
        case 2:
            count = amount == 63 ? INT_MAX : length + amount;
            break;
        default:
            count = amount - 32;
            break;
        }
        if (!viaSignal)
            result = chunked.assemble(count);
        const qsizetype took = chunkedPort.taken() - before;
        check(took == std::clamp(count, 0, available), "took other than min(count, available) bytes");

        // A chunk completes a reply when its last byte did, or when an ACK in it did
        // and no busy answer withdrew the reply flag after it.
        const Taken ref = catchUp();
        const bool done = took > 0 && (ref.lastCompleted || (ref.ackSeen && chunked.replyFlag()));
        if (viaSignal) {
            check(chunked.lastChunkCompletedReply() == done, "lastChunkCompletedReply differs from byte at a time");
            check(signalled - signalledBefore == (done ? 1 : 0), "replyCompleted not once per completed chunk");
        } else {
            check(result.frameDone == done, "frameDone differs from byte at a time");
            check(plausiblePayload(result.payload), "implausible payload, chunked");
            if (done)
                check(result.payload == chunked.lastReply(), "frameDone, but lastReply is not the payload");
        }
        if (done) {
            check(chunked.replyFlag(), "frameDone without the reply flag");
            check(chunked.lastReply().size() <= kReceiveBufferSize, "lastReply longer than the buffer");
            if (ref.lastCompleted && !ref.payload.isEmpty())
                check(chunked.lastReply() == ref.payload, "chunking changed a reply's payload");
        }
        compareStates();
    }

    void compareStates()
    {
        for (const LinkEngine *e : {&chunked, &single}) {
            check(e->assemblerPosition() >= 1 && e->assemblerPosition() <= kReceiveBufferSize + 1,
                  "assembler position outside 1..buffer size + 1");
            check(e->lastReply().size() <= kReceiveBufferSize, "lastReply longer than the buffer");
            check(plausiblePayload(e->lastReply()), "implausible lastReply");
        }
        for (const UnitCommands *c : {&chunkedCommands, &singleCommands}) {
            check(c->storedChecksum().isEmpty() || c->storedChecksum().size() == 6, "stored check sum not 6 bytes");
            check(c->calculatedChecksum().isEmpty() || c->calculatedChecksum().size() == 6,
                  "calculated check sum not 6 bytes");
        }
        check(chunked.assemblerPosition() == single.assemblerPosition(), "chunking moved the assembler position");
        check(chunked.replyFlag() == single.replyFlag(), "chunking changed the reply flag");
        check(chunkedCommands.storedChecksum() == singleCommands.storedChecksum(), "chunking changed the stored check sum");
        check(chunkedCommands.calculatedChecksum() == singleCommands.calculatedChecksum(),
              "chunking changed the calculated check sum");
        // The answer behind the flag, whole, and the one judge of replies on it.
        const ReceivedReply &answer = chunked.answer();
        check((answer.kind == ReceivedReply::Kind::None) != chunked.replyFlag(), "answer and reply flag disagree");
        check(answer.kind == single.answer().kind && answer.frame == single.answer().frame,
              "chunking changed the answer");
        check(answer.frame.size() <= kReceiveBufferSize, "answer longer than the buffer");
        const ReplyVerdict verdict = checkReadReply(answer, "cc", answer.frame.mid(10, 2));
        check(!verdict.sound() || verdict.value.size() == 6 || verdict.value.size() == 2, "sound value not 2 or 6 bytes");
        check(verdict.sound() == verdict.reason.isEmpty(), "a verdict without its reason");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Rig rig;
    bool whole = false;
    size_t i = 0;
    while (i < size) {
        const uint8_t h = data[i++];
        if (h == 0xFF) {
            whole = !whole;
            rig.chunked.setWholeReplies(whole);
            rig.single.setWholeReplies(whole);
            continue;
        }
        if (h == 0xFE) {
            rig.chunked.restartAssembler();
            rig.single.restartAssembler();
            rig.compareStates();
            continue;
        }
        const uint8_t k = i < size ? data[i++] : 0;
        const size_t length = std::min<size_t>(h, size - i);
        rig.deliver(QByteArrayView(data + i, qsizetype(length)));
        i += length;
        rig.takeChunk(k, int(length));
    }
    // Whatever is left over is taken in one go.
    rig.takeChunk(0, 0);
    check(rig.chunkedPort.bytesAvailable() == 0, "bytes left after taking all");
    return 0;
}
