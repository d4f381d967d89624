/*
 * Runs an extraction as two passes over the archive. survey plans each entry, counts files,
 * folders and links, and adds up unpacked bytes, reading data only when a header lacks a size. Any
 * survey error makes run stop before extract, so nothing is written. extract reopens the archive
 * and starts a writer thread on a TreeWriter fed through an EntryQueue. It pushes an Entry item
 * per entry, Data and EndOfData items for files, and always a final Finish item.
 */
#include "Extractor.h"

#include "ArchiveInput.h"
#include "EntryPlan.h"
#include "EntryQueue.h"
#include "NameDecoder.h"
#include "OutputTree.h"
#include "TreeWriter.h"

#include <algorithm>
#include <archive.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

// Exit codes returned by run: 0 on success, 2 for any failure, whether in the survey or in the
// extraction.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 2;
// The survey skips data, so after each seek it needs a header only; extraction reads everything.
constexpr std::size_t kSurveyBlock = std::size_t(16) << 10;
constexpr std::size_t kExtractBlock = std::size_t(1) << 20;
constexpr std::size_t kQueueBuffers = 8;
constexpr std::size_t kQueueBufferSize = std::size_t(1) << 20;

// Standard output carries only lines the client parses; one write each, so
// a line never arrives split across two reads.
void printLine(const std::string& line)
{
    const std::string text = line + "\n";
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        // A short write advances and sends the rest, and EINTR retries; any other failure drops
        // what is left of the line.
        const ssize_t written = ::write(STDOUT_FILENO, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

// Hands the current entry's data to the writer in buffers of the queue; `error` is set when they cannot be read.
void sendData(archive* input, EntryQueue* queue, std::string* error)
{
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(input, &block, &size, &offset);
        if (result == ARCHIVE_EOF)
            return;
        if (result != ARCHIVE_OK) {
            const char* text = archive_error_string(input);
            *error = text ? text : "damaged data";
            return;
        }
        // Once the writer has stopped, the block just read is not sent; the caller still pushes
        // EndOfData, and the loop in extract then ends.
        if (queue->stopped())
            return;
        const char* bytes = static_cast<const char*>(block);
        // A block larger than a queue buffer is split: a 3 MiB block at offset 0 becomes items at
        // 0, 1 MiB and 2 MiB. takeBuffer blocks while all eight buffers are with the writer, which
        // bounds the data in flight.
        while (size > 0) {
            EntryQueue::Item item;
            item.type = EntryQueue::Item::Type::Data;
            item.buffer = queue->takeBuffer();
            item.size = std::min(size, queue->bufferSize());
            item.offset = offset;
            std::memcpy(item.buffer->data(), bytes, item.size);
            bytes += item.size;
            offset += static_cast<la_int64_t>(item.size);
            size -= item.size;
            queue->push(std::move(item));
        }
    }
}

// The unpacked size of an entry whose header does not say: read it.
bool measureData(archive* input, std::uint64_t* bytes, std::string* error)
{
    // The size is the furthest byte reached: blocks at offset 0 with 4096 bytes and at 8192 with
    // 100 bytes give 8292, so holes in a sparse entry count.
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(input, &block, &size, &offset);
        if (result == ARCHIVE_EOF)
            return true;
        if (result != ARCHIVE_OK) {
            const char* text = archive_error_string(input);
            *error = text ? text : "damaged data";
            return false;
        }
        *bytes = std::max<std::uint64_t>(*bytes, static_cast<std::uint64_t>(offset) + size);
    }
}

} // namespace

Extractor::Extractor(std::string archivePath, std::string outputPath, bool overwrite)
    : m_archivePath(std::move(archivePath))
    , m_outputPath(std::move(outputPath))
    , m_overwrite(overwrite)
{}

void Extractor::fail(const std::string& entry, const std::string& reason)
{
    // Every report is counted, so survey can tell from m_errors whether anything failed; an empty
    // entry name marks an archive-level error.
    ++m_errors;
    if (entry.empty())
        std::fprintf(stderr, "7z: ERROR: %s: %s\n", m_archivePath.c_str(), reason.c_str());
    else
        std::fprintf(stderr, "7z: ERROR: %s: refused or failed entry \"%s\": %s\n", m_archivePath.c_str(),
                     entry.c_str(), reason.c_str());
}

