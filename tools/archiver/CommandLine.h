#pragma once

#include <string>

// "7z x ARCHIVE -oDIR [-aoa]", the one command the client runs, plus --help
// and --version.
struct CommandLine
{
    enum class Action
    {
        Extract,
        Help,
        Version
    };

    Action action = Action::Extract;
    std::string archive;
    std::string outputFolder = ".";
    bool overwrite = false;

    // False with `error` set when the arguments are not understood.
    static bool parse(int argc, const char* const* argv, CommandLine* line, std::string* error);
};
