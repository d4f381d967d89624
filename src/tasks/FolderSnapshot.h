#pragma once

#include "platform/FolderWalk.h"

#include <QHash>
#include <QString>
#include <QStringList>

// The entries of a folder at one moment, to tell later what has been written into it since: an entry counts as
// written when it is new, or was replaced or changed (the archiver writes every file under a temporary name and
// renames it into place, so even a file with an old time stamp is a new entry). Files the user keeps there and
// nothing touched stay out of it.
class FolderSnapshot final
{
public:
    // A missing folder gives an empty snapshot.
    static FolderSnapshot take(const QString& dir);

    // The bytes of the regular files below `dir` that were written since the snapshot.
    qint64 bytesWrittenSince(const QString& dir) const;
    // The files and links below `dir` written since the snapshot, and the folders made since; paths relative to
    // `dir`, folders ending in "/".
    QStringList writtenSince(const QString& dir) const;

    int size() const { return m_entries.size(); }

private:
    bool written(const QString& relativePath, const FolderWalk::Entry& entry) const;

    QHash<QString, FolderWalk::Entry> m_entries;
};
