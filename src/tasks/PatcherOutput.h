#pragma once

#include "tasks/ToolOutput.h"

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

// What the patcher ("hpatchz -f OLD PATCH NEW") says: "patch ok" on standard output once NEW is complete and
// verified, and "progress: DONE of TOTAL bytes" lines on standard error while it writes NEW. Read by lines.
class PatcherOutput final
{
public:
    // Standard output; returns its complete lines (for the log).
    QStringList feedOutput(const QByteArray& bytes);
    // Standard error; returns its complete lines other than progress lines (for the log).
    QStringList feedError(const QByteArray& bytes);
    void finish();

    bool patchOk() const { return m_patchOk; }
    // Bytes of NEW written so far by the last progress line; 0 before the first.
    quint64 doneBytes() const { return m_doneBytes; }

private:
    void readOutput(const QStringList& lines);
    QStringList readError(const QStringList& lines);

    ToolOutput m_output;
    ToolOutput m_error;
    bool m_patchOk = false;
    quint64 m_doneBytes = 0;
};
