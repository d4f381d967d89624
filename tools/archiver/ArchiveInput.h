#pragma once

#include <cstddef>
#include <string>

struct archive;
struct archive_entry;

// One pass over an archive with libarchive. The formats are chosen, not
// "all": no "empty" format (an empty file is not an archive), no mtree
// (its entries name files elsewhere on disk) and no filters that run
// outside programs.
class ArchiveInput
{
public:
    ArchiveInput() = default;
    ~ArchiveInput();
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;

    // `blockSize`: bytes a read asks for. Small suits a pass that mostly skips
    // (after a seek only a header is needed), large one that reads everything.
    bool open(const std::string& path, std::size_t blockSize, std::string* error);
    // 1 with `entry` set, 0 at the end, -1 with `error` set.
    int next(archive_entry** entry, std::string* error);
    // Zips may hold names in a legacy code page (see NameDecoder).
    bool isZip() const;
    archive* handle() const { return m_archive; }
    std::string errorText() const;

private:
    archive* m_archive = nullptr;
};
