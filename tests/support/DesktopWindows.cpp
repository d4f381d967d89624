/*
 * Polls xdotool for the visible windows of one process and reads each window's name, until a name
 * equals the wanted title or the time runs out. Every xdotool call is its own blocking child
 * process, so one pass costs one search plus one name lookup per window found.
 */
#include "DesktopWindows.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTest>

namespace {

QByteArray xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // A run that fails, exits non-zero or takes over five seconds yields empty output, which the
    // caller treats as no windows and simply polls again.
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

} // namespace

bool DesktopWindows::waitForTitle(qint64 pid, const QString& title, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QByteArray windows = xdotool(
            {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
        for (const QByteArray& id : windows.split('\n')) {
            if (id.trimmed().isEmpty())
                continue;
            const QByteArray name = xdotool({QStringLiteral("getwindowname"), QString::fromLatin1(id.trimmed())});
            if (QString::fromUtf8(name).trimmed() == title)
                return true;
        }
        // qWait keeps the event loop turning between polls, so the process under test gets time to
        // map its window.
        QTest::qWait(200);
    }
    return false;
}
