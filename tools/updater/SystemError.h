#pragma once

#include <string>

// "what: <text of errno>", for messages about a failed system call.
std::string systemError(const std::string& what);
