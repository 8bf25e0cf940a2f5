#pragma once

#include "networkport.h"
#include "portdoctor.h"

#include <QList>
#include <QString>

namespace molvex {

// What the doctor finds on a line behind the network.
struct NetworkCheck {
    QList<PortFinding> findings; // what keeps a download from working, each with its fix
    QString summary;             // what works, and what the round trip costs a transfer
    double roundTripMs = -1;     // -1: not measured
};

// A round trip above this costs a transfer more than the line itself often does.
inline constexpr double kSlowRoundTripMs = 20.0;
// The lines of the firmware file the doctor reckons the cost for.
inline constexpr int kReckonedLines = 1000;

// Connects to the port the URL names and, for rfc2217://, negotiates, sets and confirms
// 9600 baud and downloadBaud, and measures the round trip of one question to the server
// (for tcp://, the connection's own). Stop-and-wait pays one round trip per line: the
// summary says what that is per line and per kReckonedLines lines. A raw port whose fixed
// speed is not 9600 and downloadBaud is a finding, as is a slow round trip.
NetworkCheck examineNetworkPort(const QString &url, qint32 downloadBaud, const NetworkTimeouts &timeouts = {});

// "0.21 ms per line, 0.2 s per 1000 lines".
QString roundTripCost(double roundTripMs);

} // namespace molvex
