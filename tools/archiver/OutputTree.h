#pragma once

#include "EntryPath.h"
#include "EntryPlan.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The output folder, reached only through file descriptors: every folder on
// the way to an entry is opened with O_NOFOLLOW, so no symbolic link is ever
// followed and nothing can be written outside the folder whatever the
// archive holds. Files, links and hard links are made under a temporary name
// in their folder and renamed onto the final name.
class OutputTree
{
public:
    // Writes an entry's data into `fd`; false with `error` set on failure.
    using Filler = std::function<bool(int fd, std::string* error)>;

    explicit OutputTree(bool overwrite);
    ~OutputTree();
    OutputTree(const OutputTree&) = delete;
    OutputTree& operator=(const OutputTree&) = delete;

    // Creates the output folder (and its parents) when missing and opens it.
    bool open(const std::string& path, std::string* error);

    bool makeFolder(const EntryPlan& plan, std::string* error);
    bool makeFile(const EntryPlan& plan, const Filler& fill, std::string* error);
    bool makeSymlink(const EntryPlan& plan, std::string* error);
    bool makeHardlink(const EntryPlan& plan, std::string* error);
    // Gives folders their modes and times last, once nothing more is written into them.
    bool finish(std::string* error);

    // The temporary name used for `name`; fixed, so a later run replaces a leftover.
    static std::string temporaryName(const std::string& name);

private:
    struct FolderFix
    {
        EntryPath::Parts parts;
        unsigned mode;
        bool hasMtime;
        timespec mtime;
        bool hasAtime;
        timespec atime;
    };

    // The folder holding parts[0..count), opened without following links.
    // `create` makes missing folders and, with overwrite, replaces a file or a
    // link that was there before this run; a link made by this run is refused.
    int folder(const EntryPath::Parts& parts, std::size_t count, bool create, std::string* error);
    // Creates the temporary file for `name` in `folderFd`, replacing a leftover of an earlier run.
    // Its permission bits are `mode` less the umask, as open() applies it.
    int createTemporary(int folderFd, const std::string& temp, unsigned mode, std::string* error);
    // Renames the finished temporary file onto its final name (or removes it on failure).
    bool commit(int folderFd, const std::string& temp, const std::string& name, std::string* error);
    void closeFolders();

    bool m_overwrite;
    mode_t m_umask;
    int m_rootFd = -1;
    // Folders opened lately, by path: entries of one folder are often not
    // next to each other in an archive. Bounded, so memory stays flat.
    std::unordered_map<std::string, int> m_folders;
    std::unordered_set<std::string> m_linksMade;
    std::vector<FolderFix> m_folderFixes;
};
