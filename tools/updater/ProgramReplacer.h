#pragma once

#include <string>
#include <sys/types.h>

class UpdateLog;

// Replaces a program file in its folder so that the folder never lacks a working program.
//
// The new content goes to a temporary file in the same folder (".NAME.update-XXXXXX"), is synced and given the old
// program's permission bits, and is renamed over the program: rename() is atomic, and a running program keeps its
// old file. The old program stays reachable as "NAME.old" (a hard link, a copy where links are not possible) until
// the new one is in place; on any failure the temporary goes and a missing program comes back from that backup.
// A program that is a symbolic link is replaced as a link: the new file takes the link's place and the link's
// target, which may lie outside the folder (a shared installation), is never written.
class ProgramReplacer
{
public:
    ProgramReplacer(std::string folder, std::string name, UpdateLog& log);

    // What an interrupted earlier run left: a program missing while its backup exists comes back, a backup beside a
    // program and temporaries are removed. Only while no other updater works in the folder.
    void recoverLeftovers();
    bool replaceWith(int sourceFd, std::string* error);

    const std::string& programPath() const { return m_program; }

private:
    bool permissionsForNew(mode_t* mode, bool* hasOld, std::string* error);
    bool writeTemporary(int sourceFd, mode_t mode, std::string* temporary, std::string* error);
    bool keepBackup(std::string* error);
    void restoreIfMissing();
    void syncFolder();

    std::string m_folder;
    std::string m_name;
    std::string m_program;
    std::string m_backup;
    UpdateLog& m_log;
};
