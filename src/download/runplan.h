#pragma once

#include "downloadrequest.h"

#include <QByteArray>
#include <QList>
#include <utility>

namespace molvex {

// What a run works from, fixed when it starts: the request, the firmware file's lines
// (the same for every unit) and, for a set, its system numbers in the order written.
// A new run makes a new plan; nothing changes one.
class RunPlan {
public:
    RunPlan() = default;
    RunPlan(DownloadRequest request, QList<QByteArray> lines, QList<int> setNumbers)
        : m_request(std::move(request)), m_lines(std::move(lines)), m_setNumbers(std::move(setNumbers))
    {
    }

    const DownloadRequest &request() const { return m_request; }
    SendType sendType() const { return m_request.sendType; }
    bool bySet() const { return m_request.sendType == SendType::BySet; }

    const QList<QByteArray> &lines() const { return m_lines; }
    int lineCount() const { return int(m_lines.size()); }

    const QList<int> &setNumbers() const { return m_setNumbers; }
    int setSize() const { return int(m_setNumbers.size()); }
    // The system number at a 1-based position of the set.
    int setNumber(int position) const { return m_setNumbers.value(position - 1); }

private:
    DownloadRequest m_request;
    QList<QByteArray> m_lines;
    QList<int> m_setNumbers;
};

} // namespace molvex
