#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// An output file written under a temporary name beside its final name and
// renamed onto it only when complete. The temporary name is
// "." + final name + "." + pid + "." + suffix; the file holds an exclusive lock
// while this process lives, so a later run can tell a leftover of a killed run
// (unlocked) from one being written (locked) and removes only the former.
// Until commit() the destructor and the signal handlers remove the file.
class TempOutput
{
public:
    TempOutput(std::string finalPath, std::string suffix);
    ~TempOutput();
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    // Removes unlocked leftovers with this suffix from the final name's folder.
    void removeStale() const;
    bool create(std::string* error);
    // Reserves `size` bytes on disk (so a full disk is an error now, not a
    // fault later) and maps them for writing.
    unsigned char* mapForWriting(std::uint64_t size, std::string* error);
    bool write(const void* data, std::size_t size, std::string* error);
    // Unmaps, renames onto the final name and keeps the result.
    bool commit(std::string* error);

    const std::string& tempPath() const { return m_tempPath; }

private:
    void discard();

    std::string m_finalPath;
    std::string m_folder;
    std::string m_suffix;
    std::string m_tempPath;
    int m_fd = -1;
    unsigned char* m_map = nullptr;
    std::uint64_t m_mapSize = 0;
    bool m_committed = false;
};
