/*
 * Installs a new program file beside the old one and moves it into place by rename. replaceWith
 * runs permissionsForNew, writeTemporary, keepBackup, the rename and the backup removal in that
 * order, and each failure before the rename removes what the earlier steps made. recoverLeftovers
 * cleans up after a run that ended midway and is run before any install. All paths derive from
 * m_folder and m_name set in the constructor, and syncFolder follows each rename so the changed
 * directory entries reach the disk. Progress goes to the shared UpdateLog, and failures go back to
 * the caller through *error.
 */
#include "ProgramReplacer.h"

#include "SystemError.h"
#include "UpdateLog.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Shared by writeTemporary's pattern and recoverLeftovers' prefix. With m_name "gamecenter", a
// temporary is ".gamecenter.update-" plus six characters from mkostemp, and any regular file whose
// name starts that way counts as a leftover.
const char kTemporaryInfix[] = ".update-";

// `what` names the copy in messages, for example "the update to TEMPORARY".
bool copyContent(int from, int to, const std::string& what, off_t* copied, std::string* error)
{
    // Uses a 64 KiB buffer. Reads use pread at the running offset *copied, so the source
    // descriptor's own position is neither used nor moved; the destination is written at its
    // current position.
    std::vector<char> buffer(1 << 16);
    *copied = 0;
    for (;;) {
        const ssize_t got = ::pread(from, buffer.data(), buffer.size(), *copied);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *error = systemError("copying " + what + " (reading)");
            return false;
        }
        // At end of file, *copied holds the full length: for example 150000 after chunks of 65536,
        // 65536 and 18928 bytes.
        if (got == 0)
            return true;
        // write may take less than it was asked to, so the inner loop continues from `done` until
        // the whole chunk is out, retrying on EINTR without counting anything.
        for (ssize_t done = 0; done < got;) {
            const ssize_t written = ::write(to, buffer.data() + done, static_cast<std::size_t>(got - done));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0) {
                *error = systemError("copying " + what + " (writing)");
                return false;
            }
            done += written;
        }
        *copied += got;
    }
}

// Uses lstat, so a link counts as itself, even a dangling one. Directories and other kinds never
// count, so they are never renamed or unlinked as a backup.
bool existsAsFileOrLink(const std::string& path)
{
    struct stat info = {};
    return ::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode));
}

