/*
 * Writes timestamped lines to a log file under the application folder and falls back to standard
 * error. The constructor creates the folders and opens the file for appending; info and error both
 * go through write, which also copies error lines to standard error.
 */
#include "UpdateLog.h"

#include "SystemError.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An existing folder counts as success and keeps its mode; only new folders get 0700.
bool makeFolder(const std::string& path)
{
    return ::mkdir(path.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

UpdateLog::UpdateLog(const std::string& appDir)
    : m_path(appDir + "/Data/logs/updater.log")
{
    if (!makeFolder(appDir + "/Data") || !makeFolder(appDir + "/Data/logs")) {
        write(systemError("cannot create the log folder"), true);
        return;
    }
    // O_APPEND puts each write at the end even with two writers, and O_NOFOLLOW refuses to open
    // through a link at the log name.
    m_fd = ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_fd < 0)
        write(systemError("cannot open " + m_path), true);
}

UpdateLog::~UpdateLog()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void UpdateLog::info(const std::string& text)
{
    write(text, false);
}

void UpdateLog::error(const std::string& text)
{
    write("error: " + text, true);
}

void UpdateLog::write(const std::string& text, bool toStandardError)
{
    if (toStandardError || m_fd < 0)
        std::fprintf(stderr, "tarvopcbox_updater: %s\n", text.c_str());
    if (m_fd < 0)
        return;

    // "%Y-%m-%d %H:%M:%S" fills 19 of the 32 bytes. If localtime_r fails, the stamp stays empty
    // and the line starts with "==>".
    char stamp[32] = {};
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    if (::localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    const std::string line = std::string(stamp) + "==>" + text + "\n";
    // A short write to a local file means a full disk; the line is lost, the update goes on.
    while (::write(m_fd, line.data(), line.size()) < 0 && errno == EINTR) {
    }
}
