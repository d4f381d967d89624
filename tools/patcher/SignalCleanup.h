#pragma once

// Removes the output being written when the program is stopped by a signal
// (SIGINT, SIGTERM, SIGHUP, SIGPIPE) or when a mapped input shrinks under it
// (SIGBUS), then exits with kExitInterrupted or kExitUnreadable. SIGKILL cannot
// be caught: for that case the temporary file carries a lock that the next run
// checks before it removes the file (see TempOutput).
namespace SignalCleanup {

void install(const char* programName);
// The file to remove if a signal arrives; replaces any earlier one. False
// when the path is too long to keep.
bool arm(const char* path);
void disarm();
// Holds the catchable stop signals back until the process ends: used once the
// output is complete, so a late signal cannot split the rename from the report.
void holdStopSignals();

} // namespace SignalCleanup
