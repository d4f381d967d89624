#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <variant>

namespace Json {

using String = std::string; // byte strings, UTF-8 in practice
using Number = double;
using Boolean = bool;

struct Null
{};

class Array;
class Object;

enum class Kind
{
    Invalid,
    Number,
    String,
    Boolean,
    Null,
    Array,
    Object
};

// One JSON value that owns its payload; copies are deep. A fresh or reset value is Invalid.
class Value
{
public:
    Value() noexcept;
    Value(Null) noexcept;
    Value(Number number) noexcept;
    Value(Boolean boolean) noexcept;
    Value(const char* text); // nullptr gives Null
    Value(const String& text);
    Value(String&& text) noexcept;
    Value(const Array& array);
    Value(Array&& array);
    Value(const Object& object);
    Value(Object&& object);
    // Integers are kept as doubles.
    template <typename I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool>, int> = 0>
    Value(I integer) noexcept
        : Value(static_cast<Number>(integer))
    {}

    Value(const Value& other);
    Value(Value&& other) noexcept;
    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    ~Value();

    Kind kind() const { return static_cast<Kind>(m_payload.index()); }

    // T is one of String, Number, Boolean, Null, Array, Object, or Value (any kind).
    template <typename T>
    bool is() const
    {
        if constexpr (std::is_same_v<T, Value>) {
            return true;
        } else {
            return kind() == kindOf<T>();
        }
    }

    // The payload after the kind check; a failed check is reported and a fresh default of kind T is returned.
    template <typename T>
    T& get();
    template <typename T>
    const T& get() const;

    void reset() noexcept;

    template <typename T>
    static constexpr Kind kindOf()
    {
        if constexpr (std::is_same_v<T, Number>) {
            return Kind::Number;
        } else if constexpr (std::is_same_v<T, String>) {
            return Kind::String;
        } else if constexpr (std::is_same_v<T, Boolean>) {
            return Kind::Boolean;
        } else if constexpr (std::is_same_v<T, Null>) {
            return Kind::Null;
        } else if constexpr (std::is_same_v<T, Array>) {
            return Kind::Array;
        } else {
            static_assert(std::is_same_v<T, Object>, "not a JSON payload type");
            return Kind::Object;
        }
    }

private:
    // The alternatives are in the order of Kind.
    using Payload =
        std::variant<std::monostate, Number, String, Boolean, Null, std::unique_ptr<Array>, std::unique_ptr<Object>>;

    static Payload clone(const Payload& payload);

    Payload m_payload;
};

} // namespace Json
