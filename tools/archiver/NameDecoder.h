#pragma once

#include <iconv.h>
#include <string>

// Turns an entry name as the archive stores it into the UTF-8 name written to
// disk. Zips made on a Chinese Windows store names in the ANSI code page
// (CP936) without the UTF-8 flag; such a name is not valid UTF-8, and that is
// how it is told apart from a UTF-8 name (flagged or not), which is kept as is.
class NameDecoder
{
public:
    NameDecoder();
    ~NameDecoder();
    NameDecoder(const NameDecoder&) = delete;
    NameDecoder& operator=(const NameDecoder&) = delete;

    // `legacyCodePage`: the archive may hold code-page names (zip). A name that
    // is neither UTF-8 nor CP936 is kept byte for byte.
    std::string decode(const std::string& raw, bool legacyCodePage);

    static bool isValidUtf8(const std::string& text);

private:
    iconv_t m_cp936;
};
