// molvex-cli: the window's operations without a window, one command per run (commands.h).
#include "commands.h"

#include <QCoreApplication>
#include <csignal>

using namespace molvex;

int main(int argc, char *argv[])
{
    // Output piped into a program that stops reading (| head) must not kill a run half
    // way, with the port still claimed and a unit perhaps in its bootloader: the writes
    // fail instead, and the run goes to its end.
    std::signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("molvex-cli"));
    // The machine's folders, with the overrides the environment gives (see the README).
    return runCommandLine(QCoreApplication::arguments(), MachinePaths::fromEnvironment());
}
