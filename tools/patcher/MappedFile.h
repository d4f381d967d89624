#pragma once

#include <cstdint>
#include <string>

// A regular file mapped read-only for the whole of its length. The kernel
// pages it in and out as needed, so a large input costs page cache, not heap.
class MappedFile
{
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Opens and sizes the file; maps nothing yet. False with `error` set on failure.
    bool open(const std::string& path, std::string* error);
    // Maps the opened file; an empty file maps to no memory.
    bool map(std::string* error);

    std::uint64_t size() const { return m_size; }
    const unsigned char* data() const { return m_data; }

private:
    int m_fd = -1;
    std::uint64_t m_size = 0;
    unsigned char* m_data = nullptr;
};
