/*
 * Writes plans onto disk under one output folder opened once as a descriptor. Every entry path is
 * resolved with openat from that descriptor using O_NOFOLLOW, so a symbolic link in a path is
 * refused, never followed. folder() walks and caches folder descriptors, creating components or,
 * with overwrite, replacing them. Files and links are made under a hidden temporary name that
 * PendingFile holds until commit renames it or it is removed. makeFolder records folder modes and
 * times, and finish applies them after all other entries.
 */
#include "OutputTree.h"

#include "PendingFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NOFOLLOW makes openat fail with ELOOP when the last component is a symbolic link, which
// folder() turns into a refusal.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Once this many folder descriptors are cached the whole cache is closed, so a descriptor from
// folder() is only good until the next call.
constexpr std::size_t kMaxOpenFolders = 256;

std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

timespec omitted()
{
    timespec time = {};
    time.tv_nsec = UTIME_OMIT;
    return time;
}

// mkdir -p for the output folder itself, which the user chose: links on the way are followed.
bool makePath(const std::string& path)
{
    // stat follows links, and an existing non-folder makes it fail. Example: for out/a/b with only
    // out present, the recursion makes out/a, then out/a/b.
    struct stat info = {};
    if (::stat(path.c_str(), &info) == 0)
        return S_ISDIR(info.st_mode);
    const std::size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0 && !makePath(path.substr(0, slash)))
        return false;
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

} // namespace

OutputTree::OutputTree(bool overwrite)
    : m_overwrite(overwrite)
{
    // umask can only be read by setting it, so it is set to 0 and at once restored; finish uses
    // the value for folder modes.
    m_umask = ::umask(0);
    ::umask(m_umask);
}

OutputTree::~OutputTree()
{
    closeFolders();
    if (m_rootFd >= 0)
        ::close(m_rootFd);
}

void OutputTree::closeFolders()
{
    for (const auto& folder : m_folders)
        ::close(folder.second);
    m_folders.clear();
}

bool OutputTree::open(const std::string& path, std::string* error)
{
    if (!makePath(path)) {
        *error = errnoText(path);
        return false;
    }
    m_rootFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_rootFd < 0) {
        *error = errnoText(path);
        return false;
    }
    return true;
}

std::string OutputTree::temporaryName(const std::string& name)
{
    static const std::string suffix = ".7z-part";
    // Example: a 250-byte name needs 1 + 250 + 8 = 259 bytes, over the Linux NAME_MAX of 255, so
    // the name is hashed into "." plus 16 hex digits plus the suffix, 25 bytes in all.
    if (name.size() + 1 + suffix.size() <= NAME_MAX)
        return "." + name + suffix;
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : name)
        hash = (hash ^ c) * 1099511628211ull;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string(".") + hex + suffix;
}

