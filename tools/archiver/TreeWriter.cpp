/*
 * Drains the entry queue on the writing thread. run() hands each Entry item to OutputTree by its
 * kind, and for a file fill() consumes the Data items that follow, up to its EndOfData, writing
 * each at its offset. After the first failure run() records the entry and the reason, stops the
 * queue and keeps popping, returning Data buffers, until Finish arrives.
 */
#include "TreeWriter.h"

#include "OutputTree.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

bool writeAll(int fd, const char* data, std::size_t size, std::string* error)
{
    while (size > 0) {
        // write() may take fewer bytes than asked, so the loop resumes after the part written and
        // retries when interrupted.
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *error = std::string("writing the file: ") + std::strerror(errno);
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

TreeWriter::TreeWriter(EntryQueue* queue, OutputTree* tree)
    : m_queue(queue)
    , m_tree(tree)
{}

void TreeWriter::run()
{
    // fill() sets m_finishSeen when Finish turns up among a file's data; that item is then already
    // consumed, so the loop must end without popping again.
    while (!m_finishSeen) {
        EntryQueue::Item item = m_queue->pop();
        if (item.type == EntryQueue::Item::Type::Finish)
            return;
        if (item.type == EntryQueue::Item::Type::Data)
            m_queue->giveBack(item.buffer); // only while draining after a failure
        if (item.type != EntryQueue::Item::Type::Entry || m_failed)
            continue;
        std::string error;
        if (!make(item.plan, &error)) {
            m_failed = true;
            m_entry = item.plan.name;
            m_reason = error;
            m_queue->stop();
        }
    }
}

bool TreeWriter::make(const EntryPlan& plan, std::string* error)
{
    switch (plan.kind) {
    case EntryPlan::Kind::File:
        return m_tree->makeFile(
            plan, [this](int fd, std::string* why) { return fill(fd, why); }, error);
    case EntryPlan::Kind::Folder:
        return m_tree->makeFolder(plan, error);
    case EntryPlan::Kind::Symlink:
        return m_tree->makeSymlink(plan, error);
    case EntryPlan::Kind::Hardlink:
        return m_tree->makeHardlink(plan, error);
    }
    return false;
}

bool TreeWriter::fill(int fd, std::string* error)
{
    std::int64_t position = 0;
    bool seeked = false;
    for (;;) {
        EntryQueue::Item item = m_queue->pop();
        if (item.type == EntryQueue::Item::Type::EndOfData) {
            if (!item.error.empty()) {
                *error = item.error;
                return false;
            }
            // A hole at the end of a sparse entry still counts in its length.
            if (seeked && ::ftruncate(fd, position) != 0) {
                *error = std::string("writing the file: ") + std::strerror(errno);
                return false;
            }
            return true;
        }
        if (item.type != EntryQueue::Item::Type::Data) {
            m_finishSeen = item.type == EntryQueue::Item::Type::Finish;
            *error = "the archive's data ended early";
            return false;
        }
        bool ok = true;
        // A forward jump is a hole in a sparse entry and is skipped by seeking; a block behind the
        // position is refused. With position 4096 and offset 8192, the seek leaves 4096 bytes
        // unwritten.
        if (item.offset != position) {
            ok = item.offset > position && ::lseek(fd, item.offset, SEEK_SET) >= 0;
            if (!ok)
                *error = "damaged data (bad block offset)";
            position = item.offset;
            seeked = true;
        }
        ok = ok && writeAll(fd, item.buffer->data(), item.size, error);
        position += static_cast<std::int64_t>(item.size);
        // The buffer is handed back before the failure check, so it is returned on both paths.
        m_queue->giveBack(item.buffer);
        if (!ok)
            return false;
    }
}
