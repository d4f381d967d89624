/*
 * Parses an HTTP Range header against a resource of `size` bytes. A single range in bytes gives a
 * Partial result with inclusive first and last positions, or Unsatisfiable when it starts at or
 * past the end. Any other unit, a list of ranges or malformed text gives the default ByteRange,
 * the same value as having no header. Numbers are checked digit by digit and saturate instead of
 * overflowing.
 */
#include "ByteRange.h"

#include <cctype>
#include <limits>

namespace {

std::string trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// Decimal digits only; values beyond qint64 saturate, which keeps a huge last
// position clampable and a huge first position unsatisfiable.
bool parseNumber(const std::string& text, qint64* value)
{
    if (text.empty())
        return false;
    qint64 result = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        const int digit = c - '0';
        // The check runs before the multiply, so the value saturates instead of overflowing. Once
        // it has saturated, every later digit keeps it at the maximum.
        if (result > (std::numeric_limits<qint64>::max() - digit) / 10)
            result = std::numeric_limits<qint64>::max();
        else
            result = result * 10 + digit;
    }
    *value = result;
    return true;
}

} // namespace

ByteRange ByteRange::parse(const std::string& header, qint64 size)
{
    ByteRange whole;
    const std::string text = trimmed(header);
    const size_t equals = text.find('=');
    if (equals == std::string::npos)
        return whole;
    std::string unit = trimmed(text.substr(0, equals));
    for (char& c : unit)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (unit != "bytes")
        return whole;
    const std::string rangeSet = trimmed(text.substr(equals + 1));
    // Only one range is served; "bytes=0-9,20-29" falls back to the default.
    if (rangeSet.find(',') != std::string::npos)
        return whole;
    const size_t dash = rangeSet.find('-');
    if (dash == std::string::npos)
        return whole;
    const std::string firstText = trimmed(rangeSet.substr(0, dash));
    const std::string lastText = trimmed(rangeSet.substr(dash + 1));

    ByteRange range;
    range.kind = Kind::Partial;
    if (firstText.empty()) {
        qint64 suffix = 0;
        if (!parseNumber(lastText, &suffix))
            return whole;
        // "bytes=-0" asks for no bytes, and any suffix of an empty resource is unsatisfiable.
        if (suffix == 0 || size == 0) {
            range.kind = Kind::Unsatisfiable;
            return range;
        }
        // With size 1000, "bytes=-200" gives 800..999, and "bytes=-5000" gives 0..999.
        range.first = suffix >= size ? 0 : size - suffix;
        range.last = size - 1;
        return range;
    }

    if (!parseNumber(firstText, &range.first))
        return whole;
    // An open end such as "bytes=500-" starts at the maximum and is clamped below: 500..999 for
    // size 1000.
    qint64 last = std::numeric_limits<qint64>::max();
    if (!lastText.empty() && !parseNumber(lastText, &last))
        return whole;
    // A reversed range such as "bytes=9-3" is ignored, not refused.
    if (last < range.first)
        return whole;
    // With size 1000, "bytes=1000-" is unsatisfiable.
    if (range.first >= size) {
        range.kind = Kind::Unsatisfiable;
        return range;
    }
    // A last position past the end (the client asks for "bytes=N-TOTAL") is clamped.
    range.last = last >= size ? size - 1 : last;
    return range;
}
