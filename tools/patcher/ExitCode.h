#pragma once

// Exit codes of hdiffz and hpatchz, listed in their --help.
enum ExitCode : int
{
    kExitOk = 0,
    kExitUsage = 1,       // bad command line
    kExitUnreadable = 2,  // an input cannot be opened or read
    kExitWrongOld = 3,    // OLD is not the file the patch was made from
    kExitDamaged = 4,     // the patch is damaged, truncated or not a patch; NEW failed verification
    kExitTooLarge = 5,    // an input is larger than the format supports
    kExitCannotWrite = 6, // the output cannot be written (disk full, no permission)
    kExitInterrupted = 7, // stopped by a signal; nothing was left under the output name
};
