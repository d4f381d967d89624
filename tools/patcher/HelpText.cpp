/*
 * Builds the help sections both patcher programs print. The input limit and the peak memory
 * figures are computed from PatchFormat and ZstdParameters constants, so the text follows changes
 * to them; the exit code list is fixed text that mirrors ExitCode.
 */
#include "HelpText.h"

#include "PatchFormat.h"
#include "ZstdParameters.h"

#include <cstdio>

namespace HelpText {

namespace {

std::string mebibytes(std::size_t bytes)
{
    char text[32];
    // Divides by 2^20 and keeps one decimal, so 3145728 bytes prints "3.0 MiB".
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

} // namespace

std::string limitsAndMemory()
{
    using namespace PatchFormat;
    const std::string largest = std::to_string(kMaxInputSize);
    std::string text;
    text += "Limits:\n";
    text += "  OLD and NEW may each be at most " + largest + " bytes (2 GiB), zstd's largest\n";
    text += "  window (2^31 bytes): OLD must fit in the window that NEW's matches reach back\n";
    text += "  through. hdiffz refuses larger inputs (exit code 5); ship the whole file instead.\n";
    text += "Memory (peak):\n";
    // Both compressor figures use the largest window log, once at the default level and once at
    // the highest level.
    text += "  hdiffz: " + mebibytes(ZstdParameters::compressorMemory(ZstdParameters::kDefaultLevel, kMaxWindowLog)) +
            " of tables at level " + std::to_string(ZstdParameters::kDefaultLevel) + " with the largest window (" +
            mebibytes(ZstdParameters::compressorMemory(ZstdParameters::kMaxLevel, kMaxWindowLog)) + " at level " +
            std::to_string(ZstdParameters::kMaxLevel) + "),\n";
    text += "          plus OLD and NEW mapped read-only.\n";
    // Adds 1 MiB to the decompressor's memory, matching the 1 MiB read buffer PatchApplier keeps
    // for the patch.
    text += "  hpatchz: " + mebibytes(ZstdParameters::decompressorMemory() + (1 << 20)) +
            ", plus OLD mapped read-only and NEW mapped for writing.\n";
    text += "  Mapped files live in the page cache: they count in the resident size while\n";
    text += "  in use, but the kernel can drop or write them back under memory pressure.\n";
    return text;
}

std::string exitCodes()
{
    return "Exit codes:\n"
           "  0  success\n"
           "  1  bad command line\n"
           "  2  an input cannot be opened or read\n"
           "  3  OLD is not the file the patch was made from\n"
           "  4  the patch is damaged, truncated or not a patch, or NEW failed its check\n"
           "  5  an input is larger than the format supports\n"
           "  6  the output cannot be written (disk full, no permission)\n"
           "  7  stopped by a signal (the unfinished output was removed)\n";
}

} // namespace HelpText
