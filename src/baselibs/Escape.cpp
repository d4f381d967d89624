/*
 * Escapes byte strings for the writer through a table, built once, from each byte value to its
 * escape sequence. appendEscaped copies unescaped stretches in single appends and splices in the
 * table entry for each byte that has one.
 */
#include "baselibs/Escape.h"

#include <array>

namespace Json {
namespace {

struct EscapeTable
{
    // An empty entry means the byte is copied as it is.
    std::array<std::string, 256> sequences;
};

EscapeTable makeTable()
{
    EscapeTable table;
    static const char hexDigits[] = "0123456789abcdef";
    for (int byte = 0; byte < 0x20; ++byte) {
        table.sequences[byte] = std::string("\\u00") + hexDigits[byte >> 4] + hexDigits[byte & 0xF];
    }
    table.sequences['"'] = "\\\"";
    table.sequences['\\'] = "\\\\";
    table.sequences['/'] = "\\/";
    table.sequences['\b'] = "\\b";
    table.sequences['\f'] = "\\f";
    table.sequences['\n'] = "\\n";
    table.sequences['\r'] = "\\r";
    table.sequences['\t'] = "\\t";
    return table;
}

const EscapeTable& escapeTable()
{
    static const EscapeTable table = makeTable();
    return table;
}

} // namespace

void appendEscaped(std::string& out, const std::string& bytes)
{
    const EscapeTable& table = escapeTable();
    const char* run = bytes.data();
    const char* const end = run + bytes.size();
    for (const char* p = run; p != end; ++p) {
        // The cast makes bytes above 0x7F index slots 128 to 255 instead of a negative slot.
        const std::string& sequence = table.sequences[static_cast<unsigned char>(*p)];
        if (!sequence.empty()) {
            out.append(run, p);
            out += sequence;
            run = p + 1;
        }
    }
    out.append(run, end);
}

std::string escape(const std::string& bytes)
{
    std::string out;
    out.reserve(bytes.size());
    appendEscaped(out, bytes);
    return out;
}

} // namespace Json
