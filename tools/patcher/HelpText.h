#pragma once

#include <string>

// The parts of --help both programs share: limits, memory and exit codes.
namespace HelpText {

std::string limitsAndMemory();
std::string exitCodes();

} // namespace HelpText
