/*
 * Helpers that build plain-text and JSON replies and turn request data into the text the server
 * puts in headers and addresses. They keep no state of their own, so any connection thread may
 * call them.
 */
#include "HttpReply.h"

#include <QFileInfo>
#include <QJsonDocument>

#include <ctime>
#include <httplib.h>
#include <map>

namespace HttpReply {

void json(httplib::Response& response, const QJsonObject& object, int status)
{
    response.status = status;
    // Replies are marked no-store, so clients fetch the current state every time instead of
    // reusing an older reply.
    response.set_header("Cache-Control", "no-store");
    response.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(),
                         "application/json; charset=utf-8");
}

void text(httplib::Response& response, int status, const std::string& text)
{
    response.status = status;
    // A trailing newline is always added to the text.
    response.set_content(text + "\n", "text/plain; charset=utf-8");
}

QString baseUrl(const httplib::Request& request, int port)
{
    // The Host header is the client's to choose; only a plain host:port is
    // echoed back into addresses, anything else falls back to the bound one.
    const std::string host = request.get_header_value("Host");
    // An empty Host, or one of 256 characters or more, is never echoed.
    bool plain = !host.empty() && host.size() < 256;
    for (char c : host) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == ':' || c == '[' || c == ']';
        plain = plain && allowed;
    }
    if (plain)
        return "http://" + QString::fromStdString(host);
    return "http://127.0.0.1:" + QString::number(port);
}

std::string cleanPath(const std::string& path)
{
    std::string result;
    result.reserve(path.size());
    for (char c : path) {
        // Runs of slashes shrink to one, so "//files///a" becomes "/files/a"; nothing else
        // changes, dots included.
        if (c == '/' && !result.empty() && result.back() == '/')
            continue;
        result += c;
    }
    return result;
}

std::string cleanTarget(const std::string& target)
{
    const size_t query = target.find('?');
    if (query == std::string::npos)
        return cleanPath(target);
    // Only the part before '?' is cleaned and the query is kept byte for byte, so "/a//b?x=//y"
    // becomes "/a/b?x=//y".
    return cleanPath(target.substr(0, query)) + target.substr(query);
}

std::string httpDate(qint64 secondsSinceEpoch)
{
    const std::time_t time = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
    // gmtime_r fills a local struct in UTC rather than the shared buffer that gmtime returns.
    gmtime_r(&time, &utc);
    char buffer[64];
    // Fixed English names: strftime would follow the locale.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A time of 0 prints as "Thu, 01 Jan 1970 00:00:00 GMT".
    std::snprintf(buffer, sizeof buffer, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[utc.tm_wday], utc.tm_mday,
                  months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
    return buffer;
}

std::string contentType(const QString& fileName)
{
    static const std::map<QString, std::string> types{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "application/javascript; charset=utf-8"},
        {"mjs", "application/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json; charset=utf-8"},
        {"txt", "text/plain; charset=utf-8"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"ico", "image/x-icon"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"mp3", "audio/mpeg"},
        {"ogg", "audio/ogg"},
        {"wav", "audio/wav"},
        {"mp4", "video/mp4"},
        {"wasm", "application/wasm"},
        {"zip", "application/zip"},
    };
    // The extension after the last dot is matched case-insensitively, so "LOGO.PNG" is image/png.
    // "a.tar.gz" looks up "gz" and, like any unknown suffix, gets application/octet-stream.
    const auto found = types.find(QFileInfo(fileName).suffix().toLower());
    return found == types.end() ? "application/octet-stream" : found->second;
}

} // namespace HttpReply
