#pragma once

#include <QString>
#include <QtGlobal>

// The fixed header the patcher's patches start with, as far as the client needs it: the size of the archive
// the patch rebuilds, which is what the patch's progress is measured against.
class PatchHeader final
{
public:
    PatchHeader() = delete;

    // The size of NEW the patch at `path` names; -1 when the file does not start with a patch header.
    static qint64 newSize(const QString& path);
};
