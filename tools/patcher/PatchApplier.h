#pragma once

#include "ExitCode.h"

#include <string>

// hpatchz's work: checks OLD against the patch header (its size first, its
// SHA-256 while decoding), rebuilds NEW under a temporary name, checks its
// size and SHA-256 and only then renames it. The patch is read front to back
// once, so it may also be a pipe.
class PatchApplier
{
public:
    ExitCode apply(const std::string& oldPath, const std::string& patchPath, const std::string& newPath,
                   std::string* error);
};