// True only when the name is absent. Any other lstat failure, such as EACCES, gives false, so a
// program that merely cannot be examined is never treated as missing and restored over.
bool isMissing(const std::string& path)
{
    struct stat info = {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

} // namespace

// m_program and m_backup are built from members the header declares before them. For folder
// /opt/app and name gamecenter they are /opt/app/gamecenter and /opt/app/gamecenter.old.
ProgramReplacer::ProgramReplacer(std::string folder, std::string name, UpdateLog& log)
    : m_folder(std::move(folder))
    , m_name(std::move(name))
    , m_program(m_folder + "/" + m_name)
    , m_backup(m_program + ".old")
    , m_log(log)
{}

void ProgramReplacer::recoverLeftovers()
{
    // The restore runs first, so a backup left while the program was missing becomes the program
    // instead of being deleted by the next step.
    restoreIfMissing();
    // Any backup still present after the restore is removed. A failure is only logged, and the run
    // goes on.
    if (existsAsFileOrLink(m_backup)) {
        if (::unlink(m_backup.c_str()) == 0)
            m_log.info("removed the backup " + m_backup + " left by an earlier run");
        else
            m_log.error(systemError("cannot remove the old backup " + m_backup));
    }

    // If the folder cannot be read, the sweep of temporaries is skipped without a message.
    DIR* folder = ::opendir(m_folder.c_str());
    if (!folder)
        return;
    const std::string prefix = "." + m_name + kTemporaryInfix;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        const std::string path = m_folder + "/" + name;
        struct stat info = {};
        // Only regular files with the temporary prefix are removed. Links, directories and entries
        // that vanished are skipped, and failed unlinks are not reported.
        if (name.compare(0, prefix.size(), prefix) != 0 || ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (::unlink(path.c_str()) == 0)
            m_log.info("removed " + path + " left by an earlier run");
    }
    ::closedir(folder);
}

// The temporary is complete and synced before the backup is made, and the backup exists before the
// rename replaces the program. A run that stops between steps therefore leaves only a temporary or
// a backup for recoverLeftovers.
bool ProgramReplacer::replaceWith(int sourceFd, std::string* error)
{
    mode_t mode = 0;
    bool hasOld = false;
    if (!permissionsForNew(&mode, &hasOld, error))
        return false;

    std::string temporary;
    if (!writeTemporary(sourceFd, mode, &temporary, error))
        return false;

    // No backup is made when there was no old program. If the backup cannot be made, the temporary
    // is dropped and the old program is left untouched.
    if (hasOld && !keepBackup(error)) {
        ::unlink(temporary.c_str());
        return false;
    }

    // rename swaps the directory entry; if m_program is a link, the link itself is replaced and
    // its target is untouched.
    if (::rename(temporary.c_str(), m_program.c_str()) != 0) {
        *error = systemError("cannot rename " + temporary + " to " + m_program);
        ::unlink(temporary.c_str());
        // Puts the backup back only if the program name is absent; otherwise this changes nothing.
        restoreIfMissing();
        return false;
    }
    syncFolder();
    m_log.info("the new program is in place: " + m_program);

    // The backup is needed only until the rename. If it cannot be removed, it waits for the next
    // recoverLeftovers, and the install still counts as a success.
    if (hasOld) {
        if (::unlink(m_backup.c_str()) == 0)
            m_log.info("removed the backup " + m_backup);
        else
            m_log.error(systemError("cannot remove the backup " + m_backup));
    }
    return true;
}

// Example: a regular old program with mode 0750 gives 0750; mode 04755 gives 0755, because & 0777
// drops the set-id bit; 0644 becomes 0744 once the owner's read and execute bits are added.
bool ProgramReplacer::permissionsForNew(mode_t* mode, bool* hasOld, std::string* error)
{
    struct stat info = {};
    // Any lstat error other than absence, such as EACCES, stops the install rather than guessing a
    // mode.
    if (::lstat(m_program.c_str(), &info) != 0) {
        if (errno != ENOENT) {
            *error = systemError(m_program);
            return false;
        }
        m_log.info("there is no program " + m_program + " yet; the new one gets mode 0755");
        *mode = 0755;
        *hasOld = false;
        return true;
    }
    *hasOld = true;
    // For a link, the mode comes from its target when the target is a regular file; a dangling
    // link, or one to anything else, gives 0755.
    if (S_ISLNK(info.st_mode)) {
        m_log.info(m_program + " is a symbolic link; the new program takes the link's place, its target stays");
        struct stat target = {};
        *mode = ::stat(m_program.c_str(), &target) == 0 && S_ISREG(target.st_mode) ? target.st_mode & 0777 : 0755;
    } else if (S_ISREG(info.st_mode)) {
        *mode = info.st_mode & 0777;
    } else {
        *error = m_program + " is not a program file; it is left as it is";
        // A directory, FIFO or device at the program name is never replaced.
        return false;
    }
    // Set-id bits are not carried over to a downloaded file; the owner must be able to run it.
    *mode |= S_IRUSR | S_IXUSR;
    return true;
}

// The temporary sits in m_folder, so the later rename stays within one directory and replaces the
// program in one step; the leading dot hides it from plain listings.
bool ProgramReplacer::writeTemporary(int sourceFd, mode_t mode, std::string* temporary, std::string* error)
{
    std::string pattern = m_folder + "/." + m_name + kTemporaryInfix + "XXXXXX";
    // mkostemp overwrites the six X's in pattern and creates the file exclusively with mode 0600.
    // The final mode is set by fchmod only after the content is synced.
    const int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
    if (fd < 0) {
        *error = systemError("cannot create a temporary file in " + m_folder);
        return false;
    }
    *temporary = pattern;

    off_t copied = 0;
    bool ok = copyContent(sourceFd, fd, "the update to " + pattern, &copied, error);
    // fsync runs before any rename, so the new content is on disk before the program name can
    // point to it.
    if (ok && ::fsync(fd) != 0) {
        *error = systemError("syncing " + pattern);
        ok = false;
    }
    if (ok && ::fchmod(fd, mode) != 0) {
        *error = systemError("setting the mode of " + pattern);
        ok = false;
    }
    // close runs on every path to release the descriptor, but its error is reported only when
    // nothing failed earlier.
    if (::close(fd) != 0 && ok) {
        *error = systemError("closing " + pattern);
        ok = false;
    }
    // On any failure the partial temporary is removed.
    if (!ok) {
        ::unlink(pattern.c_str());
        return false;
    }
    char octal[8];
    // Mode 0755 prints as "0755"; modes stay within 0777, so the 8 bytes hold the four digits and
    // the terminator.
    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
    m_log.info("wrote " + std::to_string(copied) + " bytes to " + pattern + ", mode " + octal);
    return true;
}

// Tries a hard link first, which shares the old file without copying. If linking fails, a program
// that is a link is recreated as a new symbolic link with the same target, and a regular program
// is copied byte by byte.
bool ProgramReplacer::keepBackup(std::string* error)
{
    // A stale backup name must go first, because both linkat and the O_EXCL open fail on an
    // existing name; an absent name is fine.
    if (::unlink(m_backup.c_str()) != 0 && errno != ENOENT) {
        *error = systemError("cannot make room for the backup " + m_backup);
        return false;
    }
    // linkat without AT_SYMLINK_FOLLOW links a symbolic link itself, not its target.
    if (::linkat(AT_FDCWD, m_program.c_str(), AT_FDCWD, m_backup.c_str(), 0) == 0) {
        m_log.info("kept the old program as " + m_backup);
        return true;
    }
    // Captured now because later calls overwrite errno; it appears in the final message when the
    // copy fallback succeeds.
    const std::string linkError = systemError("hard link");

    struct stat info = {};
    // When the program is a link, the backup becomes a new link holding the same target text, so
    // restoring it brings back the link as it was.
    if (::lstat(m_program.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        char target[PATH_MAX];
        // readlink does not add a terminator, so one byte is reserved to keep target[length]
        // inside the buffer.
        const ssize_t length = ::readlink(m_program.c_str(), target, sizeof target - 1);
        if (length > 0) {
            target[length] = '\0';
            if (::symlink(target, m_backup.c_str()) == 0) {
                m_log.info("kept the old link as " + m_backup);
                return true;
            }
        }
        *error = systemError("cannot keep the old link as " + m_backup);
        return false;
    }

    // O_NOFOLLOW refuses the name if it became a link after lstat. The backup is created with
    // O_EXCL and with the old file's permission bits.
    const int from = ::open(m_program.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The backup is opened only when the old program opened, so one message covers both failures.
    const int to =
        from < 0 ? -1
                 : ::open(m_backup.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 0777);
    off_t copied = 0;
    bool ok = true;
    if (to < 0) {
        *error = systemError("cannot copy the old program to " + m_backup);
        ok = false;
    } else if (!copyContent(from, to, m_program + " to " + m_backup, &copied, error)) {
        ok = false;
    } else if (::fsync(to) != 0) {
        *error = systemError("syncing " + m_backup);
        ok = false;
    }
    // Both descriptors are closed on every path. An incomplete backup is unlinked, so a half copy
    // can never later be restored as the program.
    if (from >= 0)
        ::close(from);
    if (to >= 0) {
        ::close(to);
        if (!ok)
            ::unlink(m_backup.c_str());
    }
    if (!ok)
        return false;
    m_log.info("kept a copy of the old program as " + m_backup + " (" + linkError + ")");
    return true;
}

// Acts only when the program name is truly absent, not merely unreadable, and a backup file or
// link exists. rename moves the backup into place without copying.
void ProgramReplacer::restoreIfMissing()
{
    if (!isMissing(m_program) || !existsAsFileOrLink(m_backup))
        return;
    if (::rename(m_backup.c_str(), m_program.c_str()) == 0) {
        // The sync makes the restored name survive a crash.
        syncFolder();
        m_log.info("restored the old program from " + m_backup);
    } else {
        m_log.error(systemError("cannot restore " + m_program + " from " + m_backup));
    }
}

// fsync on the directory makes the renames, links and unlinks made in it durable. A failure is
// logged but never stops the update.
void ProgramReplacer::syncFolder()
{
    const int fd = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0)
        m_log.error(systemError("syncing " + m_folder));
    if (fd >= 0)
        ::close(fd);
}
