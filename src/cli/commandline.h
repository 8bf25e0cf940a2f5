#pragma once

#include "download/downloadrequest.h"
#include "ports/machinepaths.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace molvex {

// read and write: the identity and resources of one unit, as the page "Get/set
// information from Unit" reads and writes them.
struct UnitInfoRequest {
    QString port;
    QString baud = QStringLiteral("9600"); // the baud box, restored after an exchange
    QString sysNr = QStringLiteral("cc");  // the Sys nr cell: "cc" or a decimal 1..359
    QStringList items;                      // read: serial, sysnr, version, checksum1,
                                            // checksum2, res:N, resources; no repeats
    bool writeSerial = false;               // write serial (else write sysnr)
    QString value;                          // write serial: the new serial; sysnr: the new number
    QString serial;                         // write sysnr: the unit's serial (--serial)
    QString typeCode;                       // write sysnr: --type
    bool json = false;
};

// One --port of a download: the device and, for PORT:SET, the port's own set.
struct LinePort {
    QString device;  // a COM number or an absolute device path
    QString setText; // empty: the units the command names for every port
    bool operator==(const LinePort &) const = default;
};

// What molvex-cli was asked to do.
struct CommandLine {
    enum class Command { Download, Read, Write };
    Command command = Command::Download;
    bool verbose = false;
    bool force = false;      // send a firmware file that fails the check
    DownloadRequest request; // everything but the firmware, which is found later
    QString typeCode;        // --type
    QString version;         // --version
    UnitInfoRequest info;    // read and write
    // download: every --port in the order given. With one, request is that port's whole
    // download; with several, each port runs request with its own device and set.
    QList<LinePort> ports;
    QString workerTag;       // set: one line of several, run by the command that supervises it
};

// download, read and write: one command line, whose first positional argument names
// the command (options may come before it). --help is the scaffold's (commands.h).
// Reads the arguments (the program name first). False for a wrong command line, with
// the reason in *error; nothing is opened to decide (--port auto and a stable name look
// at the machine's list of ports, in the folders paths names).
bool parseCommandLine(const QStringList &arguments, const MachinePaths &paths, CommandLine &out, QString *error);

// A --port text: PORT or PORT:SET. The set is what follows the last ':' when that text
// holds a digit and nothing but digits, ',', '-' and blanks, and something comes before
// the ':'. A device whose own name ends that way is given with one more ':' at its end,
// which is dropped ("/dev/odd:1:" is the device /dev/odd:1). Device paths such as
// /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0 are therefore taken whole.
// A network URL keeps its own ":PORT": "rfc2217://h:4001" is one port, and
// "rfc2217://h:4001:1-3" that port with the set 1-3 (whatever follows the URL's port
// and one more ':').
LinePort splitPortSet(const QString &text);

// The command line of the worker that runs the port'th download of a command of several
// ports on its own: the same choices, its one port and set, and --worker tag.
QStringList workerArguments(const CommandLine &command, int port, const QString &tag);

// The row of the firmware list for --version: the exact version text, else the one that
// starts with it. -1 when there is none, or more than one (*ambiguous), with the
// reason in *problem.
int versionRow(const QStringList &versions, const QString &wanted, QString *problem, bool *ambiguous);

// The speeds of the "Baud rate" box.
const QStringList &baudBoxSpeeds();

// --port's value as the COM box takes it: a COM number, a device path (made absolute), a
// stable by-id name, or "auto" (the one USB serial port present). None, with the
// reason in *error, when auto finds none or several.
std::optional<QString> portDevice(const QString &value, const MachinePaths &paths, QString *error);

// The system number of a code ("07", "C3"); 0 for none.
int sysNrOfCode(const QByteArray &code);

} // namespace molvex
