#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

// Finds the running processes of this user that run a given program file, and waits until they are gone.
//
// A process counts when its /proc/PID/exe is the same file (device and inode) or names the same resolved path; the
// second catches a process whose file was already replaced or removed, which the kernel shows as "PATH (deleted)".
class ProgramWaiter
{
public:
    explicit ProgramWaiter(const std::string& programPath);

    std::vector<pid_t> running() const;
    // Polls every `interval` until none runs or `timeout` passed; returns those still running.
    std::vector<pid_t> waitForExit(std::chrono::milliseconds timeout, std::chrono::milliseconds interval) const;

private:
    bool runsProgram(pid_t pid) const;

    std::vector<std::string> m_paths;
    bool m_haveFile = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};
