#pragma once

#include "EntryQueue.h"

#include <string>

class OutputTree;

// The writing thread's work: takes entries from the queue and makes them in
// the output tree, in archive order. At the first failure it remembers the
// entry and the reason, tells the queue to stop and drains it to the end.
class TreeWriter
{
public:
    TreeWriter(EntryQueue* queue, OutputTree* tree);

    void run();

    bool failed() const { return m_failed; }
    const std::string& failedEntry() const { return m_entry; }
    const std::string& reason() const { return m_reason; }

private:
    bool make(const EntryPlan& plan, std::string* error);
    // Writes the current file's data items into `fd` up to its EndOfData.
    bool fill(int fd, std::string* error);

    EntryQueue* m_queue;
    OutputTree* m_tree;
    bool m_finishSeen = false;
    bool m_failed = false;
    std::string m_entry;
    std::string m_reason;
};
