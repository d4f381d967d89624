/*
 * Implements TempOutput. The constructor derives a hidden temporary name in the final file's
 * folder. create() opens that name exclusively, locks it and arms the signal cleanup. Data goes in
 * through write() or through a shared mapping from mapForWriting(), and commit() renames the file
 * onto the final name. removeStale() deletes unlocked files with the same suffix. Without
 * commit(), the destructor unlinks the temporary file; it closes the descriptor last, which
 * releases the lock.
 */
#include "TempOutput.h"

#include "SignalCleanup.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string errorText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

TempOutput::TempOutput(std::string finalPath, std::string suffix)
    : m_finalPath(std::move(finalPath))
    , m_suffix(std::move(suffix))
{
    const std::size_t slash = m_finalPath.rfind('/');
    std::string base = m_finalPath;
    if (slash == std::string::npos) {
        m_folder = ".";
    } else {
        // A final path directly under the root, such as "/x", keeps "/" as its folder rather than
        // an empty string.
        m_folder = slash == 0 ? "/" : m_finalPath.substr(0, slash);
        base = m_finalPath.substr(slash + 1);
    }
    // Example: final path "out/app.bin", pid 42 and suffix "hdiffz-part" give the folder "out" and
    // the temporary path "out/.app.bin.42.hdiffz-part".
    std::string tail = "." + std::to_string(::getpid()) + "." + m_suffix;
    std::string name = "." + base + tail;
    // Only the file name is checked against NAME_MAX, the limit for one path component. The hashed
    // form is a dot, sixteen hex digits of a 64-bit xor-multiply hash of the base name, and the
    // same tail.
    if (name.size() > NAME_MAX) {
        // A name too long to extend: a hash of it keeps the temporary name unique and short.
        std::uint64_t hash = 14695981039346656037ull;
        for (unsigned char c : base)
            hash = (hash ^ c) * 1099511628211ull;
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
        name = std::string(".") + hex + tail;
    }
    m_tempPath = (slash == std::string::npos ? std::string() : m_finalPath.substr(0, slash + 1)) + name;
}

TempOutput::~TempOutput()
{
    if (!m_committed)
        discard();
    if (m_map)
        ::munmap(m_map, m_mapSize);
    if (m_fd >= 0)
        ::close(m_fd);
}

void TempOutput::removeStale() const
{
    DIR* folder = ::opendir(m_folder.c_str());
    if (!folder)
        return;
    const int folderFd = ::dirfd(folder);
    const std::string tail = "." + m_suffix;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // Only hidden names ending in "." plus the suffix are candidates.
        if (name.size() < 2 || name[0] != '.' || !endsWith(name, tail))
            continue;
        // O_NOFOLLOW makes the open fail on a symbolic link and O_NONBLOCK keeps it from waiting
        // on a FIFO. The S_ISREG check below then limits removal to regular files.
        const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info = {};
        // Unlocked means its writer is gone: a run in progress holds the lock until it ends.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folderFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(folder);
}

bool TempOutput::create(std::string* error)
{
    ::unlink(m_tempPath.c_str()); // a leftover of an earlier process with the same id
    // Armed before the file exists, so a signal between the open and the return still removes it.
    if (!SignalCleanup::arm(m_tempPath.c_str())) {
        *error = m_finalPath + ": path too long";
        return false;
    }
    m_fd = ::open(m_tempPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (m_fd < 0) {
        // Disarmed because this call created nothing, so the handler must not unlink a file at
        // that name.
        SignalCleanup::disarm();
        *error = errorText(m_tempPath);
        return false;
    }
    // A lock failure leaves m_fd open, so the destructor still unlinks the file and closes the
    // descriptor.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        *error = errorText(m_tempPath);
        return false;
    }
    return true;
}

unsigned char* TempOutput::mapForWriting(std::uint64_t size, std::string* error)
{
    // Size zero returns null and leaves *error untouched. mmap rejects a zero length.
    if (size == 0)
        return nullptr;
    // posix_fallocate returns its error number instead of setting errno, so the number is copied
    // into errno for errorText.
    const int result = ::posix_fallocate(m_fd, 0, static_cast<off_t>(size));
    if (result != 0) {
        errno = result;
        *error = errorText(m_tempPath + " (reserving " + std::to_string(size) + " bytes)");
        return nullptr;
    }
    // MAP_SHARED sends stores through the mapping to the file itself, the same file commit()
    // renames.
    void* address = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
    if (address == MAP_FAILED) {
        *error = errorText(m_tempPath);
        return nullptr;
    }
    m_map = static_cast<unsigned char*>(address);
    m_mapSize = size;
    return m_map;
}

bool TempOutput::write(const void* data, std::size_t size, std::string* error)
{
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // Loops over short writes. EINTR retries the same remaining piece.
        const ssize_t written = ::write(m_fd, bytes, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = errorText(m_tempPath);
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool TempOutput::commit(std::string* error)
{
    if (m_map) {
        ::munmap(m_map, m_mapSize);
        m_map = nullptr;
    }
    // Signals stay held after this point even when the rename fails, so the caller's error report
    // still completes.
    SignalCleanup::holdStopSignals();
    if (::rename(m_tempPath.c_str(), m_finalPath.c_str()) != 0) {
        *error = errorText(m_finalPath);
        return false;
    }
    m_committed = true;
    SignalCleanup::disarm();
    return true;
}

void TempOutput::discard()
{
    // Unlinks only once create() has opened the file. A name this object never opened is left
    // alone.
    if (m_fd >= 0)
        ::unlink(m_tempPath.c_str());
    SignalCleanup::disarm();
}
