#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// One finished run of a program of the application directory (build/bin).
struct ToolRun
{
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;

    bool succeeded() const { return exitStatus == QProcess::NormalExit && exitCode == 0; }
    // What a failed check shows.
    QByteArray describe() const;

    static QString program(const QString& name);
    // Runs to the end; the programs end on their own, so there is no time limit here.
    static ToolRun run(const QString& name, const QStringList& arguments, const QString& workingDirectory = {});
};
