#pragma once

#include "baselibs/Value.h"

#include <iosfwd>

namespace Json {

// The permissive reader behind Object::parse and Array::parse. It reads one character ahead, skips blanks
// and "//" comments before every token, and never throws.
class Parser final
{
public:
    // Deeper nesting fails the parse instead of exhausting the stack.
    static constexpr int maxDepth = 512;

    static bool parse(std::istream& in, Object& object);
    static bool parse(const String& text, Object& object);
    static bool parse(std::istream& in, Array& array);
    static bool parse(const String& text, Array& array);

private:
    template <typename Source>
    class Reader;

    template <typename Container>
    static bool parseText(const String& text, Container& container);
    template <typename Container>
    static bool parseStream(std::istream& in, Container& container);
};

} // namespace Json
