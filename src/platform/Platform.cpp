/*
 * Returns the Platform that a test installed when one is set. Otherwise it returns a LinuxPlatform
 * that is built on first use and lives until the process exits.
 */
#include "platform/Platform.h"

#include "platform/linux/LinuxPlatform.h"

namespace {
Platform* g_override = nullptr;
}

Platform::~Platform() = default;

bool Platform::showItemInFileManager(const QString&)
{
    return false;
}

Platform* Platform::instance()
{
    if (g_override)
        return g_override;
    static LinuxPlatform platform;
    return &platform;
}

void Platform::setInstance(Platform* platform)
{
    g_override = platform;
}
