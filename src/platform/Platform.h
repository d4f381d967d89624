#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The operating-system services the client needs, behind one interface so the
// rest of the code never includes an OS header and tests can swap in a fake.
class Platform
{
public:
    virtual ~Platform();

    // The implementation for this OS, unless a test installed another one.
    static Platform* instance();
    // Tests only: replace the implementation (nullptr restores the real one). Not owned.
    static void setInstance(Platform* platform);

    // Full path of the running program, usable before any application object exists.
    virtual QString executablePath() const = 0;
    // The file name of one of our programs on this OS ("7z" -> "7z" here, "7z.exe" on Windows).
    virtual QString programFileName(const QString& baseName) const = 0;
    // Ends the current user's processes whose executable name is exactly `name` and, when `folder` is given, whose
    // executable lies in that folder; returns once they are gone (or after a few seconds). Never ends this process.
    virtual void killProcesses(const QString& name, const QString& folder = QString()) = 0;
    // A stable text that identifies this machine; empty when there is none.
    virtual QByteArray machineIdentity() const = 0;
    // Start (or stop starting) the program when the user logs on.
    virtual bool setLaunchAtLogon(const QString& appName, const QString& programPath, bool enabled) = 0;
    // Writes "crash_log_YYYYMMDD.txt" into the working directory when the process dies of a fatal signal.
    virtual void installCrashHandler() = 0;
    // Asks the desktop's file manager to show `path` (a file or folder) selected in its folder. False when no
    // file manager answered; the caller then opens the folder itself. This default knows no file manager.
    virtual bool showItemInFileManager(const QString& path);

    // Starts `program` with `arguments` in `workingDirectory` without watching it: it outlives this process and
    // its end is never reported. False when it could not be started.
    virtual bool startDetached(const QString& program, const QStringList& arguments,
                               const QString& workingDirectory) = 0;
    // Lets the file's owner run it (and whoever may read it); false when its mode cannot be changed.
    virtual bool makeExecutable(const QString& path) = 0;
    // Whether `path` is a regular file (or a link to one) that this user may run.
    virtual bool isExecutableFile(const QString& path) const = 0;
    // The command interpreter that install lines are fed to on its standard input.
    virtual QString shellProgram() const = 0;
    // Suffixes (lower case, without the dot) of downloaded installers: files that are run to install a game.
    virtual QStringList installerSuffixes() const = 0;

protected:
    Platform() = default;
};
