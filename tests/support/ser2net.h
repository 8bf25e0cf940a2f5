#pragma once

#include "childprocess.h"

#include <QList>
#include <QString>

namespace molvex::test {

// Debian's ser2net in front of serial devices, started by a test on 127.0.0.1 with a
// generated configuration in a folder of the test's, and stopped when the object goes.
class Ser2net {
public:
    enum class Accepter { Rfc2217, Raw };
    struct Line {
        Accepter accepter = Accepter::Rfc2217;
        QString device; // the serial device (a link is followed)
        QString options; // more YAML under the connection's options, one "name: value" a line
    };

    // Where the program is; empty when it is not installed.
    static QString program();
    // Writes folder/ser2net.yaml (one connection per line, each on a free port) and starts
    // ser2net in the foreground; true once every port listens. Why not in *error.
    bool start(const QString &folder, const QList<Line> &lines, QString *error);
    int port(int line) const { return m_ports.value(line); }
    // rfc2217://127.0.0.1:PORT or tcp://127.0.0.1:PORT.
    QString url(int line) const;
    // SIGKILL: the connections drop as a crashed server's do.
    void kill() { m_process.kill(); }
    void stop() { m_process.stop(); }

private:
    ChildProcess m_process;
    QList<Line> m_lines;
    QList<int> m_ports;
};

// A TCP port on 127.0.0.1 that nothing listens on now.
int freeTcpPort();
// Whether something listens on 127.0.0.1:port (as /proc/net/tcp tells it: nothing connects).
bool listening(int port);

} // namespace molvex::test
