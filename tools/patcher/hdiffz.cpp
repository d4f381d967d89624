// hdiffz [-LEVEL] OLD NEW PATCH: makes a patch that rebuilds NEW from OLD.

#include "ExitCode.h"
#include "HelpText.h"
#include "PatchFormat.h"
#include "PatchMaker.h"
#include "SignalCleanup.h"
#include "ZstdParameters.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void printHelp()
{
    // The level range in this text uses the same constants that isLevel checks, so the help and
    // the parsing agree.
    std::printf("Usage: hdiffz [-LEVEL] OLD NEW PATCH\n"
                "Writes PATCH, which rebuilds NEW from OLD with hpatchz.\n"
                "\n"
                "  -LEVEL     zstd level, 1 to %d (default %d); higher is smaller and slower\n"
                "  --help     show this text\n"
                "  --version  show the version\n"
                "\n"
                "The patch is NEW compressed by zstd with OLD as its reference (patch-from,\n"
                "long-distance matching, a window spanning OLD and NEW), after a header that\n"
                "holds the sizes and SHA-256 of OLD and NEW. PATCH is written under a temporary\n"
                "name and renamed when complete. Progress lines \"progress: DONE of TOTAL bytes\"\n"
                "go to standard error.\n"
                "\n",
                ZstdParameters::kMaxLevel, ZstdParameters::kDefaultLevel);
    std::fputs(HelpText::limitsAndMemory().c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(HelpText::exitCodes().c_str(), stdout);
}

int usageError(const std::string& text)
{
    // Every usage error goes to standard error with the short usage line, and the result is
    // kExitUsage, which main returns unchanged.
    std::fprintf(stderr, "hdiffz: %s\nUsage: hdiffz [-LEVEL] OLD NEW PATCH (see --help)\n", text.c_str());
    return kExitUsage;
}

bool isLevel(const char* argument, int* level)
{
    // An argument counts as a level when it is a dash followed by a digit. "-9" is a level, while
    // "-x" falls through to main's unknown-option check.
    if (argument[0] != '-' || !std::isdigit(static_cast<unsigned char>(argument[1])))
        return false;
    char* end = nullptr;
    const long value = std::strtol(argument + 1, &end, 10);
    // Trailing characters or an out-of-range value reject the argument and leave *level as it was.
    // For example "-20" and "-3x" are not levels, and main then reports them as unknown options.
    if (*end != '\0' || value < 1 || value > ZstdParameters::kMaxLevel)
        return false;
    *level = static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    int level = ZstdParameters::kDefaultLevel;
    std::vector<std::string> files;
    // Options and file names may be mixed in any order, and a later level overrides an earlier
    // one. --help and --version act where they appear, so an unknown option before them ends the
    // run first.
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            printHelp();
            return kExitOk;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::printf("hdiffz %s (patch format %u, zstd patch-from)\n", GC_VERSION, PatchFormat::kVersion);
            return kExitOk;
        }
        if (isLevel(argument, &level))
            continue;
        // A lone "-" is kept as a file name.
        if (argument[0] == '-' && argument[1] != '\0')
            return usageError(std::string("unknown option ") + argument);
        files.emplace_back(argument);
    }
    if (files.size() != 3)
        return usageError("expected OLD, NEW and PATCH");

    // Handlers are installed only after the arguments are accepted, before any output file exists.
    SignalCleanup::install("hdiffz");
    PatchMaker maker(level);
    std::string error;
    // On failure only the message from make() is printed, prefixed with the program name, and its
    // exit code is returned as is.
    const ExitCode code = maker.make(files[0], files[1], files[2], &error);
    if (code != kExitOk) {
        std::fprintf(stderr, "hdiffz: error: %s\n", error.c_str());
        return code;
    }
    // The success line goes to standard output, apart from progress and errors on standard error,
    // and is flushed before exit.
    std::printf("diff ok: %llu bytes\n", static_cast<unsigned long long>(maker.patchSize()));
    std::fflush(stdout);
    return kExitOk;
}
