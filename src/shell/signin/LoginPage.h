#pragma once

#include "shell/frameless/CFramelessWindow.h"

#include <QPointer>
#include <QUrl>

class CWebPage;
class JavascriptCallback;
class LocalPage;
class QWebChannel;

// The client's own sign-in window: the bundled login page (password, phone code or QR code against the
// storefront's API) in a fixed-size frameless window. Every login page talks through the one process-wide bridge
// of sharedBridge(), which records this window as its owner; that bridge reports a completed sign-in
// (localSignInCompleted), and the main window it leads to hides this one once the storefront page is ready.
//
// The window shows itself, centred, each time its page has loaded.
class LoginPage final : public CFramelessWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginPage)

public:
    static constexpr int kWidth = 1200;
    static constexpr int kHeight = 650;

    explicit LoginPage(QWidget* parent = nullptr);
    ~LoginPage() override;

    static QString pageUrl();
    // The bridge every login page uses: made on first use, owned by the application object, so it lives as long
    // as the client.
    static JavascriptCallback* sharedBridge();

    // Clears the page's inputs (and, on the QR tab, starts over with a new code).
    void resetPage();

    CWebPage* webView() const { return m_webEngineView; }

signals:
    // The user closed the sign-in window: the client ends with `code`.
    void applicationExitRequested(int code);
    // The page has loaded and was set up (channel, scripts), and the window is shown.
    void pageReady();

private slots:
    void Webview_webEngineView_loadFinished(bool s);
    void JS_moveMainWindow();
    void JS_mainPageEvent(const QString& action, const QString& text);
    void loginPage_mainPageLoadSuccess(const QString& text);
    void Contols_closeButton_clicked();
    void Contols_smallButton_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CWebPage* m_webEngineView = nullptr;
    LocalPage* m_page = nullptr;
    QPointer<QWebChannel> m_channel;
    QUrl m_setUpUrl; // the document the channel and scripts were set up for
};
