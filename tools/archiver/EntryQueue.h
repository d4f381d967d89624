#pragma once

#include "EntryPlan.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

// Hands entries and their data from the thread that decodes the archive to
// the thread that writes the files, so decompression and disk writes overlap.
// Memory stays bounded: data travel in a fixed set of buffers and the number
// of waiting items is capped; either side blocks when it runs ahead.
class EntryQueue
{
public:
    struct Item
    {
        enum class Type
        {
            Entry,
            Data,
            EndOfData,
            Finish
        };

        Type type = Type::Finish;
        EntryPlan plan;                      // Entry
        std::vector<char>* buffer = nullptr; // Data: give it back once written
        std::size_t size = 0;
        std::int64_t offset = 0;
        std::string error; // EndOfData: why the data could not be read, if they could not
    };

    EntryQueue(std::size_t buffers, std::size_t bufferSize);
    EntryQueue(const EntryQueue&) = delete;
    EntryQueue& operator=(const EntryQueue&) = delete;

    std::size_t bufferSize() const { return m_bufferSize; }

    // Decoding side.
    std::vector<char>* takeBuffer();
    void push(Item item);

    // Writing side.
    Item pop();
    void giveBack(std::vector<char>* buffer);
    // The writer failed: the decoder should stop producing (the writer still drains until Finish).
    void stop();
    bool stopped();

private:
    const std::size_t m_bufferSize;
    std::vector<std::vector<char>> m_storage;
    std::vector<std::vector<char>*> m_free;
    std::deque<Item> m_items;
    bool m_stopped = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};
