/*
 * Parses the arguments left to right. --help and --version return at once, switches set fields,
 * the first plain argument must be "x", the second becomes the archive, and any further one is an
 * error. The parse succeeds only if both the command and the archive were seen. For example, "x
 * a.7z -oout -aoa" gives Extract, archive "a.7z", folder "out", overwrite true.
 */
#include "CommandLine.h"

#include <cstring>

bool CommandLine::parse(int argc, const char* const* argv, CommandLine* line, std::string* error)
{
    *line = CommandLine();
    bool sawCommand = false;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Returns on the spot, so "x --help" needs no archive, while only the arguments before it
        // were checked.
        if (argument == "--help" || argument == "-h") {
            line->action = Action::Help;
            return true;
        }
        if (argument == "--version") {
            line->action = Action::Version;
            return true;
        }
        // The folder must be glued to -o; a bare "-o" leaves it empty and is rejected.
        if (argument.compare(0, 2, "-o") == 0) {
            line->outputFolder = argument.substr(2);
            if (line->outputFolder.empty()) {
                *error = "-o needs a folder right after it (-oDIR)";
                return false;
            }
        } else if (argument == "-aoa") {
            line->overwrite = true;
        } else if (argument == "-y") {
            // Accepted for habit's sake: nothing here ever asks.
        } else if (!argument.empty() && argument[0] == '-') {
            *error = "unknown switch " + argument;
            return false;
        } else if (!sawCommand) {
            if (argument != "x") {
                *error = "unknown command " + argument + " (only x is supported)";
                return false;
            }
            sawCommand = true;
        } else if (line->archive.empty()) {
            line->archive = argument;
        } else {
            *error = "more than one archive given";
            return false;
        }
    }
    // -o is optional, so without it the output folder stays ".".
    if (!sawCommand || line->archive.empty()) {
        *error = "expected: x ARCHIVE -oDIR [-aoa]";
        return false;
    }
    return true;
}
