/*
 * Holds routes in registration order, each a whole-path regular expression with the methods it
 * accepts. dispatch matches the cleaned path against them in that order and runs the first route
 * that also accepts the method.
 */
#include "Router.h"

#include "HttpReply.h"

#include <httplib.h>

namespace {

// Compiled before the first request: the connection threads then only read it.
QRegularExpression compiled(const std::string& pattern)
{
    QRegularExpression expression(QRegularExpression::anchoredPattern(QString::fromStdString(pattern)));
    expression.optimize();
    return expression;
}

} // namespace

void Router::get(const std::string& pattern, Handler handler)
{
    m_routes.push_back({true, false, compiled(pattern), std::move(handler)});
}

void Router::post(const std::string& pattern, Handler handler)
{
    m_routes.push_back({false, true, compiled(pattern), std::move(handler)});
}

void Router::any(const std::string& pattern, Handler handler)
{
    m_routes.push_back({true, true, compiled(pattern), std::move(handler)});
}

bool Router::dispatch(const httplib::Request& request, httplib::Response& response) const
{
    // HEAD is treated as GET here. Any other method, e.g. PUT, can only end in a 405 or in no
    // match.
    const bool isGet = request.method == "GET" || request.method == "HEAD";
    const bool isPost = request.method == "POST";
    const QString path = QString::fromStdString(HttpReply::cleanPath(request.path));
    // Records that some pattern matched even when its method did not, so a later route for the
    // same path can still win. Only if none does is the reply 405 rather than 404.
    bool pathKnown = false;
    for (const Route& route : m_routes) {
        const QRegularExpressionMatch match = route.pattern.match(path);
        if (!match.hasMatch())
            continue;
        pathKnown = true;
        if ((isGet && route.get) || (isPost && route.post)) {
            route.handler(request, response, match);
            return true;
        }
    }
    if (pathKnown) {
        HttpReply::text(response, 405, "method not allowed");
        return true;
    }
    return false;
}
