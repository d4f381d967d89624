#pragma once

#include <QJsonObject>
#include <QString>

namespace httplib {
struct Request;
}

// The named values of a request, wherever the page put them: the query, a
// form body or a JSON body.
class RequestFields
{
public:
    explicit RequestFields(const httplib::Request& request);

    bool has(const char* name) const;
    QString value(const char* name) const;
    const QJsonObject& json() const { return m_json; }
    bool jsonValid() const { return m_jsonValid; }

private:
    const httplib::Request& m_request;
    QJsonObject m_json;
    bool m_jsonValid = false;
};
