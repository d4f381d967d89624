#include "UpdateRun.h"

#include "ClientStarter.h"
#include "ProgramReplacer.h"
#include "ProgramWaiter.h"
#include "RunLock.h"
#include "UpdateFile.h"
#include "UpdateLog.h"

#include <chrono>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The client hands over and ends at once; half a minute is plenty. Past it the program is replaced anyway: the
// running process keeps its old file, and the new one is what starts next.
constexpr std::chrono::milliseconds kWaitLimit{30000};
constexpr std::chrono::milliseconds kPollInterval{100};

std::string listOf(const std::vector<pid_t>& pids)
{
    std::string text;
    for (pid_t pid : pids)
        text += (text.empty() ? "" : " ") + std::to_string(pid);
    return text;
}

bool isStartable(const std::string& program)
{
    struct stat info = {};
    return ::stat(program.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(program.c_str(), X_OK) == 0;
}

} // namespace

UpdateRun::UpdateRun(std::string appDir, UpdateLog& log)
    : m_appDir(std::move(appDir))
    , m_log(log)
{}

ExitCode UpdateRun::run()
{
    m_log.info("updater " GC_VERSION " started for " + m_appDir);

    RunLock lock(m_appDir);
    std::string lockError;
    switch (lock.acquire(&lockError)) {
    case RunLock::Result::Acquired:
        break;
    case RunLock::Result::HeldByOther:
        m_log.error("another updater is working on " + m_appDir + "; it starts the client when it is done");
        return kExitOtherUpdater;
    case RunLock::Result::Unsupported:
        m_log.info(lockError + "; going on without the lock");
        break;
    }

    const std::string program = m_appDir + "/" + kProgramName;
    // Also when there is nothing to install: a client started while the old one still ends would find the old
    // one's single-instance claim and end too.
    waitForClient(program);

    ExitCode code = install();

    lock.release();
    if (!startClient(program) && code == kExitOk)
        code = kExitClientNotStarted;
    m_log.info("updater finished with exit code " + std::to_string(code));
    return code;
}

bool UpdateRun::startClient(const std::string& program)
{
    if (!isStartable(program)) {
        m_log.error("there is no program " + program + " to start");
        return false;
    }
    std::string error;
    if (!ClientStarter(program, m_appDir).start(&error)) {
        m_log.error(error);
        return false;
    }
    m_log.info("started " + program);
    return true;
}

void UpdateRun::waitForClient(const std::string& program)
{
    const ProgramWaiter waiter(program);
    const std::vector<pid_t> running = waiter.running();
    if (running.empty()) {
        m_log.info("no client is running");
        return;
    }
    m_log.info("waiting for the client to end (process " + listOf(running) + ")");
    const std::vector<pid_t> left = waiter.waitForExit(kWaitLimit, kPollInterval);
    if (left.empty())
        m_log.info("the client has ended");
    else
        m_log.info("gave up waiting after " + std::to_string(kWaitLimit.count() / 1000) + " s for process " +
                   listOf(left) + "; replacing the program anyway, a running process keeps its old file");
}

ExitCode UpdateRun::install()
{
    ProgramReplacer replacer(m_appDir, kProgramName, m_log);
    replacer.recoverLeftovers();

    UpdateFile update(m_appDir + "/" + kUpdatePath);
    std::string reason;
    const UpdateFile::State state = update.open(&reason);
    if (state == UpdateFile::State::Missing) {
        m_log.info("no update file " + update.path() + "; nothing to install");
        return kExitNoUpdate;
    }

    ExitCode code = kExitNotInstalled;
    if (state == UpdateFile::State::Unusable) {
        m_log.error(reason + "; the program stays as it is");
    } else if (replacer.replaceWith(update.fd(), &reason)) {
        m_log.info("installed " + update.path() + " as " + replacer.programPath());
        code = kExitOk;
    } else {
        m_log.error(reason + "; the old program stays in place");
    }

    // Also after a failure: the client would otherwise hand over again at every start.
    if (update.remove(&reason))
        m_log.info("removed " + update.path());
    else
        m_log.error(reason);
    return code;
}
