#pragma once

#include <QByteArray>
#include <QStringList>

// Cuts what a helper program writes into lines, however the bytes arrive: a line split across two reads is
// one line. Lines end at "\n" or "\r" (progress lines may be rewritten in place); empty lines are dropped.
class ToolOutput final
{
public:
    // A program that never ends a line cannot make the client hold more than this; the text so far then counts
    // as a line.
    static constexpr int kMaxLineBytes = 64 * 1024;

    // The lines these bytes complete.
    QStringList feed(const QByteArray& bytes);
    // The last line when the output ended without a line end.
    QStringList finish();

private:
    QByteArray m_pending;
};
