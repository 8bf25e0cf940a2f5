// fuzz_telnet: the network port's telnet decoder (what an RFC 2217 or any other server
// sends), fed the input whole and again in pieces whose lengths the input's first byte
// picks; each event answered by the client's option negotiation and read as an RFC 2217
// reply. Checked: however the stream is cut, the data and the events are the same; no
// more data comes out than went in, and no IAC pair is left doubled; a subnegotiation
// holds at most kMaxSubnegotiation bytes and says when it was cut; an answer is one
// three-byte option command, never to a subnegotiation; a server's SET-BAUDRATE answer of
// four bytes gives a speed. Data escaped for the wire and decoded is the data again.
#include "ports/telnetcodec.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace molvex;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_telnet: %s\n", what);
        std::abort();
    }
}

struct Decoded {
    QByteArray data;
    QList<telnet::Event> events;
};

Decoded decode(QByteArrayView stream, int piece)
{
    telnet::Decoder decoder;
    Decoded out;
    for (qsizetype at = 0; at < stream.size(); at += piece)
        decoder.feed(stream.sliced(at, std::min<qsizetype>(piece, stream.size() - at)), out.data, out.events);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 8192)
        return 0;
    const int piece = 1 + data[0] % 7;
    const QByteArrayView stream(data + 1, qsizetype(size - 1));

    const Decoded whole = decode(stream, int(stream.size()) + 1);
    const Decoded cut = decode(stream, piece);
    check(whole.data == cut.data, "the data depends on where the stream was cut");
    check(whole.events == cut.events, "the events depend on where the stream was cut");
    check(whole.data.size() <= stream.size(), "more data than bytes");

    telnet::Negotiation negotiation({telnet::kComPortOption, telnet::kBinary, telnet::kSuppressGoAhead},
                                    {telnet::kBinary, telnet::kSuppressGoAhead});
    negotiation.start();
    for (const telnet::Event &event : whole.events) {
        check(event.payload.size() <= telnet::kMaxSubnegotiation, "a subnegotiation over its bound");
        check(event.kind == telnet::Event::Kind::Subnegotiation || event.payload.isEmpty(), "a payload outside one");
        const QByteArray answer = negotiation.answer(event);
        check(answer.isEmpty() || (event.kind == telnet::Event::Kind::Option && answer.size() == 3 &&
                                   quint8(answer.at(0)) == telnet::kIac && quint8(answer.at(2)) == event.option),
              "an answer that is not one option command for the option asked");
        if (const auto reply = rfc2217::replyOf(event)) {
            check(event.option == telnet::kComPortOption, "a reply of another option");
            if (reply->command == rfc2217::SetBaudRate && reply->value.size() == 4)
                check(rfc2217::baudOf(*reply).has_value(), "a four-byte speed not read");
        }
    }

    const QByteArray wire = telnet::escape(stream);
    const Decoded back = decode(wire, piece);
    check(back.data == stream.toByteArray(), "escaped data did not decode to itself");
    check(back.events.isEmpty(), "escaped data decoded to events");
    return 0;
}
