// molvex-unitsim: simulated units on a pseudo-terminal.
#include "ptyserver.h"
#include "unitoptions.h"
#include "ports/machinepaths.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <csignal>
#include <cstdio>

using namespace molvex::sim;

namespace {

// Set to 1 by onSignal and handed to server.run by address; volatile sig_atomic_t lets a write
// made inside the handler be seen by the waiting loop.
volatile std::sig_atomic_t g_stop = 0;

// Shared handler for SIGINT, SIGTERM and SIGHUP. It only raises the stop flag, so all cleanup,
// such as removing the link, happens in normal code after server.run returns.
void onSignal(int)
{
    g_stop = 1;
}

// Puts unitSpecHelp's key list between the general usage part and the answer description. The same
// text goes to stdout for --help and to stderr after a parse error.
QString helpText()
{
    return QStringLiteral(
               "Usage: molvex-unitsim --link PATH [--by-id NAME [--by-id-dir DIR]] [--unit SPEC]...\n"
               "                      [--chunk N] [--latency MS] [--verbose]\n"
               "\n"
               "Serves simulated field controllers (\"units\") on a pseudo-terminal. A program opens\n"
               "PATH like a serial port (raw 8N1); the units hear only what is sent at the speed\n"
               "they listen at (9600 in their program, in the bootloader until \"#b\" switches it) and\n"
               "answer paced at the line speed, each answer when its last byte would have arrived.\n"
               "Runs until SIGINT or SIGTERM, then removes the link.\n"
               "\n"
               "Options:\n"
               "  --link PATH     make PATH a symbolic link to the terminal's slave device\n"
               "                  (a stale link there is replaced; any other file is refused)\n"
               "  --by-id NAME    also present the terminal as a USB adapter's stable name: a link\n"
               "                  NAME in the by-id folder, as /dev/serial/by-id holds them\n"
               "                  (e.g. usb-Molvex_Sim_RS485_SIM0001-if00-port0)\n"
               "  --by-id-dir DIR the by-id folder (default: $MOLVEX_BY_ID_DIR, else /dev/serial/by-id;\n"
               "                  made when missing). molvex-download and molvex-cli look there when\n"
               "                  MOLVEX_BY_ID_DIR names the same folder\n"
               "  --unit SPEC     add a unit; repeat for more units on the same line. Without any\n"
               "                  --unit: one unit, sys=1 (type U4, serial 100001)\n"
               "  --chunk N       write answers in pieces of N bytes, each when its last byte is\n"
               "                  due (default 0: each answer whole)\n"
               "  --latency MS    behave like a USB adapter with a latency timer of MS ms: the units'\n"
               "                  bytes are held and handed over only when the timer runs out (every\n"
               "                  MS ms), or at once when 62 have gathered (one USB packet); default\n"
               "                  0: each piece when it is due. The low-latency flag a program asks\n"
               "                  for does not reach this timer: a pseudo-terminal refuses the flag\n"
               "  --verbose, -v   trace the line on stderr: time in ms, \">>\" heard from the\n"
               "                  program, \"<<\" sent by the units, the bytes (unprintable ones\n"
               "                  as <hh>), \"@\" and the speed\n"
               "  --help, -h      this text\n"
               "\n"
               "SPEC is a comma-separated list of keys, e.g.\n"
               "  --unit sys=5,serial=123456,type=U4,version=0305,bootver=0100,noreset,noack=12\n"
               "\n") +
           unitSpecHelp() +
           QStringLiteral(
               "\n"
               "Answers: text frames \"s\" + letter (R reads of fields 11, 12, 15, 16, 17 and resource\n"
               "codes 18-53, Z, N, n/o, L, K to its code or \"cc\"; U to all) get \"sS\" + check sum +\n"
               "\"FF\" + its code + field code + 6 characters + \"e\"; field 16 reads as code + \"0000\".\n"
               "Bootloader frames \"#v\", \"#r\", \"#b\", \"#d\" to its serial, \"cccccc\" or \"-000\" + code\n"
               "get \"#\" + letter + serial + 6 data characters + check byte + CR (\"#v\": the\n"
               "bootloader version; the others echo their data). After \"#d\" every line ending in CR\n"
               "gets one ACK (6) after its own wire time; after the end record (:00000001FF) the unit\n"
               "boots its new program (boottime) with the calculated check sum of the data records.\n"
               "\n"
               "Exit status: 0 after a signal or when a unit vanished (the terminal is closed), 1 when\n"
               "the terminal or the link cannot be made, 2 for a wrong command line.\n");
}

// The link for --by-id NAME in the by-id folder (made when missing); empty with the
// reason for a name that is not one plain file name.
QString byIdLinkPath(const QString &name, const QString &dirOption, QString *error)
{
    // Only a bare file name is accepted, so the link lands directly in the by-id folder. For
    // example "a/b", "." and ".." are refused with exit status 2.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String("..")) {
        *error = QStringLiteral("--by-id needs a plain name such as usb-Molvex_Sim_RS485_SIM0001-if00-port0");
        return {};
    }
    // An explicit --by-id-dir wins; otherwise the folder comes from the machine paths read from
    // the environment, with the fallback the help text names.
    const QString dir = dirOption.isEmpty() ? molvex::MachinePaths::fromEnvironment().byIdDir : dirOption;
    // mkpath also makes missing parent folders and succeeds when the folder already exists. Only a
    // failure to create it is reported.
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot make the folder %1").arg(dir);
        return {};
    }
    // absoluteFilePath joins folder and name, resolving a relative folder against the current
    // directory. The link path is therefore fixed before the server starts.
    return QDir(dir).absoluteFilePath(name);
}

} // namespace

