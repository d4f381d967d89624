/*
 * Declares the Linux implementation of Platform, which Platform::instance() returns when no test
 * replacement is set. It reads /proc, writes XDG autostart entries, calls the file manager over
 * D-Bus and installs the signal-based crash handler.
 */
#pragma once

#include "platform/Platform.h"

class LinuxPlatform final : public Platform
{
public:
    LinuxPlatform() = default;

    QString executablePath() const override;
    QString programFileName(const QString& baseName) const override;
    // There is no default argument here, so a direct call on a LinuxPlatform must pass the folder.
    // Calls through a Platform pointer get the base class's empty default.
    void killProcesses(const QString& name, const QString& folder) override;
    QByteArray machineIdentity() const override;
    bool setLaunchAtLogon(const QString& appName, const QString& programPath, bool enabled) override;
    void installCrashHandler() override;
    bool startDetached(const QString& program, const QStringList& arguments, const QString& workingDirectory) override;
    bool makeExecutable(const QString& path) override;
    bool isExecutableFile(const QString& path) const override;
    QString shellProgram() const override;
    QStringList installerSuffixes() const override;
    // The freedesktop file manager interface (org.freedesktop.FileManager1.ShowItems) on the session bus.
    bool showItemInFileManager(const QString& path) override;

    // The autostart entry path for `appName`, honouring XDG_CONFIG_HOME.
    static QString autostartFile(const QString& appName);
};
