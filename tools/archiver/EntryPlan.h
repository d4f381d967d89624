#pragma once

#include "EntryPath.h"

#include <cstdint>
#include <ctime>
#include <string>

struct archive_entry;
class NameDecoder;

// What one archive entry asks for, decoded and checked against the rules
// that need no disk: the same plan is made when sizing the archive and when
// writing it, so both passes refuse the same entries.
struct EntryPlan
{
    enum class Kind
    {
        File,
        Folder,
        Symlink,
        Hardlink
    };

    Kind kind = Kind::File;
    std::string name;           // decoded, for messages
    EntryPath::Parts parts;     // below the output folder
    std::string linkTarget;     // Symlink: the target text
    EntryPath::Parts linkParts; // Hardlink: the existing entry it names
    unsigned mode = 0644;       // permission bits from the archive
    bool hasMtime = false;
    timespec mtime = {};
    bool hasAtime = false;
    timespec atime = {};
    bool hasSize = false;
    std::int64_t size = 0;

    // False with `reason` when the entry must be refused.
    static bool make(archive_entry* entry, NameDecoder* decoder, bool legacyNames, EntryPlan* plan,
                     std::string* reason);
};
