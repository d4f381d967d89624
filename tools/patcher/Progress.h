#pragma once

#include <cstdint>

// Writes "progress: DONE of TOTAL bytes" lines to standard error, one for
// every hundredth of the total but at most one per 4 MiB, and a last one at
// the end. Inputs smaller than that step get no lines.
class Progress
{
public:
    explicit Progress(std::uint64_t total);

    void update(std::uint64_t done);
    void finish() { update(m_total); }

private:
    std::uint64_t m_total;
    std::uint64_t m_step;
    std::uint64_t m_next;
    bool m_finished = false;
};
