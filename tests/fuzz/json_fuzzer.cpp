// Feeds arbitrary bytes to the JSON parser. Whatever it accepts, fully or partly, must write text that
// parses again and writes back identically, and reading from a stream must agree with reading a string.

#include "baselibs/Json.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void ignoreCheck(const char*, int, const char*) {}

[[noreturn]] void fail(const char* what, const std::string& text)
{
    std::fprintf(stderr, "json_fuzzer: %s\n--- text ---\n%s\n", what, text.c_str());
    std::abort();
}

template <typename Container>
void checkRewrite(const Container& container)
{
    const std::string written = container.json();
    Container again;
    if (!again.parse(written)) {
        fail("written text does not parse", written);
    }
    if (again.json() != written) {
        fail("written text changes when parsed and written again", written);
    }
    if (Container(container).json() != written) {
        fail("a copy writes differently", written);
    }
}

template <typename Container>
void checkInput(const std::string& text)
{
    Container fromText;
    const bool ok = fromText.parse(text);

    std::istringstream in(text);
    Container fromStream;
    if (fromStream.parse(in) != ok || fromStream.json() != fromText.json()) {
        fail("stream and string parsing disagree", text);
    }
    checkRewrite(fromText);
}

// Walks the accessors the way callers do, including the failing ones.
void touch(const Json::Value& value)
{
    if (value.is<Json::Object>()) {
        const Json::Object& object = value.get<Json::Object>();
        for (const auto& member : object) {
            object.get<Json::String>(member.first);
            object.has<Json::Number>(member.first);
            touch(member.second);
        }
    } else if (value.is<Json::Array>()) {
        const Json::Array& array = value.get<Json::Array>();
        for (std::size_t i = 0; i <= array.size(); ++i) {
            array.get<Json::Number>(i);
        }
        for (const Json::Value& element : array) {
            touch(element);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Json::setCheckReporter(&ignoreCheck);
    const std::string text(reinterpret_cast<const char*>(data), size);

    checkInput<Json::Object>(text);
    checkInput<Json::Array>(text);

    Json::Object object;
    object.parse(text);
    touch(Json::Value(object));
    return 0;
}
