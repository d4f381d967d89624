/*
 * Writes and reads the fixed-size patch header. It holds the magic, the version, the window log,
 * OLD and NEW sizes and their SHA-256 digests, all integers little-endian, followed by a SHA-256
 * of the first kCheckedSize bytes. decode() checks magic, length, version, checksum and limits, in
 * that order, before filling a Header.
 */
#include "PatchFormat.h"

#include "Sha256.h"

#include <cstring>

namespace PatchFormat {

namespace {

constexpr char kMagic[8] = {'G', 'C', 'Z', 'P', 'A', 'T', 'C', 'H'};
constexpr std::size_t kCheckedSize = 96;

void put32(unsigned char* at, std::uint32_t value)
{
    // Byte i holds bits 8i to 8i+7, lowest first: put32 of 0x01020304 writes 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

void put64(unsigned char* at, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        at[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::uint32_t get32(const unsigned char* at)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

std::uint64_t get64(const unsigned char* at)
{
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | at[i];
    return value;
}

} // namespace

int windowLogFor(std::uint64_t oldSize, std::uint64_t newSize)
{
    // The window must span OLD and NEW together. Where the bounds allow it, a 3 MiB span ends at
    // log 22 (2^21 is too small, 2^22 covers it); larger spans stop at kMaxWindowLog.
    const std::uint64_t span = oldSize + newSize;
    int log = kMinWindowLog;
    while (log < kMaxWindowLog && (std::uint64_t(1) << log) < span)
        ++log;
    return log;
}

std::array<unsigned char, kHeaderSize> encode(const Header& header)
{
    std::array<unsigned char, kHeaderSize> bytes{};
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    put32(bytes.data() + 8, kVersion);
    put32(bytes.data() + 12, static_cast<std::uint32_t>(header.windowLog));
    put64(bytes.data() + 16, header.oldSize);
    put64(bytes.data() + 24, header.newSize);
    std::memcpy(bytes.data() + 32, header.oldHash.data(), 32);
    std::memcpy(bytes.data() + 64, header.newHash.data(), 32);
    const Digest check = Sha256::of(bytes.data(), kCheckedSize);
    std::memcpy(bytes.data() + kCheckedSize, check.data(), kHeaderSize - kCheckedSize);
    return bytes;
}

std::optional<Header> decode(const unsigned char* bytes, std::size_t size, std::string* error)
{
    // The magic is tested before the length, so a short file that is not a patch is reported as
    // such rather than as truncated.
    if (size < sizeof kMagic || std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
        *error = "not a patch file made by hdiffz";
        return std::nullopt;
    }
    if (size < kHeaderSize) {
        *error = "the patch is truncated";
        return std::nullopt;
    }
    const std::uint32_t version = get32(bytes + 8);
    if (version != kVersion) {
        *error = "patch format version " + std::to_string(version) + " is not supported (this program reads version " +
                 std::to_string(kVersion) + ")";
        return std::nullopt;
    }
    const Digest check = Sha256::of(bytes, kCheckedSize);
    if (std::memcmp(check.data(), bytes + kCheckedSize, kHeaderSize - kCheckedSize) != 0) {
        *error = "the patch header is damaged";
        return std::nullopt;
    }
    Header header;
    const std::uint32_t windowLog = get32(bytes + 12);
    header.oldSize = get64(bytes + 16);
    header.newSize = get64(bytes + 24);
    // A header whose check matches can still carry out-of-range values; these are refused before
    // any of them is used.
    if (windowLog < kMinWindowLog || windowLog > kMaxWindowLog || header.oldSize > kMaxInputSize ||
        header.newSize > kMaxInputSize) {
        *error = "the patch header asks for more than this format allows";
        return std::nullopt;
    }
    header.windowLog = static_cast<int>(windowLog);
    std::memcpy(header.oldHash.data(), bytes + 32, 32);
    std::memcpy(header.newHash.data(), bytes + 64, 32);
    return header;
}

} // namespace PatchFormat
