/*
 * Keeps one pending output path in static storage and installs a single handler for the stop
 * signals and SIGBUS. When armed, the handler unlinks that path, writes a message prefixed with
 * the program name and leaves through _exit. The armed flag is cleared around each change of the
 * path.
 */
#include "SignalCleanup.h"

#include "ExitCode.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace SignalCleanup {

namespace {

// Only async-signal-safe calls touch these from the handler.
char g_path[PATH_MAX + 1];
volatile sig_atomic_t g_armed = 0;
char g_program[64];

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void say(const char* text)
{
    ssize_t ignored = ::write(STDERR_FILENO, g_program, std::strlen(g_program));
    ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

void onSignal(int signal)
{
    if (g_armed)
        ::unlink(g_path);
    if (signal == SIGBUS) {
        say(": an input file shrank or could not be read while in use\n");
        ::_exit(kExitUnreadable);
    }
    say(": stopped by a signal; the unfinished output was removed\n");
    ::_exit(kExitInterrupted);
}

} // namespace

void install(const char* programName)
{
    // The last byte of the zero-initialised array is never written, so a longer name is cut to 63
    // characters and stays terminated.
    std::strncpy(g_program, programName, sizeof g_program - 1);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    // A full mask keeps a second signal from interrupting the handler while it unlinks and exits.
    sigfillset(&action.sa_mask);
    for (int signal : kStopSignals)
        ::sigaction(signal, &action, nullptr);
    ::sigaction(SIGBUS, &action, nullptr);
}

bool arm(const char* path)
{
    // Cleared first, so a signal during the copy never unlinks a half-copied path.
    g_armed = 0;
    const std::size_t length = std::strlen(path);
    if (length > PATH_MAX)
        return false;
    std::memcpy(g_path, path, length + 1);
    g_armed = 1;
    return true;
}

void disarm()
{
    g_armed = 0;
}

void holdStopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals)
        sigaddset(&set, signal);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

} // namespace SignalCleanup
