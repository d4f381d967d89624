/*
 * Splits a helper program's byte stream into UTF-8 lines: feed gets each read and keeps an
 * unfinished tail in m_pending across calls, and finish flushes that tail once the output ends.
 */
#include "tasks/ToolOutput.h"

namespace {

void appendLine(QStringList* lines, const QByteArray& bytes)
{
    if (!bytes.isEmpty())
        lines->append(QString::fromUtf8(bytes));
}

} // namespace

QStringList ToolOutput::feed(const QByteArray& bytes)
{
    QStringList lines;
    for (const char c : bytes) {
        // A "\r\n" pair ends the line at "\r"; the "\n" then finds m_pending empty and adds
        // nothing.
        if (c == '\n' || c == '\r') {
            appendLine(&lines, m_pending);
            m_pending.clear();
            continue;
        }
        m_pending.append(c);
        if (m_pending.size() >= kMaxLineBytes) {
            appendLine(&lines, m_pending);
            m_pending.clear();
        }
    }
    return lines;
}

QStringList ToolOutput::finish()
{
    QStringList lines;
    appendLine(&lines, m_pending);
    m_pending.clear();
    return lines;
}
