#pragma once

#include <QString>
#include <QtGlobal>

// The windows a client process shows on the test's X display, read with xdotool.
class DesktopWindows final
{
public:
    DesktopWindows() = delete;

    // Waits until a visible window of process `pid` has exactly this title. Only the process's own windows count,
    // whatever else runs on the display; titles are compared as a window manager reads them (_NET_WM_NAME, UTF-8),
    // since WM_NAME is in the client's locale encoding, which may not be UTF-8.
    static bool waitForTitle(qint64 pid, const QString& title, int timeoutMs = 30000);
};