int Extractor::run()
{
    Totals totals;
    if (!survey(&totals)) {
        std::fprintf(stderr, "7z: %d error(s); nothing was written\n", m_errors);
        return kExitFailed;
    }
    printLine("Archive: " + std::to_string(totals.files) + " files, " + std::to_string(totals.folders) + " folders, " +
              std::to_string(totals.links) + " links, " + std::to_string(totals.bytes) + " bytes");
    if (!extract()) {
        std::fprintf(stderr, "7z: %d error(s)\n", m_errors);
        return kExitFailed;
    }
    printLine("Everything is Ok");
    return kExitOk;
}

bool Extractor::survey(Totals* totals)
{
    ArchiveInput input;
    std::string error;
    if (!input.open(m_archivePath, kSurveyBlock, &error)) {
        fail("", error);
        return false;
    }
    NameDecoder decoder;
    archive_entry* entry = nullptr;
    int found;
    while ((found = input.next(&entry, &error)) > 0) {
        EntryPlan plan;
        // A refused entry is reported and skipped, so one survey names every refused entry; the
        // count in m_errors still makes survey fail.
        if (!EntryPlan::make(entry, &decoder, input.isZip(), &plan, &error)) {
            fail(plan.name, error);
            continue;
        }
        switch (plan.kind) {
        case EntryPlan::Kind::File: {
            ++totals->files;
            std::uint64_t bytes = plan.hasSize && plan.size >= 0 ? static_cast<std::uint64_t>(plan.size) : 0;
            // A read failure while measuring ends the survey at once, unlike a refused entry.
            if (!plan.hasSize && !measureData(input.handle(), &bytes, &error)) {
                fail(plan.name, error);
                return false;
            }
            totals->bytes += bytes;
            break;
        }
        case EntryPlan::Kind::Folder:
            ++totals->folders;
            break;
        case EntryPlan::Kind::Symlink:
        case EntryPlan::Kind::Hardlink:
            ++totals->links;
            break;
        }
    }
    // A negative result from next is a read error; zero is the normal end.
    if (found < 0)
        fail("", error);
    return m_errors == 0;
}

bool Extractor::extract()
{
    ArchiveInput input;
    OutputTree tree(m_overwrite);
    std::string error;
    if (!input.open(m_archivePath, kExtractBlock, &error)) {
        fail("", error);
        return false;
    }
    if (!tree.open(m_outputPath, &error)) {
        fail("", "output folder: " + error);
        return false;
    }

    // This thread decodes; the writer makes the files. At most a few MiB are in flight.
    EntryQueue queue(kQueueBuffers, kQueueBufferSize);
    TreeWriter writer(&queue, &tree);
    std::thread writing([&writer] { writer.run(); });

    NameDecoder decoder;
    archive_entry* entry = nullptr;
    std::string readEntry;
    std::string readError;
    int found;
    // The loop also ends once the writer has called stop, so no more entries are decoded after it
    // fails.
    while (!queue.stopped() && (found = input.next(&entry, &error)) != 0) {
        if (found < 0) {
            readError = error;
            break;
        }
        EntryQueue::Item item;
        item.type = EntryQueue::Item::Type::Entry;
        // A refused entry ends decoding; entries already pushed are still handled by the writer
        // before Finish.
        if (!EntryPlan::make(entry, &decoder, input.isZip(), &item.plan, &error)) {
            readEntry = item.plan.name;
            readError = error;
            break;
        }
        // Read before the move, since item.plan goes into the queue.
        const bool hasData = item.plan.kind == EntryPlan::Kind::File;
        queue.push(std::move(item));
        if (hasData) {
            EntryQueue::Item end;
            end.type = EntryQueue::Item::Type::EndOfData;
            // EndOfData is pushed even when the data could not be read or the writer stopped, and
            // it carries the read error for the writer.
            sendData(input.handle(), &queue, &end.error);
            queue.push(std::move(end));
        }
    }
    EntryQueue::Item finish;
    finish.type = EntryQueue::Item::Type::Finish;
    // Finish is pushed on every path out of the loop, so the writer thread always ends and join
    // returns.
    queue.push(std::move(finish));
    writing.join();

    // What went wrong first: an entry the writer could not make (including one whose data were damaged), else
    // what the decoder met between entries.
    if (writer.failed()) {
        fail(writer.failedEntry(), writer.reason());
        return false;
    }
    if (!readError.empty()) {
        fail(readEntry, readError);
        return false;
    }
    // Runs only after join, so every entry is on disk before folders get their final modes and
    // times.
    if (!tree.finish(&error)) {
        fail("", error);
        return false;
    }
    return true;
}
