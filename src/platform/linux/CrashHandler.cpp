#include "platform/linux/CrashHandler.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Everything below runs inside a signal handler of a process that may have a
// corrupted heap: no allocation, no locks, no stdio, only async-signal-safe calls.
namespace {

constexpr int kMaxFrames = 128;
constexpr int kSignals[] = {SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS};

// localtime_r() may take locks and read files, so the offset to local time is
// taken once at install time and the date is computed arithmetically.
long g_utcOffsetSeconds = 0;
alignas(16) char g_alternateStack[64 * 1024];

void writeAll(int fd, const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        text += n;
        length -= size_t(n);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

void writeNumber(int fd, long value)
{
    char digits[24];
    int i = sizeof(digits);
    const bool negative = value < 0;
    unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--i] = char('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative)
        digits[--i] = '-';
    writeAll(fd, digits + i, sizeof(digits) - size_t(i));
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civilFromDays(long days, int& year, int& month, int& day)
{
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

void crashFileName(char (&name)[32])
{
    const long local = long(::time(nullptr)) + g_utcOffsetSeconds;
    long days = local / 86400;
    if (local % 86400 < 0)
        --days;
    int year = 0, month = 0, day = 0;
    civilFromDays(days, year, month, day);
    const char prefix[] = "crash_log_";
    std::memcpy(name, prefix, sizeof(prefix) - 1);
    char* p = name + sizeof(prefix) - 1;
    const int parts[] = {year / 1000 % 10, year / 100 % 10, year / 10 % 10, year % 10,
                         month / 10,       month % 10,      day / 10,       day % 10};
    for (const int digit : parts)
        *p++ = char('0' + digit);
    std::memcpy(p, ".txt", 5);
}

// The crash file lies in the working directory, which may be shared with other users: a name planted there as
// a link, a FIFO or another user's file is not written through. Returns -1 then.
int openCrashFile(const char* name)
{
    const int fd = ::open(name, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    struct stat info
    {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != ::geteuid()) {
        ::close(fd);
        return -1;
    }
    // A file left by an older version may be readable by others; the stack trace is nobody else's business.
    ::fchmod(fd, 0600);
    return fd;
}

void writeReport(int fd)
{
    writeText(fd, "=========================================\n");
    writeText(fd, "Unhandled exception occurred!\n");
    void* frames[kMaxFrames];
    const int count = ::backtrace(frames, kMaxFrames);
    writeText(fd, "Captured ");
    writeNumber(fd, count);
    writeText(fd, " stack frames.\n");
    for (int i = 0; i < count; ++i) {
        writeText(fd, "Frame ");
        writeNumber(fd, i);
        writeText(fd, ": ");
        // Writes "module(symbol+offset) [address]" and a line end, without allocating.
        ::backtrace_symbols_fd(&frames[i], 1, fd);
    }
}

void onFatalSignal(int signalNumber)
{
    const int savedErrno = errno;
    char name[32];
    crashFileName(name);
    const int fd = openCrashFile(name);
    if (fd >= 0) {
        writeReport(fd);
        ::close(fd);
    } else {
        // Not lost entirely: whoever started us may keep the error output.
        writeReport(STDERR_FILENO);
    }
    errno = savedErrno;
    // SA_RESETHAND restored the default action; the signal is blocked while we
    // run and is delivered again as soon as the handler returns.
    ::raise(signalNumber);
}

} // namespace

void CrashHandler::install()
{
    const time_t now = ::time(nullptr);
    struct tm local
    {};
    if (::localtime_r(&now, &local))
        g_utcOffsetSeconds = local.tm_gmtoff;

    // The first backtrace() loads the unwinder, which allocates: do it now, not in the handler.
    void* warmUp[2];
    ::backtrace(warmUp, 2);

    // A separate stack lets the handler run after a stack overflow.
    stack_t alternate{};
    alternate.ss_sp = g_alternateStack;
    alternate.ss_size = sizeof(g_alternateStack);
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action
    {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (const int signalNumber : kSignals)
        ::sigaction(signalNumber, &action, nullptr);
}
