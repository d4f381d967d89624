/*
 * Throttles progress lines. The step is the larger of 4 MiB and one hundredth of the total, and
 * update prints only when done reaches the next multiple of it.
 */
#include "Progress.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

Progress::Progress(std::uint64_t total)
    : m_total(total)
    , m_step(std::max<std::uint64_t>(std::uint64_t(4) << 20, total / 100))
    , m_next(m_step)
{}

void Progress::update(std::uint64_t done)
{
    if (m_finished || m_total < m_step || done < m_next)
        return;
    char line[80];
    const int length = std::snprintf(line, sizeof line, "progress: %llu of %llu bytes\n",
                                     static_cast<unsigned long long>(done), static_cast<unsigned long long>(m_total));
    // One write a line, so a reader never sees half of one.
    ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
    (void)ignored;
    m_finished = done >= m_total;
    // Example: with a 4 MiB step, done at 9 MiB sets next to 12 MiB. The value is clamped to the
    // total so that finish() still prints.
    m_next = std::min(m_total, (done / m_step + 1) * m_step);
}
