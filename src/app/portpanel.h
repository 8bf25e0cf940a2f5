#pragma once

#include <QFrame>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QProgressBar;

namespace molvex {

class PortComboBox;
class PortControl;
class RunResultPanel;
struct RunView;

// The bottom panel (AdvPanel2), in two rows: "Com no" (ComBx), "Baud rate" (BaudBox),
// the boot-up time and the run's elapsed time; below them the run's progress bar and the
// last run's result. A view: it shows what it is given
// and offers the person's edits as signals.
class PortPanel : public QFrame {
    Q_OBJECT
public:
    explicit PortPanel(QWidget *parent = nullptr);

    // The COM list, the COM and baud texts and whether the baud may be changed; emits nothing.
    void showPort(const PortControl &ports);
    // The boot-up time and the elapsed time of the run; the bar at value of maximum.
    void showRun(const RunView &view, int value, int maximum);
    // The COM box's list is open.
    bool isListOpen() const;
    // The last run's result (ResultPanel).
    RunResultPanel *resultPanel() const { return m_resultPanel; }

signals:
    void comTextEdited(const QString &text);
    void baudTextEdited(const QString &text);
    // The COM box's list is about to open.
    void listOpening();

private:
    PortComboBox *m_comPortBox = nullptr;   // ComBx
    QComboBox *m_baudBox = nullptr;         // BaudBox
    QLabel *m_bootUpCaption = nullptr;      // Bootuplb
    QLabel *m_bootUpTimeLabel = nullptr;    // Bootuptimelb
    QLabel *m_elapsedLabel = nullptr;       // Tidlabel
    QProgressBar *m_progressBar = nullptr;  // Progress
    RunResultPanel *m_resultPanel = nullptr; // ResultPanel
    QHBoxLayout *m_runRow = nullptr;        // the bar, and room beside it for the run's result
};

} // namespace molvex
