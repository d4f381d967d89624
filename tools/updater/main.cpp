// tarvopcbox_updater: started by the client, by its full path and without arguments, when a new client program
// waits in Data/update; replaces the client in the application directory and starts it again.

#include "AppDirectory.h"
#include "ExitCode.h"
#include "UpdateLog.h"
#include "UpdateRun.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Prints the usage text to standard output. main returns kExitOk right after it, so asking for
// help never touches the application directory.
void printHelp()
{
    // This text is only text, and nothing checks it against the code, so a change to a step or an
    // exit code needs a matching edit here.
    std::printf("Usage: tarvopcbox_updater\n"
                "Installs a client program downloaded by the client and starts the client again.\n"
                "\n"
                "The application directory is the folder of the path the updater was started by\n"
                "(symbolic links are not resolved), or the working directory when it was started\n"
                "by name alone. There it\n"
                "  1. waits until the user's processes running APPDIR/gamecenter have ended\n"
                "     (at most 30 s; after that a running process keeps its old file),\n"
                "  2. installs APPDIR/Data/update/launcher as APPDIR/gamecenter: written to a\n"
                "     temporary file beside it, synced, given the old program's permissions and\n"
                "     renamed over it, with the old program kept as gamecenter.old until then;\n"
                "     only a plain file that starts like a program (ELF or \"#!\") is installed,\n"
                "  3. removes the update file, whether it was installed or not,\n"
                "  4. starts APPDIR/gamecenter detached, in APPDIR, with\n"
                "     GAMECENTER_UPDATE_HANDED_OVER=1 in its environment.\n"
                "Each step is logged to APPDIR/Data/logs/updater.log; errors go to standard error too.\n"
                "\n"
                "  --help     show this text\n"
                "  --version  show the version\n"
                "\n"
                "Exit codes:\n"
                "  0  the new program was installed and started\n"
                "  1  bad command line, or no application directory\n"
                "  2  there was no update file; nothing was replaced\n"
                "  3  the update file was unusable or could not be installed; the old program stays\n"
                "  4  another updater is working on the same application directory\n"
                "  5  the new program was installed but could not be started\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Only argv[1] is examined, so "--help extra" still prints the help. Any unrecognised first
    // argument ends with kExitUsage before the signals or the directory are touched.
    if (argc > 1) {
        if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
            printHelp();
            return kExitOk;
        }
        // GC_VERSION is passed to %s, so it must expand to a C string.
        if (std::strcmp(argv[1], "--version") == 0) {
            std::printf("tarvopcbox_updater %s\n", GC_VERSION);
            return kExitOk;
        }
        std::fprintf(stderr, "tarvopcbox_updater: takes no arguments (see --help)\n");
        return kExitUsage;
    }

    // A closed standard error or a file size limit must end in a logged error, not in a half-done replacement.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);

    std::string error;
    // A process can be started with argc of 0, so null is passed rather than reading argv[0].
    const std::string appDir = AppDirectory::fromInvocation(argc > 0 ? argv[0] : nullptr, &error);
    // An empty result is the failure signal, with error carrying the reason. No log exists yet, so
    // the message goes only to standard error.
    if (appDir.empty()) {
        std::fprintf(stderr, "tarvopcbox_updater: no application directory: %s\n", error.c_str());
        return kExitUsage;
    }
    // The log is built only after appDir is known, because it is given that directory. It is
    // passed by reference, so it must outlive run.
    UpdateLog log(appDir);
    // The result of run becomes the process exit status unchanged.
    return UpdateRun(appDir, log).run();
}
