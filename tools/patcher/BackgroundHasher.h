#pragma once

#include "Sha256.h"

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

// SHA-256 of two memory ranges on a thread of its own: the first (OLD) at
// once, then the second (NEW) as the decoder publishes its bytes, so hashing
// runs beside decoding instead of before and after it.
class BackgroundHasher
{
public:
    BackgroundHasher(const unsigned char* first, std::size_t firstSize, const unsigned char* second,
                     std::size_t secondSize);
    // Stops early if still running.
    ~BackgroundHasher();
    BackgroundHasher(const BackgroundHasher&) = delete;
    BackgroundHasher& operator=(const BackgroundHasher&) = delete;

    // The second range's bytes [0, bytes) are final.
    void publish(std::size_t bytes);
    bool firstDone();
    // Wait for the first range's digest.
    Sha256::Digest firstDigest();
    // Wait for the second range's digest; only once every byte was published.
    Sha256::Digest secondDigest();

private:
    void run();

    const unsigned char* m_first;
    std::size_t m_firstSize;
    const unsigned char* m_second;
    std::size_t m_secondSize;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::size_t m_published = 0;
    bool m_cancelled = false;
    bool m_firstDone = false;
    bool m_secondDone = false;
    Sha256::Digest m_firstDigest{};
    Sha256::Digest m_secondDigest{};
    std::thread m_thread;
};
