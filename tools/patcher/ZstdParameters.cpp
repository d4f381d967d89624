/*
 * Defines one list of compression settings and applies it in two ways: to a live compression
 * context when a patch is made, and to a detached parameter set used only to estimate memory.
 * Sharing setAll keeps both paths to the same values in the same order. ZSTD_STATIC_LINKING_ONLY
 * exposes declarations used here that zstd keeps behind that macro, such as ZSTD_c_stableInBuffer
 * and the memory estimates.
 */
#define ZSTD_STATIC_LINKING_ONLY
#include "ZstdParameters.h"

#include <algorithm>
#include <zstd.h>

namespace ZstdParameters {

namespace {

// zstd's defaults for long-distance matching, spelled out: its memory
// estimate does not derive them and would divide by a zero match length.
constexpr int kLdmMinMatch = 64;
constexpr int kLdmBucketSizeLog = 3;
constexpr int kLdmHashRateLog = 7;

// Stops at the first setting the setter rejects and leaves the later ones unset.
template <typename Setter>
bool setAll(Setter set, int level, int windowLog)
{
    return set(ZSTD_c_compressionLevel, level) && set(ZSTD_c_windowLog, windowLog) &&
           set(ZSTD_c_enableLongDistanceMatching, 1) && set(ZSTD_c_ldmMinMatch, kLdmMinMatch) &&
           set(ZSTD_c_ldmHashLog, std::max(ZSTD_LDM_HASHLOG_MIN, windowLog - kLdmHashRateLog)) &&
           set(ZSTD_c_ldmBucketSizeLog, kLdmBucketSizeLog) && set(ZSTD_c_ldmHashRateLog, kLdmHashRateLog) &&
           set(ZSTD_c_checksumFlag, 0) && set(ZSTD_c_contentSizeFlag, 1) && set(ZSTD_c_stableInBuffer, 1);
}

} // namespace

bool apply(ZSTD_CCtx* context, int level, int windowLog, std::string* error)
{
    return setAll(
        [&](ZSTD_cParameter parameter, int value) {
            const std::size_t result = ZSTD_CCtx_setParameter(context, parameter, value);
            if (ZSTD_isError(result)) {
                *error = std::string("zstd: ") + ZSTD_getErrorName(result);
                return false;
            }
            return true;
        },
        level, windowLog);
}

std::size_t compressorMemory(int level, int windowLog)
{
    ZSTD_CCtx_params* params = ZSTD_createCCtxParams();
    if (!params)
        return 0;
    const bool ok =
        setAll([&](ZSTD_cParameter parameter,
                   int value) { return !ZSTD_isError(ZSTD_CCtxParams_setParameter(params, parameter, value)); },
               level, windowLog);
    // Returns 0 both for a rejected setting and for a failed allocation of the parameter set.
    const std::size_t bytes = ok ? ZSTD_estimateCStreamSize_usingCCtxParams(params) : 0;
    ZSTD_freeCCtxParams(params);
    return bytes;
}

std::size_t decompressorMemory()
{
    return ZSTD_estimateDCtxSize();
}

} // namespace ZstdParameters
