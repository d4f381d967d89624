/*
 * Supplies the desktop's own URL and file-manager handlers as a static default; instance returns
 * the implementation installed through setInstance whenever one is set.
 */
#include "shell/bridge/DesktopServices.h"

#include "platform/Platform.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

class SystemDesktopServices final : public DesktopServices
{
public:
    bool openUrl(const QUrl& url) override { return QDesktopServices::openUrl(url); }

    bool showInFileManager(const QString& path) override
    {
        if (Platform::instance()->showItemInFileManager(path))
            return true;
        // When no file manager answers, a folder opens itself and a file opens the folder that
        // contains it.
        const QFileInfo info(path);
        return openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
    }
};

DesktopServices* g_override = nullptr;

} // namespace

DesktopServices::~DesktopServices() = default;

DesktopServices* DesktopServices::instance()
{
    static SystemDesktopServices system;
    return g_override ? g_override : &system;
}

void DesktopServices::setInstance(DesktopServices* services)
{
    g_override = services;
}
