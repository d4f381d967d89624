// hpatchz -f OLD PATCH NEW: rebuilds NEW from OLD and a patch made by hdiffz.

#include "ExitCode.h"
#include "HelpText.h"
#include "PatchApplier.h"
#include "PatchFormat.h"
#include "SignalCleanup.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

void printHelp()
{
    std::printf("Usage: hpatchz [-f] OLD PATCH NEW\n"
                "Rebuilds NEW from OLD and PATCH (made by hdiffz).\n"
                "\n"
                "  -f         replace NEW if it exists\n"
                "  --help     show this text\n"
                "  --version  show the version\n"
                "\n"
                "OLD must be the exact file the patch was made from: its size is checked first,\n"
                "its SHA-256 while NEW is rebuilt. NEW is written under a temporary name beside\n"
                "it (.NEW.PID.hpatchz-part), checked against the size and SHA-256 in the patch,\n"
                "and renamed only once OLD and NEW both passed; \"patch ok\" is printed on\n"
                "standard output only then. On any failure nothing is left under NEW's name\n"
                "(an existing NEW is left as it was) and the temporary file is removed; after\n"
                "a SIGKILL the next run in that folder removes it.\n"
                "Progress lines \"progress: DONE of TOTAL bytes\" go to standard error.\n"
                "\n");
    std::fputs(HelpText::limitsAndMemory().c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(HelpText::exitCodes().c_str(), stdout);
}

int usageError(const char* text)
{
    // Takes a C string, so callers that build a message pass its c_str() from a temporary that
    // lives until this call returns.
    std::fprintf(stderr, "hpatchz: %s\nUsage: hpatchz [-f] OLD PATCH NEW (see --help)\n", text);
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
    bool force = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
            printHelp();
            return kExitOk;
        }
        if (std::strcmp(argument, "--version") == 0) {
            std::printf("hpatchz %s (patch format %u, zstd patch-from)\n", GC_VERSION, PatchFormat::kVersion);
            return kExitOk;
        }
        // -f may appear anywhere. Any other argument starting with a dash, except a lone "-", is
        // rejected.
        if (std::strcmp(argument, "-f") == 0)
            force = true;
        else if (argument[0] == '-' && argument[1] != '\0')
            return usageError((std::string("unknown option ") + argument).c_str());
        else
            files.emplace_back(argument);
    }
    if (files.size() != 3)
        return usageError("expected OLD, PATCH and NEW");

    // lstat is used rather than stat, so a dangling symbolic link at NEW also counts as existing
    // and needs -f.
    struct stat existing = {};
    // The check runs before the handlers are installed and before OLD or PATCH is opened, so a
    // refusal touches no file.
    if (!force && ::lstat(files[2].c_str(), &existing) == 0)
        return usageError((files[2] + " exists; -f replaces it").c_str());

    SignalCleanup::install("hpatchz");
    std::string error;
    // The applier is a temporary, and its returned code alone decides the exit status.
    const ExitCode code = PatchApplier().apply(files[0], files[1], files[2], &error);
    if (code != kExitOk) {
        std::fprintf(stderr, "hpatchz: error: %s\n", error.c_str());
        return code;
    }
    // Printed only after apply returned kExitOk, so "patch ok" on standard output means the run
    // succeeded.
    std::fputs("patch ok\n", stdout);
    std::fflush(stdout);
    return kExitOk;
}
