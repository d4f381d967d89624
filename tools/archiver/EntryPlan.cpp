/*
 * Builds an EntryPlan from one libarchive entry. It reads the stored name, decodes it through
 * NameDecoder, splits it with EntryPath, copies mode, times and size, then classifies the entry.
 * Hard links, symbolic links and files get the checks their kind needs, and device files, pipes,
 * sockets and unknown types are refused with a reason. A refusal leaves a partly filled plan whose
 * name callers use in messages.
 */
#include "EntryPlan.h"

#include "NameDecoder.h"

#include <archive_entry.h>

namespace {

// A name as the archive stores it: the locale form (UTF-8, see main), else the
// UTF-8 form libarchive can make of a wide name.
bool rawName(const char* local, const char* utf8, std::string* out)
{
    // The locale form wins when both exist; when neither exists the name counts as unreadable.
    if (local)
        *out = local;
    else if (utf8)
        *out = utf8;
    else
        return false;
    return true;
}

} // namespace

bool EntryPlan::make(archive_entry* entry, NameDecoder* decoder, bool legacyNames, EntryPlan* plan, std::string* reason)
{
    *plan = EntryPlan();
    std::string raw;
    if (!rawName(archive_entry_pathname(entry), archive_entry_pathname_utf8(entry), &raw)) {
        *reason = "unreadable name";
        return false;
    }
    plan->name = decoder->decode(raw, legacyNames);
    if (!EntryPath::split(plan->name, &plan->parts, reason))
        return false;

    // Masking with 0777 drops the set-user-ID, set-group-ID and sticky bits, so only read, write
    // and execute bits reach the disk.
    plan->mode = archive_entry_perm(entry) & 0777;
    plan->hasMtime = archive_entry_mtime_is_set(entry);
    plan->mtime = {archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    // Some readers report an access time of 0 for "none"; the file then keeps the time it was written.
    plan->hasAtime = archive_entry_atime_is_set(entry) && archive_entry_atime(entry) != 0;
    plan->atime = {archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
    plan->hasSize = archive_entry_size_is_set(entry);
    plan->size = archive_entry_size(entry);

    // Tested before the file type, so an entry carrying a hard-link target is a Hardlink whatever
    // type it reports; its size is cleared because no data are written for it.
    if (archive_entry_hardlink(entry) || archive_entry_hardlink_utf8(entry)) {
        std::string target;
        rawName(archive_entry_hardlink(entry), archive_entry_hardlink_utf8(entry), &target);
        plan->kind = Kind::Hardlink;
        plan->hasSize = false;
        plan->size = 0;
        if (!EntryPath::split(decoder->decode(target, legacyNames), &plan->linkParts, reason)) {
            *reason = "hard link target: " + *reason;
            return false;
        }
        // Both ends must name something below the output folder; an empty component list stands
        // for the output folder itself.
        if (plan->linkParts.empty() || plan->parts.empty()) {
            *reason = "hard link to or as the output folder";
            return false;
        }
        return true;
    }

    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
        plan->kind = Kind::File;
        break;
    case AE_IFDIR:
        plan->kind = Kind::Folder;
        // Folders return here, so a name such as "." or "./" with no components is accepted as the
        // output folder itself; only files reach the empty-name check below.
        return true;
    case AE_IFLNK: {
        plan->kind = Kind::Symlink;
        std::string target;
        if (!rawName(archive_entry_symlink(entry), archive_entry_symlink_utf8(entry), &target)) {
            *reason = "symbolic link with an unreadable target";
            return false;
        }
        plan->linkTarget = decoder->decode(target, legacyNames);
        if (plan->parts.empty()) {
            *reason = "symbolic link as the output folder";
            return false;
        }
        return EntryPath::linkStaysInside(plan->parts, plan->linkTarget, reason);
    }
    case AE_IFCHR:
    case AE_IFBLK:
        *reason = "device file";
        return false;
    case AE_IFIFO:
        *reason = "named pipe";
        return false;
    case AE_IFSOCK:
        *reason = "socket";
        return false;
    default:
        *reason = "unknown entry type";
        return false;
    }
    if (plan->parts.empty()) {
        *reason = "file without a name";
        return false;
    }
    return true;
}
