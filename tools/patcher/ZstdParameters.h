#pragma once

#include <cstddef>
#include <string>

struct ZSTD_CCtx_s;

// The one place that chooses zstd's settings for a patch, so that making a
// patch and reporting its memory use agree: the level, a window that spans OLD
// and NEW, long-distance matching, and NEW read in place (no input copy).
// zstd's own checksum is off: the header's SHA-256 checks NEW instead.
namespace ZstdParameters {

constexpr int kDefaultLevel = 9;
constexpr int kMaxLevel = 19;

// False with `error` set when zstd refuses a setting.
bool apply(ZSTD_CCtx_s* context, int level, int windowLog, std::string* error);
// Bytes zstd allocates to make a patch with these settings.
std::size_t compressorMemory(int level, int windowLog);
// Bytes zstd allocates to apply a patch (the output is written in place).
std::size_t decompressorMemory();

} // namespace ZstdParameters
