#pragma once

#include "shell/bridge/CWebEnginePage.h"

// The page of a window that shows one of the client's bundled pages ("qrc:"). The page stays in the bundle: a
// link or script that would take it, or a new window, to a web address opens that address in the desktop's
// browser instead; any other way out is refused. Only the client itself loads other addresses into it.
class LocalPage final : public CWebEnginePage
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LocalPage)

public:
    explicit LocalPage(QObject* parent = nullptr);

    // Whether a navigation of the main frame to `url` stays inside the page; the rest is handed on or refused.
    static bool staysInside(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};
