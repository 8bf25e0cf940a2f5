#pragma once

#include "link/linkengine.h"

#include <QByteArray>
#include <QString>

namespace molvex {

// Why a reply is no answer, or None when it is one. In the order they are looked for.
enum class ReplyFault {
    None,
    NoReply,      // nothing completed
    Acknowledge,  // a lone ACK where a value was asked
    Garbled,      // not a text reply "sS" ... 'e' of printable bytes (a bootloader frame too)
    WrongLength,  // a text reply, but its value is not six characters long
    NotForUs,     // addressed to another unit than "FF"
    BadChecksum,  // its check sum does not add up
    OtherUnit,    // from another unit than the one asked
    OtherField,   // names another field than the one asked
};

// The verdict on one reply: the value it carries, or the fault and its reason.
struct ReplyVerdict {
    ReplyFault fault = ReplyFault::NoReply;
    QByteArray value;  // None: the field's value (two characters for field "16", else six)
    QByteArray from;   // the code the reply came from (positions 9-10), where it has one
    QString reason;    // one line for the activity log; empty for None
    bool sound() const { return fault == ReplyFault::None; }
};

// Whether a reply answers a read of field from the unit with code unitCode ("cc": any
// unit). It must be a whole text reply of 19 printable bytes, "sS", four check-sum
// digits that add up (the sum of positions 1, 2 and 7..18), "FF", the unit's code,
// the field asked, six value characters, 'e'.
ReplyVerdict checkReadReply(const ReceivedReply &reply, const QByteArray &unitCode, const QByteArray &field);

// Whether a reply answers a write to the unit with code unitCode ("cc": any unit): a
// lone ACK does; a frame must be a text reply to "FF" whose check sum adds up and that
// comes from that unit. Its field and value are the unit's business.
ReplyVerdict checkWriteReply(const ReceivedReply &reply, const QByteArray &unitCode);

// A read request (a text frame as buildTextFrame makes it) sent with sendAndWait, and
// the verdict on what answered it, against the request's own address (positions 7-8)
// and field (11-12). NoReply when nothing answered. LinkFailure passes through.
ReplyVerdict readChecked(LinkEngine &link, const QByteArray &request);

// A write sent with sendAndWait and the verdict on what answered it. unitCode: the unit
// that is to answer ("cc": any).
ReplyVerdict writeChecked(LinkEngine &link, const QByteArray &request, const QByteArray &unitCode);

} // namespace molvex
