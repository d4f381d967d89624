/*
 * Records every entry FolderWalk reports under a folder, keyed by its relative path, then walks
 * the folder again and compares: bytesWrittenSince sums the sizes of new or changed files, and
 * writtenSince lists new or changed entries with folders marked by a trailing slash.
 */
#include "tasks/FolderSnapshot.h"

FolderSnapshot FolderSnapshot::take(const QString& dir)
{
    FolderSnapshot snapshot;
    FolderWalk::walk(dir, [&snapshot](const QString& path, const FolderWalk::Entry& entry) {
        snapshot.m_entries.insert(path, entry);
    });
    return snapshot;
}

bool FolderSnapshot::written(const QString& relativePath, const FolderWalk::Entry& entry) const
{
    const auto before = m_entries.constFind(relativePath);
    // A path the snapshot lacks is new, so it counts as written whatever its kind.
    if (before == m_entries.constEnd())
        return true;
    // A folder that was there stays the user's, whatever was added to it.
    return entry.kind != FolderWalk::Kind::Folder && !before->sameAs(entry);
}

qint64 FolderSnapshot::bytesWrittenSince(const QString& dir) const
{
    qint64 bytes = 0;
    FolderWalk::walk(dir, [this, &bytes](const QString& path, const FolderWalk::Entry& entry) {
        if (entry.kind == FolderWalk::Kind::File && written(path, entry))
            bytes += entry.size;
    });
    return bytes;
}

QStringList FolderSnapshot::writtenSince(const QString& dir) const
{
    QStringList paths;
    FolderWalk::walk(dir, [this, &paths](const QString& path, const FolderWalk::Entry& entry) {
        // Other entries are never listed, and a folder only when new, since written() is false for
        // any recorded folder.
        if (entry.kind == FolderWalk::Kind::Other || !written(path, entry))
            return;
        paths << (entry.kind == FolderWalk::Kind::Folder ? path + QLatin1Char('/') : path);
    });
    return paths;
}
