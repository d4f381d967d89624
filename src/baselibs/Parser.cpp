/*
 * Reads permissive JSON into an Object or Array, either from a string in memory or from a stream
 * buffer. Both sources offer the same peek, advance, unread and appendRun calls, and the Reader
 * template walks either one by recursive descent, skipping blanks and // comments and counting
 * open containers against Parser::maxDepth. parseText and parseStream empty the container, run the
 * reader and turn any exception into false; parseStream also sets the stream's state bits. It also
 * accepts single-quoted strings, trailing commas and empty elements as null, and keeps unknown
 * escapes as written.
 */
#include "baselibs/Parser.h"

#include "baselibs/Array.h"
#include "baselibs/Object.h"

#include <charconv>
#include <istream>
#include <locale>
#include <sstream>
#include <streambuf>

namespace Json {
namespace {

// Lies below every value peek can return for a byte, which are 0 to 255.
constexpr int endOfText = -1;

// Reads from a string in memory; unread characters are simply stepped back over.
class BufferSource
{
public:
    BufferSource(const char* begin, const char* end)
        : m_pos(begin)
        , m_end(end)
    {}

    int peek() const { return m_pos < m_end ? static_cast<unsigned char>(*m_pos) : endOfText; }
    void advance() { ++m_pos; }
    // Only moves the position back by the count, so callers may give back only the bytes they have
    // just consumed.
    void unread(const String& consumed) { m_pos -= consumed.size(); }
    bool reachedEnd() const { return m_pos >= m_end; }

    // Appends the bytes up to the next quote or backslash.
    void appendRun(String& out, char quote)
    {
        const char* start = m_pos;
        while (m_pos < m_end && *m_pos != quote && *m_pos != '\\') {
            ++m_pos;
        }
        out.append(start, m_pos);
    }

private:
    const char* m_pos;
    const char* m_end;
};

// Reads from a stream buffer; characters given back are kept in front of it, so nothing after the end of
// the parsed text is taken from the stream.
class StreamSource
{
public:
    explicit StreamSource(std::streambuf* buffer)
        : m_buffer(buffer)
    {}

    int peek()
    {
        if (!m_returned.empty()) {
            return static_cast<unsigned char>(m_returned.back());
        }
        const auto c = m_buffer->sgetc();
        if (std::streambuf::traits_type::eq_int_type(c, std::streambuf::traits_type::eof())) {
            // Set only when a peek meets the end, so reachedEnd means the reader actually looked
            // past the last character.
            m_reachedEnd = true;
            return endOfText;
        }
        return static_cast<unsigned char>(std::streambuf::traits_type::to_char_type(c));
    }

    void advance()
    {
        if (!m_returned.empty()) {
            m_returned.pop_back();
        } else {
            m_buffer->sbumpc();
        }
    }

    // Stored reversed so the earliest consumed character is read first: giving back "tr" leaves
    // "rt", and peek sees 't'.
    void unread(const String& consumed) { m_returned.append(consumed.rbegin(), consumed.rend()); }
    bool reachedEnd() const { return m_reachedEnd; }

