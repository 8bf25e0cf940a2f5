#pragma once

#include "download/runverdict.h"

#include <QFrame>

class QLabel;

namespace molvex {

// The result of the last run, in the bottom panel (ResultPanel): an icon (ResultIcon)
// and a line of text (ResultText) such as "2 of 3 units updated; failed: 09". Green
// when every unit was updated, red otherwise; the icon and the words say it as well,
// so the result never rests on the colour alone. Hidden until a run has ended, and
// emptied when the next one starts.
class RunResultPanel : public QFrame {
    Q_OBJECT
public:
    explicit RunResultPanel(QWidget *parent = nullptr);

    void showResult(const RunResult &result);
    void clear();

    // What it shows: nothing, a run that updated every unit, or any other end.
    enum class Shown { Nothing, AllUpdated, NotAllUpdated };
    Shown shown() const { return m_shown; }
    QString text() const;

private:
    QLabel *m_icon = nullptr; // ResultIcon
    QLabel *m_text = nullptr; // ResultText
    Shown m_shown = Shown::Nothing;
};

} // namespace molvex
