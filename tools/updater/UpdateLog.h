#pragma once

#include <string>

// The updater's own log, "<appDir>/Data/logs/updater.log": one line per step, "yyyy-MM-dd HH:mm:ss==>text" in local
// time like the client's log lines. The folder is made private (0700) when it is created, the file 0600; lines are
// appended with one write each, so they stay whole even with two updaters at once. Errors go to standard error too.
// Without a writable log the updater still works: every line then goes to standard error.
class UpdateLog
{
public:
    explicit UpdateLog(const std::string& appDir);
    ~UpdateLog();
    UpdateLog(const UpdateLog&) = delete;
    UpdateLog& operator=(const UpdateLog&) = delete;

    void info(const std::string& text);
    void error(const std::string& text);

    const std::string& path() const { return m_path; }

private:
    void write(const std::string& text, bool toStandardError);

    std::string m_path;
    int m_fd = -1;
};
