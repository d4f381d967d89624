#pragma once

#include "baselibs/Value.h"

#include <cstddef>
#include <iosfwd>
#include <map>

namespace Json {

// Members ordered by key in plain byte order. Besides the members it holds the key waiting for its value
// while the object is built with operator<<.
class Object
{
public:
    using Members = std::map<String, Value>;
    using iterator = Members::iterator;
    using const_iterator = Members::const_iterator;

    Object();
    Object(const Object& other);
    Object(Object&& other) noexcept;
    Object& operator=(const Object& other);
    Object& operator=(Object&& other) noexcept;
    ~Object();

    // True when the key is present and its value is of kind T (T = Value: of any kind).
    template <typename T>
    bool has(const String& key) const;

    // The payload under the key; a missing key or a wrong kind is reported and a fresh default is returned.
    template <typename T>
    T& get(const String& key);
    template <typename T>
    const T& get(const String& key) const;

    // Builder: without a pending key the item must be a string and becomes the key (an empty one is
    // ignored); with a pending key the item becomes its value, replacing an earlier one.
    Object& operator<<(const Value& item);
    Object& operator<<(Value&& item);

    // Replaces the content; false on malformed text, when the members read so far remain.
    bool parse(std::istream& in);
    bool parse(const String& text);

    String json() const;

    std::size_t size() const { return m_members.size(); }
    bool empty() const { return m_members.empty(); }
    iterator begin() { return m_members.begin(); }
    iterator end() { return m_members.end(); }
    const_iterator begin() const { return m_members.begin(); }
    const_iterator end() const { return m_members.end(); }

    void reset();

private:
    friend class Parser;

    Members m_members;
    String m_pendingKey;
};

} // namespace Json
