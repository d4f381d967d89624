/*
 * Serializes an Object or Array tree into tab-indented JSON text, all appended to one string. Each
 * element is written as an indent, an optional quoted key and colon, the value, and then ",\n".
 * Once a container's children are written, the last child's comma is turned into a blank before
 * the closing bracket. The public write calls add the same separator after the root and blank it
 * too, so an object holding a = 1 ends as "{\n\t\"a\":1 \n} \n".
 */
#include "baselibs/Writer.h"

#include "baselibs/Array.h"
#include "baselibs/Escape.h"
#include "baselibs/Object.h"

#include <charconv>
#include <cmath>

namespace Json {

String Writer::write(const Object& object)
{
    Writer writer;
    writer.writeObject(object, 0);
    writer.endElement();
    writer.blankTrailingComma();
    return std::move(writer.m_text);
}

String Writer::write(const Array& array)
{
    Writer writer;
    writer.writeArray(array, 0);
    writer.endElement();
    writer.blankTrailingComma();
    return std::move(writer.m_text);
}

// Invalid values are written as null, the same as Null, so every kind produces valid JSON text.
void Writer::writeElement(const Value& value, int depth, const String* name)
{
    indent(depth);
    if (name) {
        writeString(*name);
        m_text += ':';
    }
    switch (value.kind()) {
    case Kind::Number:
        writeNumber(value.get<Number>());
        break;
    case Kind::String:
        writeString(value.get<String>());
        break;
    case Kind::Boolean:
        m_text += value.get<Boolean>() ? "true" : "false";
        break;
    case Kind::Array:
        writeArray(value.get<Array>(), depth);
        break;
    case Kind::Object:
        writeObject(value.get<Object>(), depth);
        break;
    case Kind::Null:
    case Kind::Invalid:
        m_text += "null";
        break;
    }
    endElement();
}

void Writer::writeObject(const Object& object, int depth)
{
    m_text += "{\n";
    for (const auto& [key, value] : object) {
        writeElement(value, depth + 1, &key);
    }
    // An empty container has just "{\n" at the end, so the check finds the brace rather than a
    // comma and leaves it. The output is then the brace line followed directly by the indented
    // closing brace.
    blankTrailingComma();
    indent(depth);
    m_text += '}';
}

void Writer::writeArray(const Array& array, int depth)
{
    m_text += "[\n";
    for (const Value& value : array) {
        writeElement(value, depth + 1, nullptr);
    }
    blankTrailingComma();
    indent(depth);
    m_text += ']';
}

void Writer::writeNumber(Number number)
{
    // JSON has no spelling for these.
    if (!std::isfinite(number)) {
        m_text += "null";
        return;
    }
    // 32 bytes hold 16 significant digits plus the sign, the decimal point and an exponent such as
    // e+308.
    char buffer[32];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 16);
    // Next to the largest double, rounding to 16 digits can go past it, and the text would no longer read
    // back as a number; the shortest exact form is used there instead.
    if (std::fabs(number) > 1e308) {
        Number readBack = 0;
        if (std::from_chars(buffer, result.ptr, readBack).ec != std::errc()) {
            result = std::to_chars(buffer, buffer + sizeof buffer, number);
        }
    }
    m_text.append(buffer, result.ptr);
}

void Writer::writeString(const String& text)
{
    m_text += '"';
    appendEscaped(m_text, text);
    m_text += '"';
}

void Writer::indent(int depth)
{
    m_text.append(static_cast<std::size_t>(depth), '\t');
}

void Writer::endElement()
{
    m_text += ",\n";
}

// Looks at the second-to-last character, which after endElement is the comma, and keeps the line
// end. A string of two characters or fewer is left unchanged.
void Writer::blankTrailingComma()
{
    const std::size_t size = m_text.size();
    if (size > 2 && m_text[size - 2] == ',') {
        m_text[size - 2] = ' ';
    }
}

} // namespace Json
