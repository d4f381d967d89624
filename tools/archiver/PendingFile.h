#pragma once

#include <string>

// The temporary file being written, known to the signal handlers: SIGINT,
// SIGTERM, SIGHUP and SIGPIPE remove it and end the program with exit code
// 255, so no half-written file stays behind. (SIGKILL cannot be caught; the
// temporary name is fixed per final name, so the next run over the same
// archive replaces the leftover.)
namespace PendingFile {

void installHandlers();
// False when the name is too long to keep (the caller then refuses the entry).
bool set(int folderFd, const std::string& name);
void clear();

} // namespace PendingFile
