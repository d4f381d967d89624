// The archiver the client runs as "7z x ARCHIVE -oDIR -aoa".

#include "CommandLine.h"
#include "Extractor.h"
#include "PendingFile.h"

#include <archive.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

// Exit code for a command line that cannot be parsed, the 7 listed in the help text.
constexpr int kExitUsage = 7;

void printHelp()
{
    // The help text states what a caller relies on: the byte-count line before anything is
    // written, the final success line, and exit codes 0, 2, 7 and 255.
    std::printf("Usage: 7z x ARCHIVE -oDIR [-aoa]\n"
                "Extracts ARCHIVE (zip, 7z, tar with gzip/bzip2/xz/zstd/lz4, cpio, rar, iso,\n"
                "cab, lha, xar) into DIR, creating DIR when missing.\n"
                "\n"
                "  -oDIR      output folder (default: the current folder)\n"
                "  -aoa       overwrite existing files (without it an existing file is an error)\n"
                "  --help     show this text\n"
                "  --version  show the version\n"
                "\n"
                "Before writing anything it prints a line ending \", N bytes\", N being the\n"
                "total unpacked size of the files, and \"Everything is Ok\" at the end only\n"
                "when every entry was written. Errors name the entry on standard error.\n"
                "\n"
                "Refused (the run fails and nothing is written): absolute names, names with\n"
                "\"..\", symbolic links whose target is absolute, climbs out of DIR or has\n"
                "\"..\" after a name, hard links to such names, device files, pipes, sockets.\n"
                "Also refused while writing: anything that would go through a symbolic link.\n"
                "Each file is written under a temporary name (.NAME.7z-part) in its folder\n"
                "and renamed when complete. Modes (less the umask), times and names are kept;\n"
                "a zip name that is not UTF-8 is read as CP936. Memory use does not grow\n"
                "with the archive's size.\n"
                "\n"
                "Exit codes:\n"
                "  0    everything was extracted\n"
                "  2    failed: not an archive, damaged or truncated archive, refused entry,\n"
                "       or a file could not be written\n"
                "  7    bad command line\n"
                "  255  stopped by a signal (the file being written was removed)\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Names reach the disk as UTF-8 whatever locale the caller runs in.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8"))
        std::setlocale(LC_CTYPE, "");
    // Zip times are local times. With TZ unset the C library checks /etc/localtime again for every
    // entry; naming the same zone once spares those calls.
    ::setenv("TZ", ":/etc/localtime", 0);

    CommandLine line;
    std::string error;
    // Parsing fails before anything is touched, so a bad command line leaves the output folder
    // alone and ends with 7 after a short reminder on standard error.
    if (!CommandLine::parse(argc, argv, &line, &error)) {
        std::fprintf(stderr, "7z: %s\nUsage: 7z x ARCHIVE -oDIR [-aoa] (see --help)\n", error.c_str());
        return kExitUsage;
    }
    // Help and version return before the signal handlers are installed, since they write no files.
    if (line.action == CommandLine::Action::Help) {
        printHelp();
        return 0;
    }
    if (line.action == CommandLine::Action::Version) {
        // Prints the program's version beside the version details of the libarchive it runs with.
        std::printf("7z %s (the game centre's archiver, %s)\n", GC_VERSION, archive_version_details());
        return 0;
    }
    // Handlers are installed only here, right before extraction, so a signal during the writing of
    // a file removes that file and exits with 255.
    PendingFile::installHandlers();
    return Extractor(line.archive, line.outputFolder, line.overwrite).run();
}
