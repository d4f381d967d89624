#include "ClientStarter.h"

#include "SystemError.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// After fork only async-signal-safe calls: the updater is single-threaded, but keep to the rule anyway.
[[noreturn]] void reportAndExit(int pipeFd, int error)
{
    while (::write(pipeFd, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

} // namespace

ClientStarter::ClientStarter(std::string program, std::string workingDirectory)
    : m_program(std::move(program))
    , m_workingDirectory(std::move(workingDirectory))
{}

bool ClientStarter::start(std::string* error) const
{
    // Prepared before fork: the child only calls exec.
    const std::string prefix = std::string(kHandedOverVariable) + "=";
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0)
            variables.emplace_back(*entry);
    }
    variables.push_back(prefix + "1");
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    std::string program = m_program;
    char* argv[] = {&program[0], nullptr};

    // The write end closes on a successful exec; an error number arrives through it otherwise.
    int status[2];
    if (::pipe2(status, O_CLOEXEC) != 0) {
        *error = systemError("pipe");
        return false;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        *error = systemError("fork");
        ::close(status[0]);
        ::close(status[1]);
        return false;
    }
    if (child == 0) {
        ::close(status[0]);
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild < 0)
            reportAndExit(status[1], errno);
        if (grandchild > 0)
            ::_exit(0);
        // The updater ignores these for itself; the client gets the usual behaviour.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        if (::chdir(m_workingDirectory.c_str()) != 0)
            reportAndExit(status[1], errno);
        ::execve(argv[0], argv, envp.data());
        reportAndExit(status[1], errno);
    }

    ::close(status[1]);
    int childStatus = 0;
    while (::waitpid(child, &childStatus, 0) < 0 && errno == EINTR) {
    }
    int startError = 0;
    ssize_t got;
    do {
        got = ::read(status[0], &startError, sizeof startError);
    } while (got < 0 && errno == EINTR);
    ::close(status[0]);
    if (got == sizeof startError) {
        errno = startError;
        *error = systemError("cannot start " + m_program);
        return false;
    }
    return true;
}
