/*
 * Implements a bounded hand-off between a decoding thread and a writing thread under one mutex and
 * one condition variable. Buffers from the fixed storage circle from takeBuffer, through a Data
 * item, to giveBack. push blocks at 4096 waiting items and pop blocks on an empty queue. Each
 * change wakes all waiters because the three waits test different conditions.
 */
#include "EntryQueue.h"

namespace {

// Entries without data (folders, links) need no buffer; this caps them too.
constexpr std::size_t kMaxWaitingItems = 4096;

} // namespace

EntryQueue::EntryQueue(std::size_t buffers, std::size_t bufferSize)
    : m_bufferSize(bufferSize)
    , m_storage(buffers, std::vector<char>(bufferSize))
{
    // m_storage is never resized after this, so the buffer pointers handed out stay valid for the
    // queue's whole life.
    for (std::vector<char>& buffer : m_storage)
        m_free.push_back(&buffer);
}

std::vector<char>* EntryQueue::takeBuffer()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_free.empty(); });
    std::vector<char>* buffer = m_free.back();
    m_free.pop_back();
    return buffer;
}

void EntryQueue::push(Item item)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_items.size() < kMaxWaitingItems; });
        m_items.push_back(std::move(item));
    }
    m_changed.notify_all();
}

EntryQueue::Item EntryQueue::pop()
{
    Item item;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_items.empty(); });
        item = std::move(m_items.front());
        m_items.pop_front();
    }
    m_changed.notify_all();
    return item;
}

void EntryQueue::giveBack(std::vector<char>* buffer)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_free.push_back(buffer);
    }
    m_changed.notify_all();
}

void EntryQueue::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopped = true;
}

bool EntryQueue::stopped()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stopped;
}
