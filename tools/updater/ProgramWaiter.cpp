/*
 * Identifies the processes of this user that run a given program, and polls until they end. The
 * constructor records the program's device and inode plus resolved path spellings. running() scans
 * /proc, keeps processes of the same user other than the updater itself, and asks runsProgram to
 * match each against the recorded identity. waitForExit repeats running() until the list is empty
 * or the deadline passes.
 */
#include "ProgramWaiter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// The kernel appends this suffix to /proc/PID/exe when the running file was unlinked or replaced.
const std::string kDeletedMark = " (deleted)";

// Returns an empty string when realpath fails, for example on a missing path; callers then record
// nothing.
std::string resolved(const std::string& path)
{
    char buffer[PATH_MAX];
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Only all-digit names under /proc are processes; an empty name is rejected.
bool isProcessId(const char* name)
{
    if (*name == '\0')
        return false;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
    }
    return true;
}

} // namespace

// Example: for /opt/app/gamecenter with /opt a link to /srv, m_paths gets /srv/app/gamecenter
// twice, from the resolved file and from the resolved folder plus the name. For a program in "/",
// the folder part is dropped, giving "/gamecenter" rather than "//gamecenter".
ProgramWaiter::ProgramWaiter(const std::string& programPath)
{
    struct stat info = {};
    if (::stat(programPath.c_str(), &info) == 0) {
        m_haveFile = true;
        m_device = info.st_dev;
        m_inode = info.st_ino;
    }
    // The program itself resolved (a link followed), and its name in the resolved folder: the latter is what a
    // process shows when the program file is gone.
    const std::string program = resolved(programPath);
    if (!program.empty())
        m_paths.push_back(program);
    const std::size_t slash = programPath.rfind('/');
    if (slash != std::string::npos) {
        const std::string folder = resolved(slash == 0 ? "/" : programPath.substr(0, slash));
        if (!folder.empty())
            m_paths.push_back((folder == "/" ? "" : folder) + programPath.substr(slash));
    }
}

std::vector<pid_t> ProgramWaiter::running() const
{
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    // Comparing the owner of /proc/PID with getuid limits the search to processes of the same real
    // user.
    const uid_t user = ::getuid();
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        if (!isProcessId(entry->d_name))
            continue;
        struct stat owner = {};
        if (::stat((std::string("/proc/") + entry->d_name).c_str(), &owner) != 0 || owner.st_uid != user)
            continue;
        // The name holds only digits here, so strtol reads all of it.
        const pid_t pid = static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10));
        if (pid != self && runsProgram(pid))
            found.push_back(pid);
    }
    ::closedir(proc);
    // Sorting gives the logged process lists a stable order.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<pid_t> ProgramWaiter::waitForExit(std::chrono::milliseconds timeout,
                                              std::chrono::milliseconds interval) const
{
    // steady_clock keeps clock changes from stretching or cutting the wait. With 30000 ms and 100
    // ms polls, about 300 scans run at most.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::vector<pid_t> left = running();
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(interval);
        left = running();
    }
    return left;
}

bool ProgramWaiter::runsProgram(pid_t pid) const
{
    // Unreadable (a zombie, a process that just ended, another user's): not a client that still runs.
    const std::string exe = "/proc/" + std::to_string(pid) + "/exe";
    struct stat info = {};
    // Matching by device and inode works while the file still exists under any name.
    if (m_haveFile && ::stat(exe.c_str(), &info) == 0 && info.st_dev == m_device && info.st_ino == m_inode)
        return true;
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(exe.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0)
        return false;
    std::string target(buffer, static_cast<std::size_t>(length));
    // Stripping " (deleted)" lets a replaced program's old path still match m_paths. The size
    // check requires at least one character before the mark.
    if (target.size() > kDeletedMark.size() &&
        target.compare(target.size() - kDeletedMark.size(), kDeletedMark.size(), kDeletedMark) == 0)
        target.resize(target.size() - kDeletedMark.size());
    return std::find(m_paths.begin(), m_paths.end(), target) != m_paths.end();
}
