#pragma once

class QString;
class QUrl;

// Hands URLs and folders to the desktop (default browser, file manager). Pages ask for this through the bridge;
// tests install a recorder so that nothing is launched.
class DesktopServices
{
public:
    virtual ~DesktopServices();

    // The desktop's own handlers, unless a test installed another implementation.
    static DesktopServices* instance();
    // Tests only: replace the implementation (nullptr restores the desktop's). Not owned.
    static void setInstance(DesktopServices* services);

    virtual bool openUrl(const QUrl& url) = 0;
    // Shows an existing local file or folder selected in the file manager; where no file manager answers, opens
    // the folder that holds a file, or the folder itself.
    virtual bool showInFileManager(const QString& path) = 0;

protected:
    DesktopServices() = default;
};
