#pragma once

#include <QString>
#include <QtGlobal>

// Free bytes for a path that may not exist yet.
class FreeSpace final
{
public:
    FreeSpace() = delete;

    // Bytes available to this user on the volume of the nearest existing folder of `path`; -1 when none can be
    // read.
    static qint64 bytesAvailable(const QString& path);
    // `path` itself when it exists, else its nearest existing ancestor; "" when there is none.
    static QString nearestExisting(const QString& path);
};
