/*
 * Parses one page message in the constructor and keeps its action name and its "data" object. The
 * readers below only look up keys in that stored object, so a missing field or a field of another
 * type gives back a default instead of an error.
 */
#include "shell/bridge/PageMessage.h"

#include "baselibs/Json.h"

#include <cmath>
#include <limits>

PageMessage::PageMessage(const QString& text)
{
    Json::Object message;
    const QByteArray bytes = text.toUtf8();
    // A failed parse returns here, leaving the action empty and hasData false, so every reader
    // falls back to its default.
    m_valid = message.parse(Json::String(bytes.constData(), std::size_t(bytes.size())));
    if (!m_valid)
        return;
    if (message.has<Json::String>("action")) {
        const Json::String& action = message.get<Json::String>("action");
        m_action = QString::fromUtf8(action.data(), int(action.size()));
    }
    // Without a "data" object, m_data stays a default-constructed object, so hasText is false and
    // text and number give their defaults.
    m_hasData = message.has<Json::Object>("data");
    if (m_hasData)
        m_data = message.get<Json::Object>("data");
}

bool PageMessage::hasText(const char* key) const
{
    return m_data.has<Json::String>(key);
}

QString PageMessage::text(const char* key, const QString& defaultValue) const
{
    if (!m_data.has<Json::String>(key))
        return defaultValue;
    const Json::String& value = m_data.get<Json::String>(key);
    return QString::fromUtf8(value.data(), int(value.size()));
}

int PageMessage::number(const char* key) const
{
    if (!m_data.has<Json::Number>(key))
        return 0;
    // The value is truncated first and then clamped, with NaN checked after truncation: 3.9 gives
    // 3, -2.7 gives -2, 1e12 and +infinity give INT_MAX, and NaN gives 0.
    const double value = std::trunc(m_data.get<Json::Number>(key));
    if (std::isnan(value))
        return 0;
    if (value >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(value);
}
