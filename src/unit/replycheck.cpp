/*
 * Checks a reply from the link against what was asked and turns it into a ReplyVerdict, which
 * holds either the value or a fault with a log line. checkReadReply and checkWriteReply first
 * handle no reply and a lone ACK. Both then share frameFault for the checks every text frame gets,
 * and a read must also name the field asked. readChecked and writeChecked send through sendAndWait
 * and read answer() only once the exchange reports Answered.
 */
#include "replycheck.h"

#include "link/frames.h"
#include "unitprotocol.h"

#include <optional>

namespace molvex {

namespace {

// "sS", four check-sum digits, "FF", the unit's code, the field, six value bytes, 'e'.
constexpr int kReadReplyLength = 19;

// Positions counted from 1, as the frame layouts count them.
QByteArray at(const QByteArray &frame, int from, int length)
{
    // mid counts from 0, so at(frame, 9, 2) takes frame[8] and frame[9].
    return frame.mid(from - 1, length);
}

QString text(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes);
}

ReplyVerdict fault(ReplyFault kind, const QString &reason, const QByteArray &from = {})
{
    return {kind, {}, from, reason};
}

bool printable(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (quint8(c) < 0x20 || quint8(c) > 0x7e)
            return false;
    return true;
}

// The faults every reply frame is looked at for, before what is particular to a read
// or a write: a text reply of printable bytes, to us, whose check sum adds up, from
// the unit asked. nullopt when none of them.
std::optional<ReplyVerdict> frameFault(const ReceivedReply &reply, const QByteArray &unitCode, bool valueOfSix)
{
    const QByteArray &frame = reply.frame;
    // Fifteen bytes is the floor for any text reply; the stricter 19 for a read is checked later.
    // Because the text test comes first, a frame that fails it is Garbled whatever else is wrong
    // with it.
    const bool textReply = reply.kind == ReceivedReply::Kind::Text && frame.size() >= 15 && frame.startsWith("sS") &&
                           frame.endsWith('e') && printable(frame);
    if (!textReply)
        return fault(ReplyFault::Garbled, QStringLiteral("garbled reply: ") + describeBytes(frame));
    const QByteArray from = at(frame, 9, 2);
    // Length is checked before address and sum, so an overlong read reply is reported by its value
    // length: a 20-byte frame gives 20 - 19 + 6 = 7 characters.
    if (valueOfSix && frame.size() != kReadReplyLength)
        return fault(ReplyFault::WrongLength,
                     QStringLiteral("reply value of %1 characters, expected %2")
                         .arg(frame.size() - kReadReplyLength + kValueLength)
                         .arg(kValueLength),
                     from);
    if (at(frame, 7, 2) != kToPc)
        return fault(ReplyFault::NotForUs, QStringLiteral("reply to %1, not to FF").arg(text(at(frame, 7, 2))), from);
    // A copy is run through addTextChecksum and compared whole. Any byte it changes means the
    // received sum digits at positions 3-6 are not the ones that function writes, and both sets of
    // digits go into the reason.
    QByteArray summed = frame;
    addTextChecksum(summed);
    if (summed != frame)
        return fault(ReplyFault::BadChecksum,
                     QStringLiteral("reply check sum %1, expected %2").arg(text(at(frame, 3, 4)), text(at(summed, 3, 4))),
                     from);
    // A request to "cc" accepts any unit's reply, but the unit code is still returned in from.
    if (unitCode != kAnyUnit && from != unitCode)
        return fault(ReplyFault::OtherUnit, QStringLiteral("reply from %1, expected %2").arg(text(from), text(unitCode)),
                     from);
    return std::nullopt;
}

ReplyVerdict noReply()
{
    return fault(ReplyFault::NoReply, QStringLiteral("no reply"));
}

} // namespace

ReplyVerdict checkReadReply(const ReceivedReply &reply, const QByteArray &unitCode, const QByteArray &field)
{
    if (reply.kind == ReceivedReply::Kind::None)
        return noReply();
    if (reply.kind == ReceivedReply::Kind::Ack)
        return fault(ReplyFault::Acknowledge, QStringLiteral("acknowledge without a value"));
    if (auto found = frameFault(reply, unitCode, true))
        return *found;
    const QByteArray &frame = reply.frame;
    const QByteArray from = at(frame, 9, 2);
    if (at(frame, 11, 2) != field)
        return fault(ReplyFault::OtherField,
                     QStringLiteral("reply for field %1, expected %2").arg(text(at(frame, 11, 2)), text(field)), from);
    // The value starts at position 13, and its length comes from replyValueLength: two characters
    // for field 16, six otherwise.
    return {ReplyFault::None, at(frame, 13, replyValueLength(frame)), from, {}};
}

ReplyVerdict checkWriteReply(const ReceivedReply &reply, const QByteArray &unitCode)
{
    if (reply.kind == ReceivedReply::Kind::None)
        return noReply();
    if (reply.kind == ReceivedReply::Kind::Ack)
        return {ReplyFault::None, {}, {}, {}};
    if (auto found = frameFault(reply, unitCode, false))
        return *found;
    return {ReplyFault::None, {}, at(reply.frame, 9, 2), {}};
}

ReplyVerdict readChecked(LinkEngine &link, const QByteArray &request)
{
    if (link.sendAndWait(request) != SendStatus::Answered)
        return noReply();
    // A request has the unit address at 7-8, where a reply has "FF", so the expected unit and
    // field are taken from the request itself.
    return checkReadReply(link.answer(), at(request, 7, 2), at(request, 11, 2));
}

ReplyVerdict writeChecked(LinkEngine &link, const QByteArray &request, const QByteArray &unitCode)
{
    if (link.sendAndWait(request) != SendStatus::Answered)
        return noReply();
    return checkWriteReply(link.answer(), unitCode);
}

} // namespace molvex
