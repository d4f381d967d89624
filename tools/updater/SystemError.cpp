/*
 * Appends strerror(errno), so it must be called before anything else changes errno.
 */
#include "SystemError.h"

#include <cerrno>
#include <cstring>

std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}
