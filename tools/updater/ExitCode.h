#pragma once

// Exit codes of the updater, listed in its --help.
enum ExitCode : int
{
    kExitOk = 0,               // the new program replaced the old one and was started
    kExitUsage = 1,            // bad command line, or no application directory to work in
    kExitNoUpdate = 2,         // there was no update file: nothing was replaced
    kExitNotInstalled = 3,     // the update file was unusable or could not be installed; the old program stays
    kExitOtherUpdater = 4,     // another updater works on this application directory and starts the client itself
    kExitClientNotStarted = 5, // the program was replaced but could not be started
};
