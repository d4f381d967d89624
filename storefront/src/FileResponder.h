#pragma once

#include <QString>

#include <atomic>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

class FaultSwitch;
class ServerStats;

// Answers a GET for one file on disk: whole or one byte range, with the
// validators a resuming client needs, streamed in small chunks so that a
// file of any size costs the same memory. Game and update files also show
// the configured faults.
class FileResponder
{
public:
    FileResponder(FaultSwitch& faults, ServerStats& stats, const std::atomic<bool>& stopping);

    enum class Faults
    {
        None,
        Apply,           // faults apply, a redirect fault sends the request to its /cdn address
        ApplyNoRedirect, // faults apply, but this already is the /cdn address
    };

    void serve(const httplib::Request& request, httplib::Response& response, const QString& filePath,
               const QString& baseUrl, Faults faults) const;

private:
    FaultSwitch& m_faults;
    ServerStats& m_stats;
    const std::atomic<bool>& m_stopping;
};
