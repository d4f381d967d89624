#pragma once

// Writes a crash log with a stack trace when the process receives a fatal
// signal, then lets the signal's default action end the process.
namespace CrashHandler {
void install();
}