int OutputTree::folder(const EntryPath::Parts& parts, std::size_t count, bool create, std::string* error)
{
    // Zero components is the output folder itself; its descriptor is never cached, so closeFolders
    // never closes it.
    if (count == 0)
        return m_rootFd;
    const std::string key = EntryPath::join(parts, count);
    const auto known = m_folders.find(key);
    if (known != m_folders.end())
        return known->second;

    // The walk starts from a copy, so the root survives the close of each previous step's
    // descriptor.
    int fd = ::dup(m_rootFd);
    if (fd < 0) {
        *error = errnoText("output folder");
        return -1;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& name = parts[i];
        int next = ::openat(fd, name.c_str(), kFolderFlags);
        // A missing component is made only when create is set, and an EEXIST from mkdirat is
        // tolerated.
        if (next < 0 && errno == ENOENT && create) {
            if (::mkdirat(fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
                *error = errnoText(EntryPath::join(parts, i + 1));
                ::close(fd);
                return -1;
            }
            next = ::openat(fd, name.c_str(), kFolderFlags);
        } else if (next < 0 && (errno == ELOOP || errno == ENOTDIR) && create) {
            const std::string path = EntryPath::join(parts, i + 1);
            if (m_linksMade.count(path)) {
                *error = "goes through the symbolic link " + path + " made by an earlier entry";
                ::close(fd);
                return -1;
            }
            if (!m_overwrite) {
                *error = path + " exists and is not a folder";
                ::close(fd);
                return -1;
            }
            // A file or link from an earlier install stands where this archive has a folder: replace
            // the name (never what a link points to).
            if (::unlinkat(fd, name.c_str(), 0) != 0 || ::mkdirat(fd, name.c_str(), 0777) != 0) {
                *error = errnoText(path);
                ::close(fd);
                return -1;
            }
            next = ::openat(fd, name.c_str(), kFolderFlags);
        }
        // Also reached when create is false, so lookups for finish or a hard link target never
        // make or replace anything.
        if (next < 0) {
            const std::string path = EntryPath::join(parts, i + 1);
            *error = errno == ELOOP ? path + " is a symbolic link; nothing is written through links" : errnoText(path);
            ::close(fd);
            return -1;
        }
        ::close(fd);
        fd = next;
    }
    if (m_folders.size() >= kMaxOpenFolders)
        closeFolders();
    m_folders.emplace(key, fd);
    return fd;
}

int OutputTree::createTemporary(int folderFd, const std::string& temp, unsigned mode, std::string* error)
{
    if (!PendingFile::set(folderFd, temp)) {
        *error = "name too long";
        return -1;
    }
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folderFd, temp.c_str(), flags, mode);
    // A leftover temporary of this name is removed once and the exclusive create retried; a second
    // failure is reported.
    if (fd < 0 && errno == EEXIST && ::unlinkat(folderFd, temp.c_str(), 0) == 0)
        fd = ::openat(folderFd, temp.c_str(), flags, mode);
    if (fd < 0) {
        *error = errnoText("creating the file");
        PendingFile::clear();
    }
    return fd;
}

bool OutputTree::commit(int folderFd, const std::string& temp, const std::string& name, std::string* error)
{
    // Without -aoa an existing name is kept; a folder is never replaced by a file.
    int result = ::renameat2(folderFd, temp.c_str(), folderFd, name.c_str(), m_overwrite ? 0 : RENAME_NOREPLACE);
    // EINVAL means the filesystem lacks RENAME_NOREPLACE. errno is preset to EEXIST, so an
    // existing name reads as "exists", and a plain renameat runs only when nothing has the name.
    if (result != 0 && errno == EINVAL && !m_overwrite) {
        struct stat info = {};
        errno = EEXIST;
        if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            result = ::renameat(folderFd, temp.c_str(), folderFd, name.c_str());
    }
    if (result != 0) {
        if (errno == EEXIST)
            *error = "exists (-aoa overwrites)";
        else if (errno == EISDIR)
            *error = "a folder of that name exists";
        else
            *error = errnoText("renaming onto the final name");
        ::unlinkat(folderFd, temp.c_str(), 0);
        PendingFile::clear();
        return false;
    }
    PendingFile::clear();
    return true;
}

bool OutputTree::makeFolder(const EntryPlan& plan, std::string* error)
{
    if (plan.parts.empty())
        return true; // the output folder itself
    const int parent = folder(plan.parts, plan.parts.size() - 1, true, error);
    if (parent < 0)
        return false;
    const std::string& name = plan.parts.back();
    if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
        *error = errnoText("creating the folder");
        return false;
    }
    // Opening it checks that a folder, not a file or link, now has that name (replacing one as above).
    if (folder(plan.parts, plan.parts.size(), true, error) < 0)
        return false;
    // Applied in finish, because entries written into the folder later would change its
    // modification time.
    m_folderFixes.push_back({plan.parts, plan.mode, plan.hasMtime, plan.mtime, plan.hasAtime, plan.atime});
    return true;
}

bool OutputTree::makeFile(const EntryPlan& plan, const Filler& fill, std::string* error)
{
    const int parent = folder(plan.parts, plan.parts.size() - 1, true, error);
    if (parent < 0)
        return false;
    const std::string& name = plan.parts.back();
    const std::string temp = temporaryName(name);
    const int fd = createTemporary(parent, temp, plan.mode, error);
    if (fd < 0)
        return false;
    bool ok = fill(fd, error);
    // Times are set on the open descriptor before close. With no archive modification time none is
    // set, and UTIME_OMIT leaves a missing access time as it is.
    if (ok && plan.hasMtime) {
        const timespec times[2] = {plan.hasAtime ? plan.atime : omitted(), plan.mtime};
        if (::futimens(fd, times) != 0) {
            *error = errnoText("setting its time");
            ok = false;
        }
    }
    // close can report a write error that earlier writes did not, so its failure fails the file.
    if (::close(fd) != 0 && ok) {
        *error = errnoText("writing the file");
        ok = false;
    }
    if (!ok) {
        ::unlinkat(parent, temp.c_str(), 0);
        PendingFile::clear();
        return false;
    }
    return commit(parent, temp, name, error);
}

