#include "platform/FileSafety.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Removes the entry `name` of the directory open as `parentFd`. Directories are
// opened relative to their parent with O_NOFOLLOW, so a directory swapped for a
// link while we work is removed as a link instead of being entered.
bool removeAt(int parentFd, const char* name)
{
    struct stat info
    {};
    if (::fstatat(parentFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;

    const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ELOOP || errno == ENOTDIR)
            return ::unlinkat(parentFd, name, 0) == 0 || errno == ENOENT;
        return errno == ENOENT;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool emptied = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* child = entry->d_name;
        if (child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0')))
            continue;
        if (!removeAt(fd, child))
            emptied = false;
    }
    ::closedir(dir);
    if (!emptied)
        return false;
    return ::unlinkat(parentFd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

} // namespace

std::optional<QByteArray> FileSafety::readRegularFile(const QString& path, qint64 maxSize)
{
    if (path.isEmpty() || maxSize < 0)
        return std::nullopt;
    // O_NONBLOCK: opening a FIFO with no writer must not wait for one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > maxSize) {
        ::close(fd);
        return std::nullopt;
    }
    // The size is checked again while reading: the file may grow after fstat.
    QByteArray content;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || qint64(content.size()) + n > maxSize) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        content.append(buffer, int(n));
    }
    ::close(fd);
    return content;
}

bool FileSafety::removeTree(const QString& path)
{
    if (path.isEmpty())
        return false;
    return removeAt(AT_FDCWD, QFile::encodeName(path).constData());
}
