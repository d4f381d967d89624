#pragma once

#include "tasks/ToolOutput.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

// What the archiver ("7z x ARCHIVE -oDIR -aoa") says on standard output: the unpacked total, printed before it
// writes anything, and "Everything is Ok", printed only when every entry was written. Both are read by lines,
// so neither is missed when it arrives in two pieces.
class ArchiverOutput final
{
public:
    // Feeds bytes of standard output; returns the complete lines they brought (for the log).
    QStringList feed(const QByteArray& bytes);
    // The output has ended.
    QStringList finish();

    bool everythingOk() const { return m_everythingOk; }
    // The unpacked total from the first line with ", N bytes"; 0 until then.
    quint64 totalBytes() const { return m_totalBytes; }

private:
    void read(const QStringList& lines);

    ToolOutput m_lines;
    bool m_everythingOk = false;
    quint64 m_totalBytes = 0;
};
