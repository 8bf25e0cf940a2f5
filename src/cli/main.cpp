// molvex-cli: the download without a window. The command line makes a download
// request, the activity log goes to standard output, boxes to standard error; the exit
// status says whether every unit of the run was transferred and verified.
#include "clisurface.h"
#include "commandline.h"
#include "download/downloader.h"
#include "download/unittypes.h"
#include "link/linkengine.h"
#include "link/qtclock.h"
#include "link/serialport.h"
#include "session/portcontrol.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

using namespace molvex;

namespace {

constexpr int kExitVerified = 0;
constexpr int kExitNotVerified = 1;
constexpr int kExitUsage = 2;

[[noreturn]] void usageError(const QString &reason)
{
    std::fprintf(stderr, "molvex-cli: %s (see --help)\n", reason.toLocal8Bit().constData());
    std::exit(kExitUsage);
}

// The unit type and the firmware file, from the current directory. False (after a
// note) when there is no such file: nothing is sent then.
bool chooseFirmware(const CommandLine &command, DownloadRequest &request, CliSurface &surface)
{
    UnitTypeList types;
    types.buildBuiltIns();
    const QString &code = command.typeCode;
    int typeRow = -1;
    for (int i = 0; i < types.types().size(); ++i)
        if (types.types()[i].code.compare(code, Qt::CaseInsensitive) == 0)
            typeRow = i;
    if (typeRow < 0) {
        types.addType(code, code);
        typeRow = int(types.types().size()) - 1;
    }
    types.chooseType(typeRow);
    bool ambiguous = false;
    QString problem;
    const int row = versionRow(types.versions(), command.version, &problem, &ambiguous);
    if (row < 0) {
        if (ambiguous)
            usageError(problem);
        surface.note(QStringLiteral("%1 for type %2 in %3").arg(problem, types.typeCode(), QDir::currentPath()));
        return false;
    }
    types.chooseFile(row);
    request.setFirmware(types);
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("molvex-cli"));

    CommandLine command;
    QString error;
    if (!parseCommandLine(QCoreApplication::arguments(), command, &error))
        usageError(error);
    if (command.help) {
        std::fputs(kCommandLineHelp, stdout);
        return 0;
    }
    DownloadRequest request = command.request;
    if (command.verbose)
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.link.debug=true"));
    else
        QLoggingCategory::setFilterRules(QStringLiteral("molvex.*.debug=false\nmolvex.*.info=false"));

    QtClock clock;
    SerialPort serialPort;
    LinkEngine link(serialPort, clock);
    CliSurface surface;
    PortControl ports(serialPort, surface);
    Downloader downloader(link, ports, surface);

    QDir().mkpath(QStringLiteral("log"));
    if (!chooseFirmware(command, request, surface))
        return kExitNotVerified;

    QObject::connect(&serialPort, &Port::lost, &app,
                     [&](const QString &reason) { surface.note(QStringLiteral("the port went away: %1").arg(reason)); });
    surface.setBarEnabled(isatty(STDERR_FILENO));
    QObject::connect(&downloader, &Downloader::viewChanged, &app, [&] {
        if (downloader.step() == RunStep::Transfer)
            surface.showProgress(downloader.view().linesSent, downloader.view().lineCount);
    });
    QObject::connect(&downloader, &Downloader::runEnded, &app, [&] { QTimer::singleShot(0, &app, &QCoreApplication::quit); });

    downloader.start(request);
    if (downloader.isRunning())
        app.exec();
    clock.setQuitting(true);
    surface.clearBar();

    const RunOutcome &outcome = downloader.outcome();
    if (!outcome.logFile.isEmpty())
        surface.note(QStringLiteral("download log file %1").arg(outcome.logFile));
    return outcome.allVerified ? kExitVerified : kExitNotVerified;
}
