#include "platform/FolderWalk.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FolderWalk::Entry entryOf(const struct stat& info)
{
    FolderWalk::Entry entry;
    if (S_ISREG(info.st_mode)) {
        entry.kind = FolderWalk::Kind::File;
        entry.size = info.st_size;
    } else if (S_ISDIR(info.st_mode)) {
        entry.kind = FolderWalk::Kind::Folder;
    } else if (S_ISLNK(info.st_mode)) {
        entry.kind = FolderWalk::Kind::Link;
    }
    entry.inode = info.st_ino;
    entry.changeNs = qint64(info.st_ctim.tv_sec) * 1000000000 + info.st_ctim.tv_nsec;
    return entry;
}

// Every level holds a descriptor open; far deeper than any game, far below the process's limit.
constexpr int kMaxDepth = 128;

// Walks the folder open as `fd` (which it closes); `prefix` is its path relative to the top, "" or ending in "/".
void walkAt(int fd, const QByteArray& prefix, const FolderWalk::Visitor& visit, int depth)
{
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    while (const dirent* item = ::readdir(dir)) {
        const char* name = item->d_name;
        if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
            continue;
        struct stat info
        {};
        if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // gone meanwhile
        const QByteArray relative = prefix + name;
        const FolderWalk::Entry entry = entryOf(info);
        visit(QFile::decodeName(relative), entry);
        if (entry.kind != FolderWalk::Kind::Folder || depth >= kMaxDepth)
            continue;
        // O_NOFOLLOW: a folder swapped for a link after the stat is not entered.
        const int child = ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0)
            walkAt(child, relative + '/', visit, depth + 1);
    }
    ::closedir(dir);
}

} // namespace

bool FolderWalk::walk(const QString& dir, const Visitor& visit)
{
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    walkAt(fd, QByteArray(), visit, 0);
    return true;
}
