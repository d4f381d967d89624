/*
 * Splits the archiver's standard output into lines with ToolOutput and scans each complete line
 * for the success text and the unpacked total. feed() and finish() both pass their lines through
 * read() and hand them back for logging.
 */
#include "tasks/ArchiverOutput.h"

#include <QRegularExpression>

QStringList ArchiverOutput::feed(const QByteArray& bytes)
{
    const QStringList lines = m_lines.feed(bytes);
    read(lines);
    return lines;
}

QStringList ArchiverOutput::finish()
{
    const QStringList lines = m_lines.finish();
    read(lines);
    return lines;
}

void ArchiverOutput::read(const QStringList& lines)
{
    static const QRegularExpression total(QStringLiteral(", (\\d+) bytes"));
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("Everything is Ok")))
            m_everythingOk = true;
        // The first total that is found is kept, and lines without "bytes" skip the regular
        // expression; a matched total of 0 leaves the search open.
        if (m_totalBytes != 0 || !line.contains(QLatin1String("bytes")))
            continue;
        const QRegularExpressionMatch match = total.match(line);
        if (!match.hasMatch())
            continue;
        bool ok = false;
        const quint64 value = match.captured(1).toULongLong(&ok);
        if (ok)
            m_totalBytes = value;
    }
}
