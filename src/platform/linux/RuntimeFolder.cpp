/*
 * Picks a private folder for per-user runtime files: the XDG runtime directory when it is
 * absolute, owned by the effective user and exactly mode 0700, otherwise a fallback folder it
 * creates as needed and accepts when user-owned and not writable by group or others. inspect
 * gathers the facts and choose judges them, so the judgment can be tested without touching the
 * disk.
 */
#include "platform/RuntimeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

QString RuntimeFolder::choose(const QString& runtimeDir, const Status& runtime, const QString& fallbackDir,
                              const Status& fallback)
{
    // The mode must be exactly 0700: a folder with mode 0750 fails here, because 0750 & 0777 is
    // not 0700.
    if (!runtimeDir.isEmpty() && QDir::isAbsolutePath(runtimeDir) && runtime.isDirectory && runtime.ownedByUser &&
        (runtime.permissions & 0777) == 0700)
        return runtimeDir;
    if (!fallbackDir.isEmpty() && QDir::isAbsolutePath(fallbackDir) && fallback.isDirectory && fallback.ownedByUser &&
        (fallback.permissions & 0022) == 0)
        return fallbackDir;
    return {};
}

RuntimeFolder::Status RuntimeFolder::inspect(const QString& path)
{
    Status status;
    struct stat info
    {};
    // lstat reports a symbolic link as itself, so S_ISDIR is false and choose rejects the link
    // instead of following it.
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return status;
    status.isDirectory = S_ISDIR(info.st_mode);
    status.ownedByUser = info.st_uid == ::geteuid();
    status.permissions = int(info.st_mode & 07777);
    return status;
}

QString RuntimeFolder::forCurrentUser(const QString& fallbackDir)
{
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtimeDir.isEmpty()) {
        // The empty fallback arguments make choose return empty when the runtime folder fails, so
        // the fallback below is tried.
        const QString chosen = choose(runtimeDir, inspect(runtimeDir), {}, {});
        if (!chosen.isEmpty())
            return chosen;
    }
    if (fallbackDir.isEmpty() || !QDir::isAbsolutePath(fallbackDir))
        return {};
    const QString dir = QDir::cleanPath(fallbackDir);
    // Only the last step is ours to make private; the folders above it are the user's cache as it is.
    QDir().mkpath(QFileInfo(dir).absolutePath());
    ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return choose({}, {}, dir, inspect(dir));
}
