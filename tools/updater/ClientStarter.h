#pragma once

#include <string>

// Starts the client detached from the updater: its own session (setsid) in a grandchild that init adopts, the
// application directory as working directory, the updater's environment plus GAMECENTER_UPDATE_HANDED_OVER=1. The
// client skips the hand-over to the updater once when it sees that variable, so an update file that could not be
// removed cannot send the two programs back and forth. start() returns once the program runs (or failed to start).
class ClientStarter
{
public:
    static constexpr const char* kHandedOverVariable = "GAMECENTER_UPDATE_HANDED_OVER";

    ClientStarter(std::string program, std::string workingDirectory);

    bool start(std::string* error) const;

private:
    std::string m_program;
    std::string m_workingDirectory;
};
