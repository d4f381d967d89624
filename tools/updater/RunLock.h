#pragma once

#include <string>

// One updater per application directory: an exclusive lock on the folder itself (no lock file to leave behind).
// Two clients started at the same moment each hand over to an updater; the second must not replace the program
// under the first one's hands, nor start a second client. The kernel drops the lock when the process ends.
class RunLock
{
public:
    enum class Result
    {
        Acquired,
        HeldByOther,
        Unsupported, // the file system has no such locks; the updater goes on without
    };

    explicit RunLock(std::string folder);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

    Result acquire(std::string* error);
    void release();

private:
    std::string m_folder;
    int m_fd = -1;
};
