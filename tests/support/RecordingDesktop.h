#pragma once

#include "shell/bridge/DesktopServices.h"

#include <QList>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop while installed (DesktopServices::setInstance): records what the client asked to open
// or show and launches nothing.
class RecordingDesktop final : public DesktopServices
{
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    bool showInFileManager(const QString& path) override
    {
        shown.append(path);
        return true;
    }
    QList<QUrl> opened;
    QStringList shown;
};
