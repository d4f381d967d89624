#pragma once

#include "ExitCode.h"

#include <cstdint>
#include <string>

// hdiffz's work: hashes OLD and NEW, compresses NEW with OLD as zstd's
// prefix and writes header and frame to PATCH through a temporary file.
class PatchMaker
{
public:
    explicit PatchMaker(int level);

    ExitCode make(const std::string& oldPath, const std::string& newPath, const std::string& patchPath,
                  std::string* error);
    std::uint64_t patchSize() const { return m_patchSize; }

private:
    int m_level;
    std::uint64_t m_patchSize = 0;
};
