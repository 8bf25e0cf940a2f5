/*
 * Encodes and decodes the telnet layer under an RFC 2217 link. Decoder::feed is a byte-by-byte
 * state machine that passes data through, undoes doubled IACs and collects option, command and
 * subnegotiation events, keeping its state between chunks. escape, option and subnegotiation build
 * the outgoing forms, and Negotiation tracks each option per side to decide which option events
 * need an answer. The rfc2217 functions wrap COM-PORT-OPTION commands in a subnegotiation and pick
 * the server's replies out of decoded events.
 */
#include "telnetcodec.h"

#include <utility>

namespace molvex::telnet {

namespace {

QByteArray byteString(std::initializer_list<quint8> values)
{
    QByteArray out;
    out.reserve(qsizetype(values.size()));
    for (const quint8 v : values)
        out.append(char(v));
    return out;
}

} // namespace

void Decoder::feed(QByteArrayView chunk, QByteArray &data, QList<Event> &events)
{
    for (const char c : chunk) {
        const quint8 b = quint8(c);
        switch (m_state) {
        case State::Data:
            if (b == kIac)
                m_state = State::Iac;
            else
                data.append(c);
            break;
        case State::SbIac:
            // IAC IAC inside a subnegotiation is one literal 255 in the payload, capped like any
            // other byte.
            if (b == kIac) {
                if (m_sb.payload.size() < kMaxSubnegotiation)
                    m_sb.payload.append(c);
                else
                    m_sb.truncated = true;
                m_state = State::SbData;
                break;
            }
            // E.g. IAC SB 44 1 IAC WILL 3 yields the subnegotiation event, then WILL is handled as
            // the command after IAC and 3 completes an Option event.
            endSubnegotiation(events);
            m_state = State::Data;
            if (b == kSe)
                break;
            [[fallthrough]]; // a command that ended the subnegotiation early
        case State::Iac:
            m_state = State::Data;
            if (b == kIac)
                data.append(c);
            else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                m_verb = b;
                m_state = State::Verb;
            } else if (b == kSb)
                m_state = State::SbOption;
            else
                events.append(Event{Event::Kind::Command, b, 0, {}, false});
            break;
        case State::Verb:
            events.append(Event{Event::Kind::Option, m_verb, b, {}, false});
            m_state = State::Data;
            break;
        case State::SbOption:
            m_sb = Event{Event::Kind::Subnegotiation, kSb, b, {}, false};
            m_state = State::SbData;
            break;
        case State::SbData:
            if (b == kIac)
                m_state = State::SbIac;
            else if (m_sb.payload.size() < kMaxSubnegotiation)
                m_sb.payload.append(c);
            else
                m_sb.truncated = true;
            break;
        }
    }
}

void Decoder::endSubnegotiation(QList<Event> &events)
{
    events.append(std::exchange(m_sb, Event()));
}

QByteArray escape(QByteArrayView data)
{
    QByteArray out;
    // Reserves the exact output size: each IAC adds one byte, e.g. 3 bytes holding one 255 give 4.
    out.reserve(data.size() + data.count(char(kIac)));
    for (const char c : data) {
        out.append(c);
        if (quint8(c) == kIac)
            out.append(c);
    }
    return out;
}

QByteArray option(quint8 verb, quint8 opt)
{
    return byteString({kIac, verb, opt});
}

QByteArray subnegotiation(quint8 opt, QByteArrayView payload)
{
    QByteArray out = byteString({kIac, kSb, opt});
    out += escape(payload);
    out += char(kIac);
    out += char(kSe);
    return out;
}

Negotiation::Negotiation(QList<quint8> localWanted, QList<quint8> remoteWanted)
    : m_localWanted(std::move(localWanted)), m_remoteWanted(std::move(remoteWanted))
{
}

QByteArray Negotiation::start()
{
    QByteArray out;
    // Only options still No are asked and become Asked, so a second start() sends nothing for
    // them.
    for (const quint8 opt : std::as_const(m_localWanted))
        if (m_local[opt] == Side::No) {
            m_local[opt] = Side::Asked;
            out += option(kWill, opt);
        }
    for (const quint8 opt : std::as_const(m_remoteWanted))
        if (m_remote[opt] == Side::No) {
            m_remote[opt] = Side::Asked;
            out += option(kDo, opt);
        }
    return out;
}

QByteArray Negotiation::answer(const Event &event)
{
    if (event.kind != Event::Kind::Option)
        return {};
    const quint8 opt = event.option;
    const bool enable = event.verb == kWill || event.verb == kDo;
    // DO/DONT concern this end's option and are answered with WILL/WONT; WILL/WONT concern the
    // server's and are answered with DO/DONT.
    const bool ours = event.verb == kDo || event.verb == kDont; // about what this end does
    Side &side = ours ? m_local[opt] : m_remote[opt];
    const bool wanted = (ours ? m_localWanted : m_remoteWanted).contains(opt);
    const quint8 yes = ours ? kWill : kDo;
    const quint8 no = ours ? kWont : kDont;
    if (enable) {
        // An enable for an option already on gets no answer; answering would start a loop.
        if (side == Side::Yes)
            return {};
        if (!wanted)
            return option(no, opt);
        const bool asked = side == Side::Asked;
        side = Side::Yes;
        // If this end had asked, the server's enable is the reply and nothing is sent; an unasked
        // enable of a wanted option is agreed to, e.g. DO 0 answered with WILL 0.
        return asked ? QByteArray() : option(yes, opt);
    }
    // A disable of an option that was on is acknowledged; a refusal of one this end had asked for
    // is only recorded.
    if (side == Side::No)
        return {};
    const bool wasOn = side == Side::Yes;
    side = Side::No;
    if (ours && !wasOn)
        m_localRefused[opt] = true;
    return wasOn ? option(no, opt) : QByteArray();
}

} // namespace molvex::telnet

namespace molvex::rfc2217 {

QByteArray request(Command command, QByteArrayView value)
{
    QByteArray payload(1, char(command));
    payload += value;
    return telnet::subnegotiation(telnet::kComPortOption, payload);
}

QByteArray setBaudRate(quint32 baud)
{
    QByteArray value;
    // Four bytes, most significant first, e.g. 57600 becomes 00 00 E1 00.
    for (const int shift : {24, 16, 8, 0})
        value.append(char(quint8(baud >> shift)));
    return request(SetBaudRate, value);
}

QByteArray setByte(Command command, quint8 value)
{
    return request(command, QByteArray(1, char(value)));
}

std::optional<Reply> replyOf(const telnet::Event &event)
{
    if (event.kind != telnet::Event::Kind::Subnegotiation || event.option != telnet::kComPortOption ||
        event.payload.isEmpty())
        return std::nullopt;
    const quint8 code = quint8(event.payload.at(0));
    // Only codes 100 to 112, the answers to Signature through PurgeData, count; a client's own
    // command codes are rejected.
    if (code < kServerOffset || code > kServerOffset + PurgeData)
        return std::nullopt;
    return Reply{Command(code - kServerOffset), event.payload.mid(1)};
}

std::optional<quint32> baudOf(const Reply &reply)
{
    if (reply.command != SetBaudRate || reply.value.size() != 4)
        return std::nullopt;
    quint32 baud = 0;
    for (const char c : reply.value)
        baud = (baud << 8) | quint8(c);
    return baud;
}

} // namespace molvex::rfc2217
