#pragma once

#include "baselibs/Value.h"

namespace Json {

// Writes the indented text: one element per line, tabs for depth, "key":value without a blank, and the
// comma after the last element of a container turned into a blank.
class Writer final
{
public:
    static String write(const Object& object);
    static String write(const Array& array);

private:
    Writer() = default;

    void writeElement(const Value& value, int depth, const String* name);
    void writeObject(const Object& object, int depth);
    void writeArray(const Array& array, int depth);
    void writeNumber(Number number);
    void writeString(const String& text);
    void indent(int depth);
    void endElement();
    void blankTrailingComma();

    String m_text;
};

} // namespace Json