    void appendRun(String& out, char quote)
    {
        for (int c = peek(); c != endOfText && c != quote && c != '\\'; c = peek()) {
            out += static_cast<char>(c);
            advance();
        }
    }

private:
    std::streambuf* m_buffer;
    String m_returned; // in reverse order: the next character is at the back
    bool m_reachedEnd = false;
};

bool isBlank(int c)
{
    // Vertical tab and form feed are accepted too, although strict JSON does not count them as
    // whitespace.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

int hexDigitValue(int c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

void appendUtf8(String& out, unsigned code)
{
    // Each range gets its UTF-8 length: 0xE9, for example, takes the two-byte branch and becomes
    // 0xC3 0xA9.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        // Only combined surrogate pairs reach this branch, since four hex digits stop at 0xFFFF.
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool isHighSurrogate(unsigned code)
{
    return code >= 0xD800 && code <= 0xDBFF;
}

bool isLowSurrogate(unsigned code)
{
    return code >= 0xDC00 && code <= 0xDFFF;
}

// A surrogate without its partner has no UTF-8 form; it becomes the replacement character.
constexpr unsigned replacementCharacter = 0xFFFD;

// Converts a number token the way formatted stream input does: the whole token must be a number, and a
// value too large for a double is not one.
bool convertNumber(const String& token, Number& out)
{
    // from_chars rejects a leading '+', which stream input allows, so it is skipped here: "+5"
    // reads as 5.
    const char* first = token.data();
    const char* last = first + token.size();
    if (first != last && *first == '+') {
        ++first;
    }
    Number value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // A token that is parsed only in part, such as "1e" or "-", is not a number.
    if (end != last) {
        return false;
    }
    if (error == std::errc()) {
        out = value;
        return true;
    }
    if (error != std::errc::result_out_of_range) {
        return false;
    }
    // Rare: tell an underflow (kept, as a tiny or zero value) from an overflow (rejected).
    std::istringstream in(token);
    // The classic locale keeps '.' as the decimal point, whatever the global locale is.
    in.imbue(std::locale::classic());
    in >> value;
    if (in.fail()) {
        return false;
    }
    out = value;
    return true;
}

} // namespace

// Holds the state of one parse: the source, the number of containers currently open, and a flag
// that is set once the depth limit is hit and never cleared.
template <typename Source>
class Parser::Reader
{
public:
    explicit Reader(Source& source)
        : m_source(source)
    {}

    // A parse that hit the nesting limit is reported as failed.
    bool readTopObject(Object& object) { return readObject(object) && !m_tooDeep; }
    bool readTopArray(Array& array) { return readArray(array) && !m_tooDeep; }

private:
    // Raises the depth for as long as a container is being read, so every return path from
    // readObject and readArray restores it.
    class DepthGuard
    {
    public:
        explicit DepthGuard(int& depth)
            : m_depth(depth)
        {
            ++m_depth;
        }
        ~DepthGuard() { --m_depth; }

    private:
        int& m_depth;
    };

    int peek() { return m_source.peek(); }
    void advance() { m_source.advance(); }

    void skipBlanksAndComments()
    {
        // Loops because a comment may be followed by more blanks or another comment; a comment
        // runs to the next newline or carriage return.
        for (;;) {
            int c = peek();
            while (isBlank(c)) {
                advance();
                c = peek();
            }
            if (c != '/') {
                return;
            }
            advance();
            if (peek() != '/') {
                // A lone slash is put back so that it reaches the caller as an ordinary unexpected
                // character.
                m_source.unread("/");
                return;
            }
            for (c = peek(); c != endOfText && c != '\n' && c != '\r'; c = peek()) {
                advance();
            }
        }
    }

    bool match(char expected)
    {
        // Once the depth limit is hit every match fails, so each enclosing container fails without
        // reading further.
        if (m_tooDeep) {
            return false;
        }
        skipBlanksAndComments();
        if (peek() != static_cast<unsigned char>(expected)) {
            return false;
        }
        advance();
        return true;
    }

    bool matchWord(const char* word)
    {
        skipBlanksAndComments();
        String consumed;
        for (const char* w = word; *w != '\0'; ++w) {
            if (peek() != static_cast<unsigned char>(*w)) {
                // On a partial match the prefix is given back, so "tru" before a mismatch stays
                // readable for the next alternative.
                m_source.unread(consumed);
                return false;
            }
            consumed += *w;
            advance();
        }
        return true;
    }

    bool readString(String& out)
    {
        skipBlanksAndComments();
        // Either quote character opens a string and only the same one closes it, so 'say "hi"'
        // keeps its double quotes as content.
        const int quote = peek();
        if (quote != '"' && quote != '\'') {
            return false;
        }
        advance();
        for (;;) {
            m_source.appendRun(out, static_cast<char>(quote));
            int c = peek();
            if (c == endOfText) {
                return false;
            }
            advance();
            if (c == quote) {
                return true;
            }
            c = peek();
            if (c == endOfText) {
                return false;
            }
            advance();
            readEscape(out, c, quote);
        }
    }

    void readEscape(String& out, int c, int quote)
    {
        switch (c) {
        case '\\':
        case '/':
            out += static_cast<char>(c);
            return;
        case 'b':
            out += '\b';
            return;
        case 'f':
            out += '\f';
            return;
        case 'n':
            out += '\n';
            return;
        case 'r':
            out += '\r';
            return;
        case 't':
            out += '\t';
            return;
        case 'u':
            readUnicodeEscape(out);
            return;
        // An unknown escape keeps its backslash, so \q stays \q; escaping the string's own quote
        // gives the bare quote, but \" inside single quotes keeps its backslash.
        default:
            if (c != quote) {
                out += '\\';
            }
            out += static_cast<char>(c);
            return;
        }
    }

    // Up to four hexadecimal digits; returns how many were read.
    int readHex(unsigned& code)
    {
        code = 0;
        int digits = 0;
        for (int value = hexDigitValue(peek()); digits < 4 && value >= 0; value = hexDigitValue(peek())) {
            code = code * 16 + static_cast<unsigned>(value);
            advance();
            ++digits;
        }
        return digits;
    }

    // Called after "\u".
    void readUnicodeEscape(String& out)
    {
        unsigned code = 0;
        if (readHex(code) == 0) {
            out += "\\u"; // no code at all: kept as written, like other unknown escapes
            return;
        }
        while (isHighSurrogate(code)) {
            if (peek() != '\\') {
                appendUtf8(out, replacementCharacter);
                return;
            }
            advance();
            if (peek() != 'u') {
                // The backslash starts some other escape, so it is given back for readString to
                // handle.
                m_source.unread("\\");
                appendUtf8(out, replacementCharacter);
                return;
            }
            advance();
            unsigned next = 0;
            if (readHex(next) == 0) {
                appendUtf8(out, replacementCharacter);
                out += "\\u";
                return;
            }
            if (isLowSurrogate(next)) {
                appendUtf8(out, 0x10000 + ((code - 0xD800) << 10) + (next - 0xDC00));
                return;
            }
            appendUtf8(out, replacementCharacter);
            // A high surrogate followed by a code that is not low becomes a replacement character;
            // the loop then looks again at the new code, which may itself be high.
            code = next;
        }
        // A low surrogate with no high one before it also becomes the replacement character.
        appendUtf8(out, isLowSurrogate(code) ? replacementCharacter : code);
    }

    // Sign, digits, fraction and exponent as formatted stream input reads them; on failure nothing is consumed.
    bool readNumber(Number& out)
    {
        // No blanks are skipped here because readValue calls readString first, and that has
        // already skipped them.
        int c = peek();
        if (!isDigit(c) && c != '-' && c != '+' && c != '.') {
            return false;
        }
        String token;
        const auto take = [&] {
            token += static_cast<char>(c);
            advance();
            c = peek();
        };
        if (c == '-' || c == '+') {
            take();
        }
        bool mantissa = false;
        while (isDigit(c)) {
            mantissa = true;
            take();
        }
        if (c == '.') {
            take();
            while (isDigit(c)) {
                mantissa = true;
                take();
            }
        }
        // An exponent is taken only after at least one mantissa digit, so "-e5" stops at the 'e'
        // and fails; "1.5e+3" is collected whole and gives 1500.
        if (mantissa && (c == 'e' || c == 'E')) {
            take();
            if (c == '-' || c == '+') {
                take();
            }
            while (isDigit(c)) {
                take();
            }
        }
        if (convertNumber(token, out)) {
            return true;
        }
        m_source.unread(token);
        return false;
    }

    bool readValue(Value& out)
    {
        String text;
        // readString, readNumber and matchWord consume nothing when the first character does not
        // fit, so the alternatives can be tried in turn.
        if (readString(text)) {
            out = Value(std::move(text));
            return true;
        }
        Number number = 0;
        if (readNumber(number)) {
            out = Value(number);
            return true;
        }
        if (matchWord("true")) {
            out = Value(true);
            return true;
        }
        if (matchWord("false")) {
            out = Value(false);
            return true;
        }
        if (matchWord("null")) {
            out = Value(Null());
            return true;
        }
        // An empty value before a comma, as in [1,,2], reads as null.
        if (peek() == ',') {
            out = Value(Null());
            return true;
        }
        if (peek() == '[') {
            Array array;
            if (!readArray(array)) {
                return false;
            }
            out = Value(std::move(array));
            return true;
        }
        // Anything else is tried as an object, and readObject fails on a character that is not
        // '{'.
        Object object;
        if (!readObject(object)) {
            return false;
        }
        out = Value(std::move(object));
        return true;
    }

    bool enterContainer()
    {
        // The top-level container enters at depth 0, so at most maxDepth levels can nest.
        if (m_depth >= Parser::maxDepth) {
            m_tooDeep = true;
        }
        return !m_tooDeep;
    }

    bool readObject(Object& object)
    {
        if (!enterContainer() || !match('{')) {
            return false;
        }
        const DepthGuard guard(m_depth);
        if (match('}')) {
            return true;
        }
        do {
            String key;
            if (!readString(key)) {
                break; // a trailing comma before the brace is accepted
            }
            if (!match(':')) {
                return false;
            }
            Value value;
            // In {"a":} the value read meets '}', which no alternative accepts, and the loop ends
            // with the object still empty.
            if (!readValue(value)) {
                break; // a member without a value before the brace is dropped
            }
            // A repeated key keeps its last value.
            object.m_members.insert_or_assign(std::move(key), std::move(value));
        } while (match(','));
        // Whatever ended the loop, the closing brace must come next; a missing ':' has already
        // failed the read.
        return match('}');
    }

    bool readArray(Array& array)
    {
        if (!enterContainer() || !match('[')) {
            return false;
        }
        const DepthGuard guard(m_depth);
        if (match(']')) {
            return true;
        }
        do {
            Value value;
            // [,] reads as [null]: the leading comma gives a null, and after it ']' is no value,
            // so the loop ends and the bracket closes the array.
            if (!readValue(value)) {
                break; // a trailing comma before the bracket is accepted
            }
            array.m_values.push_back(std::move(value));
        } while (match(','));
        return match(']');
    }

    Source& m_source;
    int m_depth = 0;
    bool m_tooDeep = false;
};

template <typename Container>
bool Parser::parseText(const String& text, Container& container)
{
    // Emptied first, so after a failure the container holds only what was read before it.
    container.reset();
    try {
        BufferSource source(text.data(), text.data() + text.size());
        Reader<BufferSource> reader(source);
        if constexpr (std::is_same_v<Container, Object>) {
            // Text after the top-level container is neither read nor checked.
            return reader.readTopObject(container);
        } else {
            return reader.readTopArray(container);
        }
    } catch (...) {
        // Out of memory on a hostile text, typically.
        return false;
    }
}

template <typename Container>
bool Parser::parseStream(std::istream& in, Container& container)
{
    container.reset();
    try {
        // A stream that is already failed, or that has no buffer, is not read.
        if (!in || !in.rdbuf()) {
            return false;
        }
        StreamSource source(in.rdbuf());
        Reader<StreamSource> reader(source);
        bool ok = false;
        if constexpr (std::is_same_v<Container, Object>) {
            ok = reader.readTopObject(container);
        } else {
            ok = reader.readTopArray(container);
        }
        // eofbit is set only if the reader peeked at the end of the stream, and failbit on a
        // failed parse; setstate may throw when the stream has exceptions enabled, and the catch
        // turns that into false.
        auto state = source.reachedEnd() ? std::ios_base::eofbit : std::ios_base::goodbit;
        if (!ok) {
            state |= std::ios_base::failbit;
        }
        in.setstate(state);
        return ok;
    } catch (...) {
        // A throwing stream buffer, a stream with exceptions enabled, or out of memory.
        return false;
    }
}

// Each public overload only chooses the source: streams go to parseStream, strings go to
// parseText.
bool Parser::parse(std::istream& in, Object& object)
{
    return parseStream(in, object);
}

bool Parser::parse(const String& text, Object& object)
{
    return parseText(text, object);
}

bool Parser::parse(std::istream& in, Array& array)
{
    return parseStream(in, array);
}

bool Parser::parse(const String& text, Array& array)
{
    return parseText(text, array);
}

} // namespace Json
