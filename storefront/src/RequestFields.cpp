/*
 * Gives handlers one lookup for named request values. The constructor parses a JSON object body
 * once, and value prefers query or form parameters before JSON members.
 */
#include "RequestFields.h"

#include <QJsonDocument>

#include <httplib.h>

RequestFields::RequestFields(const httplib::Request& request)
    : m_request(request)
{
    const std::string type = request.get_header_value("Content-Type");
    // Any Content-Type containing "json" counts. A body that fails to parse, or is not an object,
    // leaves m_json empty and jsonValid false.
    if (!request.body.empty() && type.find("json") != std::string::npos) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(request.body), &error);
        m_jsonValid = error.error == QJsonParseError::NoError && document.isObject();
        if (m_jsonValid)
            m_json = document.object();
    }
}

bool RequestFields::has(const char* name) const
{
    return m_request.has_param(name) || m_json.contains(QLatin1String(name));
}

QString RequestFields::value(const char* name) const
{
    if (m_request.has_param(name))
        return QString::fromStdString(m_request.get_param_value(name));
    const QJsonValue value = m_json.value(QLatin1String(name));
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 16);
    if (value.isBool())
        return value.toBool() ? "1" : "0";
    return QString();
}
