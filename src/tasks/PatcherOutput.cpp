/*
 * Splits the patcher's two streams into lines with one ToolOutput each and keeps two facts:
 * whether standard output ever held "patch ok", and the DONE count of the newest progress line on
 * standard error.
 */
#include "tasks/PatcherOutput.h"

#include <QRegularExpression>

QStringList PatcherOutput::feedOutput(const QByteArray& bytes)
{
    const QStringList lines = m_output.feed(bytes);
    readOutput(lines);
    return lines;
}

QStringList PatcherOutput::feedError(const QByteArray& bytes)
{
    return readError(m_error.feed(bytes));
}

void PatcherOutput::finish()
{
    // Lines still buffered when the patcher ends are read here; the non-progress error lines of
    // this last read are not returned to anyone.
    readOutput(m_output.finish());
    readError(m_error.finish());
}

void PatcherOutput::readOutput(const QStringList& lines)
{
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("patch ok")))
            m_patchOk = true;
    }
}

QStringList PatcherOutput::readError(const QStringList& lines)
{
    static const QRegularExpression progress(QStringLiteral("^progress: (\\d+) of (\\d+) bytes$"));
    QStringList others;
    for (const QString& line : lines) {
        const QRegularExpressionMatch match = progress.match(line);
        if (!match.hasMatch()) {
            others << line;
            continue;
        }
        bool ok = false;
        const quint64 done = match.captured(1).toULongLong(&ok);
        // TOTAL is ignored, and a DONE that does not parse as an unsigned 64-bit number leaves the
        // previous count in place.
        if (ok)
            m_doneBytes = done;
    }
    return others;
}
