#pragma once

#include <QJsonObject>
#include <QtGlobal>

#include <map>
#include <mutex>
#include <string>
#include <vector>

// Per-path counters that let a test see what actually crossed the wire, e.g.
// that a resumed download fetched no byte twice.
class ServerStats
{
public:
    void countRequest(const std::string& path, const std::string& rangeHeader, const std::string& ifRangeHeader = {});
    void countStatus(const std::string& path, int status);
    void addBytes(const std::string& path, qint64 bytes);
    void reset();

    QJsonObject toJson() const;

private:
    struct PathStats
    {
        qint64 requests = 0;
        qint64 bytes = 0;
        std::vector<std::string> ranges;
        std::vector<std::string> ifRanges;
        std::vector<int> statuses;
    };

    mutable std::mutex m_mutex;
    qint64 m_requests = 0;
    qint64 m_bytes = 0;
    std::map<std::string, PathStats> m_paths;
};
