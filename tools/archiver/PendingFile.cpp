/*
 * Records the one temporary file being written so that SIGINT, SIGTERM, SIGHUP or SIGPIPE unlinks
 * it, reports the stop and exits with 255; set() names the file before writing, and clear()
 * forgets it.
 */
#include "PendingFile.h"

#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace PendingFile {

namespace {

// Read by the handler: only async-signal-safe calls use them there.
char g_name[NAME_MAX + 1];
volatile sig_atomic_t g_folderFd = -1;

void onSignal(int)
{
    const int folder = g_folderFd;
    if (folder >= 0)
        ::unlinkat(folder, g_name, 0);
    static const char message[] = "7z: stopped by a signal\n";
    ssize_t ignored = ::write(STDERR_FILENO, message, sizeof message - 1);
    (void)ignored;
    ::_exit(255);
}

} // namespace

void installHandlers()
{
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigfillset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
        ::sigaction(signal, &action, nullptr);
}

bool set(int folderFd, const std::string& name)
{
    // Disarms the handler while g_name is rewritten, so a signal arriving mid-copy never unlinks a
    // half-copied name.
    g_folderFd = -1;
    if (name.size() > NAME_MAX)
        return false;
    std::memcpy(g_name, name.c_str(), name.size() + 1);
    g_folderFd = folderFd;
    return true;
}

void clear()
{
    g_folderFd = -1;
}

} // namespace PendingFile
