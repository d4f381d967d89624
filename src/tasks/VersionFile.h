#pragma once

#include <QString>

// Writes a game's "version.data": one line of JSON with versionNo, versionName and baseVersionNo, in that order.
class VersionFile final
{
public:
    VersionFile() = delete;

    static QString text(const QString& versionNo, const QString& versionName, const QString& baseVersionNo);
    // Replaces the file whole (a reader never sees half of it); false when it could not be written.
    static bool write(const QString& path, const QString& versionNo, const QString& versionName,
                      const QString& baseVersionNo);
};
