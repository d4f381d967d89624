#pragma once

#include <string>

// A QR-style picture for the QR sign-in. The service only listens on this
// machine, so no phone could follow a real code; the picture looks the part
// (finder and timing patterns, modules derived from the data) and carries
// the address in its title, and a test marks the token scanned instead.
class QrPicture
{
public:
    static std::string svg(const std::string& data);
};
