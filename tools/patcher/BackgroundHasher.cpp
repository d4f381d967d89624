/*
 * Hashes OLD and NEW on a worker thread started in the constructor. OLD is hashed whole at once,
 * and NEW only up to the count publish() has announced, waking on m_changed. The mutex guards the
 * count, the flags and both digests. firstDigest() and secondDigest() block until their flag is
 * set, and the destructor cancels the thread and joins it.
 */
#include "BackgroundHasher.h"

#include <algorithm>

namespace {

// Hashing in slices lets the thread notice a cancel and read NEW soon after it is written.
constexpr std::size_t kSlice = std::size_t(4) << 20;

} // namespace

BackgroundHasher::BackgroundHasher(const unsigned char* first, std::size_t firstSize, const unsigned char* second,
                                   std::size_t secondSize)
    : m_first(first)
    , m_firstSize(firstSize)
    , m_second(second)
    , m_secondSize(secondSize)
    , m_thread(&BackgroundHasher::run, this)
{}

BackgroundHasher::~BackgroundHasher()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void BackgroundHasher::publish(std::size_t bytes)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The published count only grows and is capped at NEW's size. For example, publish(10)
        // followed by publish(6) keeps 10, and an oversized count never lets the hasher read past
        // the range.
        m_published = std::max(m_published, std::min(bytes, m_secondSize));
    }
    m_changed.notify_all();
}

bool BackgroundHasher::firstDone()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_firstDone;
}

Sha256::Digest BackgroundHasher::firstDigest()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_firstDone; });
    return m_firstDigest;
}

Sha256::Digest BackgroundHasher::secondDigest()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_secondDone; });
    return m_secondDigest;
}

void BackgroundHasher::run()
{
    Sha256 first;
    for (std::size_t done = 0; done < m_firstSize;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Cancel is checked once per 4 MiB slice, so the destructor waits for at most one
            // slice of OLD.
            if (m_cancelled)
                return;
        }
        const std::size_t now = std::min(kSlice, m_firstSize - done);
        first.add(m_first + done, now);
        done += now;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_firstDigest = first.finish();
        m_firstDone = true;
    }
    m_changed.notify_all();

    Sha256 second;
    std::size_t done = 0;
    while (done < m_secondSize) {
        std::size_t available;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Sleeps until more of NEW is final or a cancel arrives; the slice taken never passes
            // the published count.
            m_changed.wait(lock, [&] { return m_cancelled || m_published > done; });
            if (m_cancelled)
                return;
            available = m_published;
        }
        const std::size_t now = std::min(kSlice, available - done);
        second.add(m_second + done, now);
        done += now;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_secondDigest = second.finish();
        m_secondDone = true;
    }
    m_changed.notify_all();
}