// Steps run in a fixed order: parse and check the command line (exit 2), fill PtyOptions, block
// the stop signals, start the server (exit 1), print a summary, then run until stopped.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    // Every option except verbose and help names a value, so the parser expects an argument after
    // it. The description strings are never shown, because helpText supplies its own usage text.
    const QCommandLineOption link("link", "link", "PATH");
    const QCommandLineOption unit("unit", "unit", "SPEC");
    const QCommandLineOption chunk("chunk", "chunk", "N");
    const QCommandLineOption latency("latency", "latency", "MS");
    const QCommandLineOption byId("by-id", "by-id", "NAME");
    const QCommandLineOption byIdDir("by-id-dir", "by-id-dir", "DIR");
    const QCommandLineOption verbose({"verbose", "v"}, "verbose");
    const QCommandLineOption help({"help", "h"}, "help");
    parser.addOptions({link, byId, byIdDir, unit, chunk, latency, verbose, help});
    // parse, unlike process, does not exit on its own. It returns false for an unknown option or a
    // missing value, which lets the program print its own message and exit 2.
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "molvex-unitsim: %s\n%s", qPrintable(parser.errorText()), qPrintable(helpText()));
        return 2;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(helpText()), stdout);
        return 0;
    }
    // The program takes no positional arguments. The first stray one is reported, and the program
    // exits 2.
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "molvex-unitsim: unexpected argument %s (see --help)\n",
                     qPrintable(parser.positionalArguments().first()));
        return 2;
    }
    // Both a missing --link and an empty one such as "--link=" are refused.
    if (!parser.isSet(link) || parser.value(link).isEmpty()) {
        std::fprintf(stderr, "molvex-unitsim: --link PATH is required (see --help)\n");
        return 2;
    }

    PtyOptions options;
    options.linkPath = parser.value(link);
    options.verbose = parser.isSet(verbose);
    // The by-id link is added as an extra link next to --link, not instead of it.
    if (parser.isSet(byId)) {
        QString error;
        const QString path = byIdLinkPath(parser.value(byId), parser.value(byIdDir), &error);
        if (path.isEmpty()) {
            std::fprintf(stderr, "molvex-unitsim: %s\n", qPrintable(error));
            return 2;
        }
        options.extraLinks << path;
    } else if (parser.isSet(byIdDir)) {
        std::fprintf(stderr, "molvex-unitsim: --by-id-dir goes with --by-id (see --help)\n");
        return 2;
    }
    if (parser.isSet(chunk)) {
        bool ok = false;
        // toInt fails on text such as "8k", leaving ok false. A negative size is refused, and 0
        // keeps each answer whole.
        options.chunkSize = parser.value(chunk).toInt(&ok);
        if (!ok || options.chunkSize < 0) {
            std::fprintf(stderr, "molvex-unitsim: --chunk needs a number of bytes, 0 or more\n");
            return 2;
        }
    }
    if (parser.isSet(latency)) {
        bool ok = false;
        options.latencyMs = parser.value(latency).toInt(&ok);
        // The range is 0 to 255, so for example 300 or -1 is refused. 0 hands over each piece when
        // it is due.
        if (!ok || options.latencyMs < 0 || options.latencyMs > 255) {
            std::fprintf(stderr, "molvex-unitsim: --latency needs a number of milliseconds, 0 to 255\n");
            return 2;
        }
    }
    // Without --unit a single empty spec is parsed, so one unit keeps UnitConfig's defaults. Each
    // spec starts from a fresh UnitConfig, so keys never carry over from one unit to the next.
    const QStringList specs = parser.isSet(unit) ? parser.values(unit) : QStringList{QString()};
    for (const QString &spec : specs) {
        UnitConfig config;
        QString error;
        if (!parseUnitSpec(spec, config, &error)) {
            std::fprintf(stderr, "molvex-unitsim: --unit %s: %s\n", qPrintable(spec), qPrintable(error));
            return 2;
        }
        options.units.push_back(config);
    }

    // The signals stay blocked except inside the server's wait, so none is lost between
    // a look at the stop flag and the wait.
    struct sigaction sa {};
    // No SA_RESTART is set; sa_flags stays zero from the value initialisation.
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    sigset_t blocked, waitMask;
    sigemptyset(&blocked);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&blocked, sig);
    // The previous mask is saved in waitMask and then has the three signals removed. Outside the
    // server's wait they stay blocked; waitMask is the mask under which they can arrive.
    sigprocmask(SIG_BLOCK, &blocked, &waitMask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigdelset(&waitMask, sig);

    // Created only after the signals are blocked, so a signal arriving during start is held until
    // the server's wait instead of being lost.
    PtyServer server(options);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "molvex-unitsim: %s\n", qPrintable(error));
        return 1;
    }
    // Prints one line such as "molvex-unitsim: LINK, BYID -> /dev/pts/N, 2 unit(s)", then for each
    // unit its sys number, effective serial and type directly followed by its version.
    std::printf("molvex-unitsim: %s -> %s, %d unit(s)", qPrintable((QStringList{options.linkPath} + options.extraLinks).join(QStringLiteral(", "))),
                qPrintable(server.slavePath()),
                int(options.units.size()));
    for (const UnitConfig &c : options.units)
        std::printf(" [sys %d serial %s %s%s]", c.sysNr, c.effectiveSerial().constData(), c.type.constData(),
                    c.version.constData());
    std::printf("\n");
    // The flush pushes the summary out at once, even when stdout is a pipe, because run does not
    // return until a stop.
    std::fflush(stdout);
    // run's result becomes the exit status.
    return server.run(&g_stop, &waitMask);
}
