/*
 * Converts zip entry names from CP936 to UTF-8 with one iconv handle opened at construction, and
 * checks UTF-8 by hand. decode returns the raw bytes unchanged unless three things hold: the
 * archive may hold code-page names, the name fails the UTF-8 check, and the handle opened.
 */
#include "NameDecoder.h"

#include <cerrno>
#include <vector>

NameDecoder::NameDecoder()
    : m_cp936(::iconv_open("UTF-8", "CP936"))
{}

NameDecoder::~NameDecoder()
{
    // iconv_open reports failure as (iconv_t)-1; such a handle is neither closed here nor used by
    // decode.
    if (m_cp936 != reinterpret_cast<iconv_t>(-1))
        ::iconv_close(m_cp936);
}

std::string NameDecoder::decode(const std::string& raw, bool legacyCodePage)
{
    if (!legacyCodePage || isValidUtf8(raw) || m_cp936 == reinterpret_cast<iconv_t>(-1))
        return raw;
    ::iconv(m_cp936, nullptr, nullptr, nullptr, nullptr);
    // The handle is reset above before each name. The copy exists because iconv advances a
    // non-const char pointer.
    std::string input = raw;
    // Each input byte yields at most one character of at most four UTF-8 bytes, so this cannot run
    // short.
    std::vector<char> output(raw.size() * 4 + 4);
    char* in = input.data();
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    if (::iconv(m_cp936, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
        return raw;
    return std::string(output.data(), output.size() - outLeft);
}

bool NameDecoder::isValidUtf8(const std::string& text)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length;
        unsigned int code;
        // 0xC0 and 0xC1 are left out because they only start overlong two-byte forms, and lead
        // bytes above 0xF4 would pass U+10FFFF. Example: E0 80 80 decodes to 0 and is refused
        // below as overlong, and ED A0 80 decodes to 0xD800, a surrogate.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + length > n)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are not UTF-8.
        if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}
