#pragma once

#include <QObject>
#include <QString>

#include <memory>

class LoginPage;
class TarvoSDKKFWinApp;

// Opens the client's first window and keeps its top-level windows. The client starts on the storefront in the main
// window, or on the local login page when the deployment requires a sign-in ("mustLogin") and none is stored. Each
// sign-in on that page opens a main window for the user (a later one replaces the earlier), which hides the login
// page once the storefront page is ready. Every way out of the client comes back as applicationExitRequested.
class ClientWindows final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClientWindows)

public:
    explicit ClientWindows(QObject* parent = nullptr);
    ~ClientWindows() override;

    // Whether the client starts on the local login page.
    static bool startsWithLoginPage(const QString& mustLogin, bool signedIn);

    // Reads the stored sign-in and opens the first window.
    void start();

    TarvoSDKKFWinApp* mainWindow() const { return m_mainWindow.get(); }
    LoginPage* loginPage() const { return m_loginPage.get(); }

signals:
    // The client is done; the entry point ends the event loop with `code`.
    void applicationExitRequested(int code);
    // A sign-in on the login page opened this main window.
    void mainWindowOpened(TarvoSDKKFWinApp* window);

public slots:
    // A second start of the client asks for the window the user works with now.
    void activate();

private slots:
    void openSignedInWindow(const QString& uid, const QString& username, const QString& nickName,
                            const QString& avatarUrl, const QString& ptToken, const QString& url,
                            const QString& authToken);
    void loginPageClosed(int code);

private:
    void openLoginPage();
    TarvoSDKKFWinApp* createMainWindow();

    std::unique_ptr<TarvoSDKKFWinApp> m_mainWindow;
    std::unique_ptr<LoginPage> m_loginPage;
};
