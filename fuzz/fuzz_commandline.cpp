// fuzz_commandline: molvex-cli's command line parser on arguments cut from the input at
// NUL bytes (UTF-8, as the program gets them), after the program name.
// (--help never reaches it: the command table answers that first.)
// Checked: an accepted download carries a speed of the baud box, a
// system number 1..kMaxSysNr, delays 0..60000, a type and a version, and a set that
// names at least one unit when the units come from a set; an accepted read or write a
// port and what to read; a refused one says why.
#include "cli/commandline.h"
#include "download/downloadset.h"

#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace molvex;

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_commandline: %s\n", what);
        std::abort();
    }
}

bool inDelayRange(int ms) { return ms >= 0 && ms <= 60'000; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QStringList arguments{QStringLiteral("molvex-cli")};
    const auto bytes = QByteArrayView(data, qsizetype(size));
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        if (i == bytes.size() || bytes[i] == '\0') {
            if (i > start || i < bytes.size())
                arguments << QString::fromUtf8(bytes.sliced(start, i - start));
            start = i + 1;
        }
    }

    CommandLine out;
    QString error;
    const bool ok = parseCommandLine(arguments, MachinePaths{}, out, &error);
    if (!ok) {
        check(!error.isEmpty(), "refused without a reason");
        return 0;
    }
    check(error.isEmpty(), "accepted with a reason to refuse");
    if (out.command != CommandLine::Command::Download) {
        // read and write: a port, and the items or the value to write.
        check(!out.info.port.isEmpty(), "accepted a read or write without a port");
        check(out.command == CommandLine::Command::Write || !out.info.items.isEmpty(), "accepted a read of nothing");
        return 0;
    }
    static const QStringList speeds{"9600", "19200", "38400", "57600", "115200", "230400"};
    const DownloadRequest &r = out.request;
    check(speeds.contains(r.baud), "accepted a speed the baud box does not have");
    check(r.sysNr >= 1 && r.sysNr <= kMaxSysNr, "accepted a system number outside 1..kMaxSysNr");
    check(inDelayRange(r.delays.sendDelayMs) && inDelayRange(r.delays.repeatDelayMs)
              && inDelayRange(r.delays.returnDelay),
          "accepted a delay outside 0..60000");
    check(!out.typeCode.isEmpty() && !out.version.isEmpty(), "accepted without a type or a version");
    check(!r.port.isEmpty(), "accepted without a port");
    if (r.sendType == SendType::BySet) {
        QList<int> numbers;
        check(parseDownloadSet(r.setText, numbers) && !numbers.isEmpty(), "accepted a set that names no unit");
    }
    if (r.sendType == SendType::Rs232)
        check(r.baud == QLatin1String("9600"), "RS-232 not at 9600");
    return 0;
}
