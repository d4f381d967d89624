#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The patch file: a fixed header of ours, then one zstd frame holding NEW
// compressed with OLD as its prefix (zstd's patch-from). All numbers are
// little-endian.
//
//   offset  size  field
//        0     8  magic "GCZPATCH"
//        8     4  format version (1)
//       12     4  window log of the zstd frame (10..31)
//       16     8  size of OLD
//       24     8  size of NEW
//       32    32  SHA-256 of OLD
//       64    32  SHA-256 of NEW
//       96     8  first 8 bytes of the SHA-256 of bytes 0..95 (catches a damaged header)
//      104        the zstd frame, nothing after it
//
// zstd's largest window is 2^31 bytes (window log 31). Matches reach back one
// window at most, so OLD must fit in it. NEW is held to the same bound: past
// it, the end of NEW could no longer see OLD and the patch would approach the
// size of the file itself, which the update then downloads instead.
namespace PatchFormat {

constexpr std::size_t kHeaderSize = 104;
constexpr std::uint32_t kVersion = 1;
constexpr int kMinWindowLog = 10;
constexpr int kMaxWindowLog = 31;
constexpr std::uint64_t kMaxInputSize = std::uint64_t(1) << kMaxWindowLog;

using Digest = std::array<unsigned char, 32>;

struct Header
{
    int windowLog = kMinWindowLog;
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    Digest oldHash{};
    Digest newHash{};
};

// The smallest window log whose window spans OLD and NEW together, within zstd's bounds.
int windowLogFor(std::uint64_t oldSize, std::uint64_t newSize);

std::array<unsigned char, kHeaderSize> encode(const Header& header);
// Empty result with `error` set when the bytes are not a header this version reads.
std::optional<Header> decode(const unsigned char* bytes, std::size_t size, std::string* error);

} // namespace PatchFormat
