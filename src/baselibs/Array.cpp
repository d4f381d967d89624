/*
 * Json::Array keeps its items in a vector of Value. Typed access checks the index with JSON_CHECK
 * and, when the check fails, returns detail::fallback<T>() instead of touching the vector. Parsing
 * and writing are handed to Parser and Writer.
 */
#include "baselibs/Array.h"

#include "baselibs/Check.h"
#include "baselibs/Fallback.h"
#include "baselibs/Object.h"
#include "baselibs/Parser.h"
#include "baselibs/Writer.h"

namespace Json {

Array::Array() = default;
Array::Array(const Array& other) = default;
Array::Array(Array&& other) noexcept = default;
Array& Array::operator=(const Array& other) = default;
Array& Array::operator=(Array&& other) noexcept = default;
Array::~Array() = default;

Array& Array::operator<<(const Value& item)
{
    m_values.push_back(item);
    return *this;
}

Array& Array::operator<<(Value&& item)
{
    m_values.push_back(std::move(item));
    return *this;
}

template <typename T>
bool Array::has(std::size_t i) const
{
    // The bounds test comes first, so an index past the end answers false without reading the
    // vector.
    return i < size() && m_values[i].is<T>();
}

template <typename T>
T& Array::get(std::size_t i)
{
    // When the index fails JSON_CHECK, the caller gets detail::fallback<T>() and never an element.
    if (JSON_CHECK(i < size())) {
        return m_values[i].get<T>();
    }
    return detail::fallback<T>();
}

template <typename T>
const T& Array::get(std::size_t i) const
{
    // The const overload reuses the mutable one; const_cast only makes the call possible, and the
    // reference goes back as const.
    return const_cast<Array*>(this)->get<T>(i);
}

// The templates are defined in this file, so other files can use them only for the seven types
// instantiated below.
#define JSON_INSTANTIATE_ARRAY(T)                                                                                      \
    template bool Array::has<T>(std::size_t i) const;                                                                  \
    template T& Array::get<T>(std::size_t i);                                                                          \
    template const T& Array::get<T>(std::size_t i) const;

JSON_INSTANTIATE_ARRAY(Number)
JSON_INSTANTIATE_ARRAY(String)
JSON_INSTANTIATE_ARRAY(Boolean)
JSON_INSTANTIATE_ARRAY(Null)
JSON_INSTANTIATE_ARRAY(Array)
JSON_INSTANTIATE_ARRAY(Object)
JSON_INSTANTIATE_ARRAY(Value)

bool Array::parse(std::istream& in)
{
    return Parser::parse(in, *this);
}

bool Array::parse(const String& text)
{
    return Parser::parse(text, *this);
}

String Array::json() const
{
    return Writer::write(*this);
}

void Array::reset()
{
    // Drops every item, so size() becomes 0.
    m_values.clear();
}

} // namespace Json
