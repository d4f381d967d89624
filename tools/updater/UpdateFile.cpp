/*
 * Checks the downloaded update before any install. open() accepts only a non-empty regular file
 * that starts with an ELF header or "#!", and keeps its descriptor for the caller. remove() closes
 * that descriptor and deletes whatever lies at the path afterwards.
 */
#include "UpdateFile.h"

#include "SystemError.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// pread at offset 0 leaves the file position alone and retries on EINTR. A read error or a file
// shorter than 2 bytes returns false.
bool startsLikeProgram(int fd)
{
    char head[4] = {};
    ssize_t got;
    do {
        got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    const char elf[4] = {0x7f, 'E', 'L', 'F'};
    if (got >= 4 && std::memcmp(head, elf, sizeof elf) == 0)
        return true;
    // Example: "#!/bin/sh" passes on its first two bytes, while "<html>" fails both checks.
    return got >= 2 && head[0] == '#' && head[1] == '!';
}

} // namespace

UpdateFile::UpdateFile(std::string path)
    : m_path(std::move(path))
{}

UpdateFile::~UpdateFile()
{
    close();
}

UpdateFile::State UpdateFile::open(std::string* reason)
{
    struct stat info = {};
    // lstat rather than stat, so a link is examined as itself and refused below instead of being
    // followed.
    if (::lstat(m_path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return State::Missing;
        *reason = systemError(m_path);
        return State::Unusable;
    }
    if (S_ISLNK(info.st_mode)) {
        *reason = m_path + " is a symbolic link, not a downloaded file";
        return State::Unusable;
    }
    if (!S_ISREG(info.st_mode)) {
        *reason = m_path + " is not a plain file";
        return State::Unusable;
    }
    // O_NONBLOCK: should the name have become a FIFO since lstat, opening must not hang.
    m_fd = ::open(m_path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        *reason = systemError(m_path);
        return State::Unusable;
    }
    // fstat rechecks the opened descriptor, because the name may have changed between lstat and
    // open.
    if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *reason = m_path + " is not a plain file";
        close();
        return State::Unusable;
    }
    // An empty file is refused before anything is read, so it can never replace the program with
    // nothing.
    if (info.st_size == 0) {
        *reason = m_path + " is empty";
        close();
        return State::Unusable;
    }
    if (!startsLikeProgram(m_fd)) {
        *reason = m_path + " is not a program (neither an ELF file nor a script)";
        close();
        return State::Unusable;
    }
    return State::Ready;
}

// Closes first so the descriptor is no longer held. An absent path counts as success; a directory
// goes through rmdir, which fails unless it is empty, and anything else is unlinked.
bool UpdateFile::remove(std::string* error)
{
    close();
    struct stat info = {};
    if (::lstat(m_path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return true;
        *error = systemError(m_path);
        return false;
    }
    const int result = S_ISDIR(info.st_mode) ? ::rmdir(m_path.c_str()) : ::unlink(m_path.c_str());
    if (result != 0) {
        *error = systemError("cannot remove " + m_path);
        return false;
    }
    return true;
}

void UpdateFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
