#pragma once

#include <string>

namespace Json {

// The writer's per-byte escaping, without surrounding quotes: quote, backslash and "/" get a backslash,
// the usual control characters their short escapes, other bytes below 0x20 "\u00xx"; the rest is copied.
std::string escape(const std::string& bytes);

// Appends the escaped bytes to out.
void appendEscaped(std::string& out, const std::string& bytes);

} // namespace Json
