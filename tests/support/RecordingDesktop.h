#pragma once

#include "shell/bridge/DesktopServices.h"

#include <QList>
#include <QUrl>

// Stands in for the desktop while installed (DesktopServices::setInstance): records what the client asked to open
// and launches nothing.
class RecordingDesktop final : public DesktopServices
{
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};
