#include "Extractor.h"

#include "ArchiveInput.h"
#include "EntryPlan.h"
#include "NameDecoder.h"
#include "OutputTree.h"

#include <algorithm>
#include <archive.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 2;
// The survey skips data, so after each seek it needs a header only; extraction reads everything.
constexpr std::size_t kSurveyBlock = std::size_t(16) << 10;
constexpr std::size_t kExtractBlock = std::size_t(1) << 20;

// Standard output carries only lines the client parses; one write each, so
// a line never arrives split across two reads.
void printLine(const std::string& line)
{
    const std::string text = line + "\n";
    const char* at = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, at, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        at += written;
        left -= static_cast<std::size_t>(written);
    }
}

bool writeAll(int fd, const char* data, std::size_t size, std::string* error)
{
    while (size > 0) {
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

// Copies the current entry's data into `fd`, keeping holes of sparse entries.
bool copyData(archive* input, int fd, std::string* error)
{
    la_int64_t position = 0;
    bool seeked = false;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int result = archive_read_data_block(input, &block, &size, &offset);
        if (result == ARCHIVE_EOF)
            break;
        if (result != ARCHIVE_OK) {
            const char* text = archive_error_string(input);
            *error = text ? text : "damaged data";
            return false;
        }
        if (offset != position) {
            if (offset < position || ::lseek(fd, offset, SEEK_SET) < 0) {
                *error = "damaged data (bad block offset)";
                return false;
            }
            position = offset;
            seeked = true;
        }
        if (!writeAll(fd, static_cast<const char*>(block), size, error))
            return false;
        position += static_cast<la_int64_t>(size);
    }
    if (seeked && ::ftruncate(fd, position) != 0) {
        *error = std::string("writing the file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// The unpacked size of an entry whose header does not say: read it.
bool measureData(archive* input, std::uint64_t* bytes, std::string* error)
{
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
        if (!EntryPlan::make(entry, &decoder, input.isZip(), &plan, &error)) {
            fail(plan.name, error);
            continue;
        }
        switch (plan.kind) {
        case EntryPlan::Kind::File: {
            ++totals->files;
            std::uint64_t bytes = plan.hasSize && plan.size >= 0 ? static_cast<std::uint64_t>(plan.size) : 0;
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
    NameDecoder decoder;
    archive_entry* entry = nullptr;
    int found;
    while ((found = input.next(&entry, &error)) > 0) {
        EntryPlan plan;
        bool ok = EntryPlan::make(entry, &decoder, input.isZip(), &plan, &error);
        if (ok) {
            switch (plan.kind) {
            case EntryPlan::Kind::File:
                ok = tree.makeFile(
                    plan, [&](int fd, std::string* why) { return copyData(input.handle(), fd, why); }, &error);
                break;
            case EntryPlan::Kind::Folder:
                ok = tree.makeFolder(plan, &error);
                break;
            case EntryPlan::Kind::Symlink:
                ok = tree.makeSymlink(plan, &error);
                break;
            case EntryPlan::Kind::Hardlink:
                ok = tree.makeHardlink(plan, &error);
                break;
            }
        }
        if (!ok) {
            // Stop at the first failure: what was written stays, nothing is half-written.
            fail(plan.name, error);
            return false;
        }
    }
    if (found < 0) {
        fail("", error);
        return false;
    }
    if (!tree.finish(&error)) {
        fail("", error);
        return false;
    }
    return true;
}
