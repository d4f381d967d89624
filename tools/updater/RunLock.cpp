/*
 * Holds an exclusive flock on a descriptor of the application folder itself for as long as that
 * descriptor stays open. Closing it, in release() or in the destructor, drops the lock.
 */
#include "RunLock.h"

#include "SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

RunLock::RunLock(std::string folder)
    : m_folder(std::move(folder))
{}

RunLock::~RunLock()
{
    release();
}

RunLock::Result RunLock::acquire(std::string* error)
{
    m_fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        *error = systemError(m_folder);
        return Result::Unsupported;
    }
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return Result::Acquired;
    // errno is read and the message built before release(), whose close could change errno. Only
    // EWOULDBLOCK means another holder; any other failure counts as unsupported.
    const bool held = errno == EWOULDBLOCK;
    *error = systemError("locking " + m_folder);
    release();
    return held ? Result::HeldByOther : Result::Unsupported;
}

void RunLock::release()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