bool OutputTree::makeSymlink(const EntryPlan& plan, std::string* error)
{
    const int parent = folder(plan.parts, plan.parts.size() - 1, true, error);
    if (parent < 0)
        return false;
    const std::string& name = plan.parts.back();
    const std::string temp = temporaryName(name);
    ::unlinkat(parent, temp.c_str(), 0);
    // A stale temporary is unlinked first because symlinkat never replaces an existing name.
    if (!PendingFile::set(parent, temp)) {
        *error = "name too long";
        return false;
    }
    if (::symlinkat(plan.linkTarget.c_str(), parent, temp.c_str()) != 0) {
        *error = errnoText("creating the link");
        PendingFile::clear();
        return false;
    }
    // AT_SYMLINK_NOFOLLOW sets the link's own times, not its target's; a failure here is ignored.
    if (plan.hasMtime) {
        const timespec times[2] = {plan.hasAtime ? plan.atime : omitted(), plan.mtime};
        ::utimensat(parent, temp.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }
    if (!commit(parent, temp, name, error))
        return false;
    // Recorded so folder() refuses any later entry whose path goes through this link.
    m_linksMade.insert(EntryPath::join(plan.parts, plan.parts.size()));
    return true;
}

bool OutputTree::makeHardlink(const EntryPlan& plan, std::string* error)
{
    const EntryPath::Parts& target = plan.linkParts;
    // The target's folder is looked up without create, so a hard link can only name something
    // already in the tree.
    const int targetFolder = folder(target, target.size() - 1, false, error);
    if (targetFolder < 0) {
        *error = "hard link target " + EntryPath::join(target, target.size()) + ": " + *error;
        return false;
    }
    // Kept open: looking up the link's own folder below may replace the cached descriptor.
    const int targetFd = ::dup(targetFolder);
    if (targetFd < 0) {
        *error = errnoText("hard link");
        return false;
    }
    const int parent = folder(plan.parts, plan.parts.size() - 1, true, error);
    bool ok = parent >= 0;
    const std::string& name = plan.parts.back();
    const std::string temp = temporaryName(name);
    if (ok) {
        ::unlinkat(parent, temp.c_str(), 0);
        ok = PendingFile::set(parent, temp);
        if (!ok)
            *error = "name too long";
    }
    // No AT_SYMLINK_FOLLOW: a link to a symbolic link links the link itself, never what it points to.
    if (ok && ::linkat(targetFd, target.back().c_str(), parent, temp.c_str(), 0) != 0) {
        *error = errnoText("hard link target " + EntryPath::join(target, target.size()));
        PendingFile::clear();
        ok = false;
    }
    ::close(targetFd);
    // commit replaces an existing name only with overwrite, as for files.
    if (!ok || !commit(parent, temp, name, error))
        return false;
    // rename() leaves both names when they already were the same file.
    ::unlinkat(parent, temp.c_str(), 0);
    return true;
}

bool OutputTree::finish(std::string* error)
{
    // Each folder is reopened through folder() without create, because its cached descriptor may
    // have been closed since makeFolder.
    for (auto fix = m_folderFixes.rbegin(); fix != m_folderFixes.rend(); ++fix) {
        const int fd = folder(fix->parts, fix->parts.size(), false, error);
        if (fd < 0)
            return false;
        // The owner keeps full access, so a later update can still write and remove in it.
        if (::fchmod(fd, (fix->mode & ~m_umask) | 0700) != 0) {
            *error = errnoText(EntryPath::join(fix->parts, fix->parts.size()));
            return false;
        }
        if (fix->hasMtime) {
            const timespec times[2] = {fix->hasAtime ? fix->atime : omitted(), fix->mtime};
            ::futimens(fd, times);
        }
    }
    m_folderFixes.clear();
    return true;
}
