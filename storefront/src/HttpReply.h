#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <string>

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Small helpers shared by the route handlers.
namespace HttpReply {

void json(httplib::Response& response, const QJsonObject& object, int status = 200);
void text(httplib::Response& response, int status, const std::string& text);

// The address clients reached this server under, for absolute URLs in replies.
QString baseUrl(const httplib::Request& request, int port);

// The client joins its API base, which ends with "/", to paths that begin
// with "/"; every run of slashes counts as one.
std::string cleanPath(const std::string& path);
// The request target (path and query) with the path cleaned, still percent-encoded.
std::string cleanTarget(const std::string& target);

std::string httpDate(qint64 secondsSinceEpoch);
std::string contentType(const QString& fileName);

} // namespace HttpReply
