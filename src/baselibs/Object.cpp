/*
 * Implements Object as a std::map plus a pending key for the << builder. has and get look the key
 * up, leave the kind test to Value, and report a failed lookup before handing back a thread-local
 * default. parse and json pass the whole object to Parser and Writer.
 */
#include "baselibs/Object.h"

#include "baselibs/Array.h"
#include "baselibs/Check.h"
#include "baselibs/Fallback.h"
#include "baselibs/Parser.h"
#include "baselibs/Writer.h"

namespace Json {

Object::Object() = default;
Object::Object(const Object& other) = default;
Object::Object(Object&& other) noexcept = default;
Object& Object::operator=(const Object& other) = default;
Object& Object::operator=(Object&& other) noexcept = default;
Object::~Object() = default;

template <typename T>
bool Object::has(const String& key) const
{
    const auto it = m_members.find(key);
    return it != m_members.end() && it->second.is<T>();
}

template <typename T>
T& Object::get(const String& key)
{
    const auto it = m_members.find(key);
    const bool found = it != m_members.end();
    // Reported under the text has<T>(key) whether the key is missing or holds another kind.
    if (JSON_CHECK_TEXT(found && it->second.is<T>(), "has<T>(key)")) {
        return it->second.get<T>();
    }
    // A present value of the wrong kind also reports its own kind check.
    return found ? it->second.get<T>() : detail::fallback<T>();
}

template <typename T>
const T& Object::get(const String& key) const
{
    // The const overload shares the mutable path, so it reports and falls back the same way.
    return const_cast<Object*>(this)->get<T>(key);
}

// The template bodies exist only in this file, so these are the types other files can use with has
// and get.
#define JSON_INSTANTIATE_OBJECT(T)                                                                                     \
    template bool Object::has<T>(const String& key) const;                                                             \
    template T& Object::get<T>(const String& key);                                                                     \
    template const T& Object::get<T>(const String& key) const;

JSON_INSTANTIATE_OBJECT(Number)
JSON_INSTANTIATE_OBJECT(String)
JSON_INSTANTIATE_OBJECT(Boolean)
JSON_INSTANTIATE_OBJECT(Null)
JSON_INSTANTIATE_OBJECT(Array)
JSON_INSTANTIATE_OBJECT(Object)
JSON_INSTANTIATE_OBJECT(Value)

Object& Object::operator<<(const Value& item)
{
    return *this << Value(item);
}

Object& Object::operator<<(Value&& item)
{
    // A non-string key item is reported and dropped; an empty string leaves no key pending, so the
    // next item is again read as a key.
    if (m_pendingKey.empty()) {
        if (JSON_CHECK_TEXT(item.is<String>(), "is<String>()")) {
            m_pendingKey = std::move(item.get<String>());
        }
        return *this;
    }
    m_members.insert_or_assign(std::move(m_pendingKey), std::move(item));
    // A moved-from string has an unspecified value, so clearing it is what makes the next item a
    // key.
    m_pendingKey.clear();
    return *this;
}

bool Object::parse(std::istream& in)
{
    return Parser::parse(in, *this);
}

bool Object::parse(const String& text)
{
    return Parser::parse(text, *this);
}

String Object::json() const
{
    return Writer::write(*this);
}

void Object::reset()
{
    m_members.clear();
    m_pendingKey.clear();
}

} // namespace Json
