/*
 * Collects per-path counters under one mutex. The server's handle records each request with its
 * Range and If-Range headers, the server's logger records statuses and body bytes, and toJson
 * reports all of it. reset empties everything.
 */
#include "ServerStats.h"

#include <QJsonArray>
#include <QString>

namespace {
// Enough history for any test; a long demo session must not grow without bound.
constexpr size_t maxHistory = 256;
} // namespace

void ServerStats::countRequest(const std::string& path, const std::string& rangeHeader,
                               const std::string& ifRangeHeader)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_requests;
    PathStats& stats = m_paths[path];
    ++stats.requests;
    // Counts keep growing past the cap, but only the first 256 Range and If-Range values are kept.
    // Both lists are pushed together, so index i in each refers to the same request.
    if (stats.ranges.size() < maxHistory) {
        stats.ranges.push_back(rangeHeader);
        stats.ifRanges.push_back(ifRangeHeader);
    }
}

void ServerStats::countStatus(const std::string& path, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    PathStats& stats = m_paths[path];
    // m_paths[path] creates the entry on first use, so a status can arrive for a path with no
    // counted request.
    if (stats.statuses.size() < maxHistory)
        stats.statuses.push_back(status);
}

void ServerStats::addBytes(const std::string& path, qint64 bytes)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bytes += bytes;
    m_paths[path].bytes += bytes;
}

void ServerStats::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests = 0;
    m_bytes = 0;
    m_paths.clear();
}

QJsonObject ServerStats::toJson() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonObject paths;
    for (const auto& [path, stats] : m_paths) {
        QJsonArray ranges;
        for (const std::string& range : stats.ranges)
            ranges.append(QString::fromStdString(range));
        QJsonArray ifRanges;
        for (const std::string& validator : stats.ifRanges)
            ifRanges.append(QString::fromStdString(validator));
        QJsonArray statuses;
        for (int status : stats.statuses)
            statuses.append(status);
        paths.insert(QString::fromStdString(path), QJsonObject{{"requests", stats.requests},
                                                               {"bytes", stats.bytes},
                                                               {"ranges", ranges},
                                                               {"ifRanges", ifRanges},
                                                               {"statuses", statuses}});
    }
    // Totals are summed across all paths. An empty map gives zeroes and an empty paths object.
    return QJsonObject{{"requests", m_requests}, {"bytes", m_bytes}, {"paths", paths}};
}
