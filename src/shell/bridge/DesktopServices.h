#pragma once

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

protected:
    DesktopServices() = default;
};
