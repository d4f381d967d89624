#pragma once

#include "baselibs/Object.h"

#include <QString>

// One action message of a page, {"action": name, "data": {...}}, with the reads the handlers rely on: a field
// that is missing or of another JSON type reads as "" (texts) or 0 (numbers) without a complaint in the log.
class PageMessage final
{
public:
    explicit PageMessage(const QString& text);

    // Whether the text is a JSON object.
    bool isValid() const { return m_valid; }
    // "" when missing or not a string.
    QString action() const { return m_action; }
    // Whether "data" is an object.
    bool hasData() const { return m_hasData; }

    bool hasText(const char* key) const;
    QString text(const char* key, const QString& defaultValue = {}) const;
    // A JSON number truncated towards zero and clamped to 32 bits.
    int number(const char* key) const;

private:
    bool m_valid = false;
    bool m_hasData = false;
    QString m_action;
    Json::Object m_data;
};
