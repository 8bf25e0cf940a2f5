#pragma once

#include "commandline.h"
#include "commandrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <vector>

namespace molvex {

// `download` with more than one --port: every port runs its own whole download, all at
// the same time, each in a worker process of its own that this command supervises.
//
// Why processes: the download core is single-threaded by design. A run waits for its
// replies by handling events inside the wait, sleeps without handling any (the 300 ms
// settle, the send delay) and keeps its state in one driver per port; two runs in one
// event loop would wait inside each other's exchanges and stall each other's lines. A
// worker is molvex-cli itself, started with the port's own command line and --worker:
// each run is exactly the run of one port alone, with its own event loop, port, lock,
// log files and exit status, and nothing it does (a crash, a hung port) reaches the
// other lines. No state, file or lock is shared.
//
// The command reads each worker's output line by line as it comes: activity-log lines go
// to standard output and the worker's messages to standard error, each with the port in
// front; the worker's records (workerprotocol.h) feed one progress line per port on a
// terminal and the summary. SIGINT, SIGTERM and SIGHUP go on to every worker (the first
// stops their runs, a second quits them at once); the workers run in their own process
// group, so a Ctrl+C on the terminal reaches them only through this command.
class MultiLineDownload : public QObject {
public:
    // paths: the machine's folders, to tell when two ports are one device.
    MultiLineDownload(QCoreApplication &app, const MachinePaths &paths);
    ~MultiLineDownload() override;

    // Runs every port's download; the exit status: 0 when every unit on every port was
    // transferred and verified, 128 + the first signal when one stopped the runs, 2 when
    // two ports are the same device, 1 otherwise.
    int run(const CommandLine &command);

private:
    struct Line;

    bool checkDevices(const CommandLine &command);
    void startLine(Line &line, const QStringList &arguments);
    void readOutput(Line &line, bool fromStdErr);
    void takeLine(Line &line, const QByteArray &text, bool fromStdErr);
    void noteHeard(Line &line, const QByteArray &unit, bool transferred);
    void onFinished(Line &line, int exitCode, bool crashed);
    void onSignal(int signo, bool again);
    void printLine(std::FILE *to, const QString &text);
    void eraseBoard();
    void drawBoard();
    void drawBoardSoon();
    QString boardRow(const Line &line) const;
    void printSummary();
    int exitStatus() const;

    QCoreApplication &m_app;
    MachinePaths m_paths;
    RunSignals m_signals;
    std::vector<std::unique_ptr<Line>> m_lines;
    int m_labelWidth = 0;
    bool m_board = false;   // progress lines on standard error (a terminal)
    int m_boardRows = 0;    // rows of it on the screen now
    QTimer m_redraw;
    QElapsedTimer m_sinceDraw;
    QTimer m_killTimer;     // after a second signal: workers that did not quit are killed
};

// A port's part of its workers' file names: the device path with every character but
// letters, digits, '.', '-' and '_' made '_' ("/dev/ttyUSB0": "dev_ttyUSB0").
QString portFileTag(const QString &device);

} // namespace molvex
