#pragma once

#include <QRegularExpression>

#include <functional>
#include <string>
#include <vector>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Our own route table. The library's router is bypassed so that a request
// the library already answered with an error (it rejects some Range headers
// before routing) can be routed again from its error handler.
class Router
{
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&, const QRegularExpressionMatch&)>;

    void get(const std::string& pattern, Handler handler);
    void post(const std::string& pattern, Handler handler);
    // GET and POST alike: the pages use either for the same endpoint.
    void any(const std::string& pattern, Handler handler);

    // Runs the first route whose pattern matches the whole path (runs of
    // slashes taken as one; captured(0) is that path). HEAD runs the GET routes.
    // False when nothing matched (the response is untouched).
    bool dispatch(const httplib::Request& request, httplib::Response& response) const;

private:
    struct Route
    {
        bool get;
        bool post;
        QRegularExpression pattern;
        Handler handler;
    };
    std::vector<Route> m_routes;
};
