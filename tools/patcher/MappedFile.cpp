/*
 * Opens a regular file, records its size and maps it read-only when asked; the destructor unmaps
 * and closes whatever was set up, so a failed step needs no cleanup by the caller.
 */
#include "MappedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(m_data, m_size);
    if (m_fd >= 0)
        ::close(m_fd);
}

bool MappedFile::open(const std::string& path, std::string* error)
{
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat info = {};
    if (::fstat(m_fd, &info) != 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    // Pipes and devices are refused because their st_size does not give their length.
    if (!S_ISREG(info.st_mode)) {
        *error = path + ": not a regular file";
        return false;
    }
    m_size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool MappedFile::map(std::string* error)
{
    // mmap refuses a zero length, so an empty file stays unmapped and data() stays null.
    if (m_size == 0)
        return true;
    void* address = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, m_fd, 0);
    if (address == MAP_FAILED) {
        *error = std::string("cannot map the file: ") + std::strerror(errno);
        return false;
    }
    m_data = static_cast<unsigned char*>(address);
    return true;
}
