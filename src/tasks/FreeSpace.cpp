/*
 * Finds free space for a path that may not exist yet by climbing to its nearest existing ancestor
 * and asking QStorageInfo about that volume.
 */
#include "tasks/FreeSpace.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

QString FreeSpace::nearestExisting(const QString& path)
{
    if (path.isEmpty())
        return QString();
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo::exists(current)) {
        const QString parent = QFileInfo(current).path();
        // At the root the parent equals the path itself, so the climb ends there with no ancestor
        // found.
        if (parent == current)
            return QString();
        current = parent;
    }
    return current;
}

qint64 FreeSpace::bytesAvailable(const QString& path)
{
    const QString existing = nearestExisting(path);
    if (existing.isEmpty())
        return -1;
    const QStorageInfo storage(existing);
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}
