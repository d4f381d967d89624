#pragma once

#include "baselibs/Value.h"

#include <cstddef>
#include <iosfwd>
#include <vector>

namespace Json {

class Array
{
public:
    using Values = std::vector<Value>;
    using iterator = Values::iterator;
    using const_iterator = Values::const_iterator;

    Array();
    Array(const Array& other);
    Array(Array&& other) noexcept;
    Array& operator=(const Array& other);
    Array& operator=(Array&& other) noexcept;
    ~Array();

    Array& operator<<(const Value& item);
    Array& operator<<(Value&& item);

    // True when the index is in range and the element is of kind T (T = Value: of any kind).
    template <typename T>
    bool has(std::size_t i) const;

    // The element's payload; a bad index or a wrong kind is reported and a fresh default is returned.
    template <typename T>
    T& get(std::size_t i);
    template <typename T>
    const T& get(std::size_t i) const;

    // Replaces the content; false on malformed text, when the elements read so far remain.
    bool parse(std::istream& in);
    bool parse(const String& text);

    String json() const;

    std::size_t size() const { return m_values.size(); }
    bool empty() const { return m_values.empty(); }
    iterator begin() { return m_values.begin(); }
    iterator end() { return m_values.end(); }
    const_iterator begin() const { return m_values.begin(); }
    const_iterator end() const { return m_values.end(); }

    void reset();

private:
    friend class Parser;

    Values m_values;
};

} // namespace Json
