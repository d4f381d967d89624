#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// File operations on paths that someone else may have prepared: they never
// follow a symbolic link at the last step and never block on a special file.
class FileSafety final
{
public:
    FileSafety() = delete;

    // The content of `path` when it is a regular file (not a link, FIFO, socket
    // or device) of at most `maxSize` bytes; nothing otherwise.
    static std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxSize);

    // Removes `path` and, when it is a real directory, everything in it. A
    // symbolic link, at the top or anywhere inside, is removed as a link: its
    // target is never entered. True when nothing is left at `path`.
    static bool removeTree(const QString& path);
};
