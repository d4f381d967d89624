/*
 * Implements Value as a std::variant whose alternative index equals its Kind, with Array and
 * Object held through unique_ptr so that values can nest. Copies clone the payload deeply, and
 * move assignment leaves the source Invalid. get checks the kind, reports a mismatch with the text
 * of the failed test, and returns a thread-local default.
 */
#include "baselibs/Value.h"

#include "baselibs/Array.h"
#include "baselibs/Check.h"
#include "baselibs/Fallback.h"
#include "baselibs/Object.h"

namespace Json {
namespace {

// get<Value> returns before asking, so the final branch serves Object only.
template <typename T>
constexpr const char* kindCheckText()
{
    if constexpr (std::is_same_v<T, Number>) {
        return "is<Number>()";
    } else if constexpr (std::is_same_v<T, String>) {
        return "is<String>()";
    } else if constexpr (std::is_same_v<T, Boolean>) {
        return "is<Boolean>()";
    } else if constexpr (std::is_same_v<T, Null>) {
        return "is<Null>()";
    } else if constexpr (std::is_same_v<T, Array>) {
        return "is<Array>()";
    } else {
        return "is<Object>()";
    }
}

// Array and Object are dereferenced out of their unique_ptr; callers check the kind first, because
// std::get throws on any other alternative.
template <typename T, typename P>
T& payloadOf(P& payload)
{
    if constexpr (std::is_same_v<T, Array> || std::is_same_v<T, Object>) {
        return *std::get<std::unique_ptr<T>>(payload);
    } else {
        return std::get<T>(payload);
    }
}

} // namespace

Value::Payload Value::clone(const Payload& payload)
{
    // The cast relies on the variant's alternatives being in the same order as Kind.
    switch (static_cast<Kind>(payload.index())) {
    case Kind::Number:
        return std::get<Number>(payload);
    case Kind::String:
        return std::get<String>(payload);
    case Kind::Boolean:
        return std::get<Boolean>(payload);
    case Kind::Null:
        return Null();
    case Kind::Array:
        // A deep copy: a new Array or Object is built from the pointed-to one, not from the
        // pointer.
        return std::make_unique<Array>(*std::get<std::unique_ptr<Array>>(payload));
    case Kind::Object:
        return std::make_unique<Object>(*std::get<std::unique_ptr<Object>>(payload));
    case Kind::Invalid:
        break;
    }
    return std::monostate();
}

Value::Value() noexcept = default;

Value::Value(Null) noexcept
    : m_payload(std::in_place_type<Null>)
{}

Value::Value(Number number) noexcept
    : m_payload(std::in_place_type<Number>, number)
{}

Value::Value(Boolean boolean) noexcept
    : m_payload(std::in_place_type<Boolean>, boolean)
{}

// Without this overload a string literal would convert to Boolean, a standard conversion that
// beats the user-defined one to String; the check also keeps nullptr from being turned into a
// String.
Value::Value(const char* text)
{
    if (text) {
        m_payload.emplace<String>(text);
    } else {
        m_payload.emplace<Null>();
    }
}

Value::Value(const String& text)
    : m_payload(std::in_place_type<String>, text)
{}

Value::Value(String&& text) noexcept
    : m_payload(std::in_place_type<String>, std::move(text))
{}

Value::Value(const Array& array)
    : m_payload(std::make_unique<Array>(array))
{}

Value::Value(Array&& array)
    : m_payload(std::make_unique<Array>(std::move(array)))
{}

Value::Value(const Object& object)
    : m_payload(std::make_unique<Object>(object))
{}

Value::Value(Object&& object)
    : m_payload(std::make_unique<Object>(std::move(object)))
{}

Value::Value(const Value& other)
    : m_payload(clone(other.m_payload))
{}

Value::Value(Value&& other) noexcept = default;

Value& Value::operator=(const Value& other)
{
    // Copy before replacing: other may live inside this value's own payload.
    Payload copy = clone(other.m_payload);
    m_payload = std::move(copy);
    return *this;
}

Value& Value::operator=(Value&& other) noexcept
{
    if (this != &other) {
        // Move out first: other may live inside this value's own payload.
        Payload taken = std::move(other.m_payload);
        // A moved-from variant keeps its alternative, so without this other would stay Array or
        // Object with an empty pointer; emplacing makes it Invalid.
        other.m_payload.emplace<std::monostate>();
        m_payload = std::move(taken);
    }
    return *this;
}

Value::~Value() = default;

void Value::reset() noexcept
{
    m_payload.emplace<std::monostate>();
}

template <typename T>
T& Value::get()
{
    // No check is made for Value, so Object::get<Value> hands back the stored Value itself.
    if constexpr (std::is_same_v<T, Value>) {
        return *this;
    } else {
        // JSON_CHECK_TEXT yields the condition after reporting a false one, so a mismatch falls
        // through to the default.
        if (JSON_CHECK_TEXT(is<T>(), kindCheckText<T>())) {
            return payloadOf<T>(m_payload);
        }
        return detail::fallback<T>();
    }
}

template <typename T>
const T& Value::get() const
{
    // Shares the non-const path, so a mismatch is reported the same way and the default is
    // returned read-only.
    return const_cast<Value*>(this)->get<T>();
}

// The template bodies exist only in this file, so these seven types are the ones other files can
// call get with.
#define JSON_INSTANTIATE_GET(T)                                                                                        \
    template T& Value::get<T>();                                                                                       \
    template const T& Value::get<T>() const;

JSON_INSTANTIATE_GET(Number)
JSON_INSTANTIATE_GET(String)
JSON_INSTANTIATE_GET(Boolean)
JSON_INSTANTIATE_GET(Null)
JSON_INSTANTIATE_GET(Array)
JSON_INSTANTIATE_GET(Object)
JSON_INSTANTIATE_GET(Value)

} // namespace Json
