#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Walks everything below a folder as it is on disk: links are reported as links and never followed, so a walk
// cannot leave the folder whatever someone put in it.
class FolderWalk final
{
public:
    FolderWalk() = delete;

    enum class Kind
    {
        File,
        Folder,
        Link,
        Other
    };

    struct Entry
    {
        Kind kind = Kind::Other;
        qint64 size = 0; // bytes of a regular file, 0 for the rest
        // Together these change whenever the entry is replaced, written or has its status changed.
        quint64 inode = 0;
        qint64 changeNs = 0;

        bool sameAs(const Entry& other) const
        {
            return kind == other.kind && inode == other.inode && changeNs == other.changeNs;
        }
    };

    // `relativePath` uses "/" and never starts with one; folders are reported before what they hold.
    using Visitor = std::function<void(const QString& relativePath, const Entry& entry)>;

    // Visits every entry below `dir` (not `dir` itself). False when `dir` is not a folder that can be read; a
    // sub-folder that cannot be read is reported but not entered.
    static bool walk(const QString& dir, const Visitor& visit);
};
