/*
 * Runs a program from the build's binary folder to the end and records its exit code, its exit
 * status and both output streams in a ToolRun, which describe turns into text for failure
 * messages.
 */
#include "ToolRun.h"

QByteArray ToolRun::describe() const
{
    return "exit " + QByteArray::number(exitCode) + (exitStatus == QProcess::CrashExit ? " (crashed)" : "") +
           "\nstdout:\n" + out + "stderr:\n" + err;
}

QString ToolRun::program(const QString& name)
{
    // GC_BIN_DIR is a string literal known at compile time; the program name is added after a
    // slash.
    return QStringLiteral(GC_BIN_DIR "/") + name;
}

ToolRun ToolRun::run(const QString& name, const QStringList& arguments, const QString& workingDirectory)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program(name), arguments);
    ToolRun result;
    // If the start fails, exitCode stays at -1 and exitStatus at CrashExit, so succeeded() is
    // false and err holds the reason.
    if (!process.waitForStarted(-1)) {
        result.err = process.errorString().toUtf8();
        return result;
    }
    // With stdin closed, a program that reads it gets end of input instead of waiting forever.
    process.closeWriteChannel();
    process.waitForFinished(-1);
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    // Output is read only after the program has ended; QProcess keeps it buffered until then.
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}
