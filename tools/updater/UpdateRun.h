#pragma once

#include "ExitCode.h"

#include <string>

class UpdateLog;

// One run of the updater over an application directory, in this order: wait for the client to end, replace its
// program with the downloaded one, remove the download whatever happened, and start the client again. Returns the
// exit code.
class UpdateRun
{
public:
    static constexpr const char* kProgramName = "gamecenter";
    static constexpr const char* kUpdatePath = "Data/update/launcher";

    UpdateRun(std::string appDir, UpdateLog& log);

    ExitCode run();

private:
    void waitForClient(const std::string& program);
    ExitCode install();
    bool startClient(const std::string& program);

    std::string m_appDir;
    UpdateLog& m_log;
};
