/*
 * Runs ser2net for a test. It looks for the binary at two fixed paths and takes a free localhost
 * port for each line. It writes a YAML file with one connection per line and starts the process,
 * counting it as up once /proc/net/tcp shows every port listening. The ports and line settings are
 * kept so port() and url() can report them afterwards, so start() must run before them.
 */
#include "ser2net.h"

#include <QFile>
#include <QFileInfo>
#include <QTcpServer>

namespace molvex::test {

QString Ser2net::program()
{
    for (const char *path : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    return {};
}

int freeTcpPort()
{
    QTcpServer probe;
    // Listening on port 0 lets the system pick a port; the probe closes when the function returns,
    // leaving the port free. A failed listen gives 0.
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool listening(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // Rows are matched on the local address field, built from the port in upper-case hex padded to
    // four digits, and on the state field being "0A".
    const QByteArray local = "0100007F:" + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &row : table.readAll().split('\n')) {
        const QList<QByteArray> fields = row.simplified().split(' ');
        // simplified() collapses the column padding so split(' ') gives clean fields; the size
        // check skips the header-less empty last row.
        if (fields.size() > 3 && fields.at(1) == local && fields.at(3) == "0A")
            return true;
    }
    return false;
}

bool Ser2net::start(const QString &folder, const QList<Line> &lines, QString *error)
{
    const QString ser2net = program();
    if (ser2net.isEmpty()) {
        *error = QStringLiteral("ser2net is not installed (scripts/deps.sh installs it)");
        return false;
    }
    m_lines = lines;
    m_ports.clear();
    QByteArray yaml;
    for (int i = 0; i < lines.size(); ++i) {
        const int port = freeTcpPort();
        m_ports << port;
        // canonicalFilePath follows links to the real device and is empty when the path does not
        // exist.
        const QString device = QFileInfo(lines[i].device).canonicalFilePath();
        const QByteArray accepter = lines[i].accepter == Accepter::Rfc2217 ? "telnet(rfc2217),tcp" : "tcp";
        yaml += "connection: &line" + QByteArray::number(i) + "\n";
        yaml += "  accepter: " + accepter + ",127.0.0.1," + QByteArray::number(port) + "\n";
        yaml += "  connector: serialdev," + QFile::encodeName(device) + ",9600n81,local\n";
        yaml += "  options:\n    kickolduser: true\n";
        // Each non-empty line of the options text goes in as its own entry, indented under
        // options.
        for (const QString &option : lines[i].options.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            yaml += "    " + option.toUtf8() + "\n";
    }
    QFile config(folder + QStringLiteral("/ser2net.yaml"));
    // A short write counts as a failure like a failed open.
    if (!config.open(QIODevice::WriteOnly) || config.write(yaml) != yaml.size()) {
        *error = QStringLiteral("cannot write %1").arg(config.fileName());
        return false;
    }
    config.close();
    m_process.setErrorFile(folder + QStringLiteral("/ser2net.err"));
    // Foreground, debug output, no UUCP lock files, its pid file in the test's folder.
    const QStringList args{"-n", "-d", "-u", "-P", folder + QStringLiteral("/ser2net.pid"), "-c", config.fileName()};
    // The predicate is how m_process decides the server is ready: every chosen port must show as
    // listening.
    const bool up = m_process.start(ser2net, args, [this] {
        return std::all_of(m_ports.cbegin(), m_ports.cend(), [](int port) { return listening(port); });
    });
    if (!up)
        *error = QStringLiteral("ser2net did not start listening (see %1/ser2net.err)").arg(folder);
    return up;
}

QString Ser2net::url(int line) const
{
    // An index out of range yields a default Line, whose accepter is Rfc2217, and port 0.
    const QString scheme = m_lines.value(line).accepter == Accepter::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp");
    return QStringLiteral("%1://127.0.0.1:%2").arg(scheme).arg(port(line));
}

} // namespace molvex::test
