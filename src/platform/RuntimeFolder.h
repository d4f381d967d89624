#pragma once

#include <QString>

// The folder for a program's per-user lock files and sockets. It must be one
// no other user can write into: otherwise another user could hold the lock or
// answer in place of the running instance.
class RuntimeFolder final
{
public:
    RuntimeFolder() = delete;

    // What the checks need to know of a folder (as seen without following a link at the last step).
    struct Status
    {
        bool isDirectory = false; // a real directory; a symbolic link to one is not
        bool ownedByUser = false; // owned by the user running this process
        int permissions = 0;      // the permission bits, e.g. 0700
    };

    // The user's runtime folder when it is an absolute path to a directory of the user's own with mode
    // 0700; else `fallbackDir` when it is the user's own directory that neither group nor others can
    // write; else "" (no safe folder).
    static QString choose(const QString& runtimeDir, const Status& runtime, const QString& fallbackDir,
                          const Status& fallback);

    static Status inspect(const QString& path);

    // The folder to use for this process: XDG_RUNTIME_DIR, or `fallbackDir`, which is created with
    // mode 0700 when missing. "" when neither can be trusted.
    static QString forCurrentUser(const QString& fallbackDir);
};
