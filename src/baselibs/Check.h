#pragma once

namespace Json {

// A failed check never stops the program: the library reports it and carries on with a default.
using CheckReporter = void (*)(const char* file, int line, const char* expression);

// Installs the function that receives failed checks; nullptr restores the default debug message.
void setCheckReporter(CheckReporter reporter);

void reportFailedCheck(const char* file, int line, const char* expression);

namespace detail {

constexpr const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '/' || *p == '\\') {
            name = p + 1;
        }
    }
    return name;
}

} // namespace detail
} // namespace Json

// Evaluates to the condition; a false condition is reported with the given expression text.
#define JSON_CHECK_TEXT(condition, text)                                                                               \
    ((condition) || (::Json::reportFailedCheck(::Json::detail::baseName(__FILE__), __LINE__, text), false))
#define JSON_CHECK(condition) JSON_CHECK_TEXT(condition, #condition)
