#pragma once

#include <QByteArray>

namespace molvex {

// Bytes a port has received and nobody has taken yet, oldest first. Taking one byte is
// cheap: the taken front is dropped only when the next chunk arrives and it has grown to
// the size of a port's buffer, or when the last byte is taken.
class ReceivedBytes {
public:
    static constexpr qsizetype kCompactAt = 4096;

    int size() const { return int(m_bytes.size() - m_pos); }

    // The oldest byte; 0 when there is none.
    char take()
    {
        if (m_pos >= m_bytes.size())
            return 0;
        const char c = m_bytes[m_pos++];
        if (m_pos == m_bytes.size())
            clear();
        return c;
    }

    void append(const QByteArray &chunk)
    {
        if (m_pos > 0 && m_pos >= kCompactAt) {
            m_bytes.remove(0, m_pos);
            m_pos = 0;
        }
        m_bytes += chunk;
    }

    void clear()
    {
        m_bytes.clear();
        m_pos = 0;
    }

private:
    QByteArray m_bytes;
    qsizetype m_pos = 0;
};

} // namespace molvex
