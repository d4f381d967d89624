#include "shell/main/ClientWindows.h"

#include "account/CredentialStore.h"
#include "app/QApi.h"
#include "shell/bridge/JavascriptCallback.h"
#include "shell/main/TarvoSDKKFWinApp.h"
#include "shell/signin/LoginPage.h"

#include <QDebug>

ClientWindows::ClientWindows(QObject* parent)
    : QObject(parent)
{}

ClientWindows::~ClientWindows()
{
    // The main window goes first: it may still refer to the login page it is to hide.
    m_mainWindow.reset();
    m_loginPage.reset();
}

bool ClientWindows::startsWithLoginPage(const QString& mustLogin, bool signedIn)
{
    return mustLogin == QLatin1String("1") && !signedIn;
}

void ClientWindows::start()
{
    const QMap<QString, QString> stored = CredentialStore::loadCredentials();
    const QString uid = stored.value(QStringLiteral("uid"));
    const QString token = stored.value(QStringLiteral("token"));
    const bool signedIn = !uid.isEmpty() && !token.isEmpty();

    if (startsWithLoginPage(QApi::instance()->mustLogin(), signedIn)) {
        openLoginPage();
        return;
    }
    TarvoSDKKFWinApp* window = createMainWindow();
    window->startMainPage(signedIn ? uid : QString(), signedIn ? token : QString());
    window->show();
}

void ClientWindows::openLoginPage()
{
    if (m_loginPage)
        return;
    // The window shows itself once its page has loaded.
    m_loginPage = std::make_unique<LoginPage>();
    connect(m_loginPage.get(), &LoginPage::applicationExitRequested, this, &ClientWindows::loginPageClosed);
    connect(LoginPage::sharedBridge(), &JavascriptCallback::localSignInCompleted, this,
            &ClientWindows::openSignedInWindow, Qt::UniqueConnection);
}

TarvoSDKKFWinApp* ClientWindows::createMainWindow()
{
    // One main window at a time: two would run two task pipelines over one task store.
    m_mainWindow.reset();
    m_mainWindow = std::make_unique<TarvoSDKKFWinApp>();
    connect(m_mainWindow.get(), &TarvoSDKKFWinApp::applicationExitRequested, this,
            &ClientWindows::applicationExitRequested);
    return m_mainWindow.get();
}

void ClientWindows::openSignedInWindow(const QString& uid, const QString& username, const QString& nickName,
                                       const QString& avatarUrl, const QString&, const QString& url,
                                       const QString& authToken)
{
    qDebug() << "local sign-in opens the main window";
    TarvoSDKKFWinApp* window = createMainWindow();
    window->setOwnerWindow(m_loginPage.get());
    // The main window keeps (and stores) its fifth argument as the user's token; the storefront's sign-in token is
    // the one that opens the storefront page at the next start, not the game token.
    window->setUserInfo(uid, username, nickName, avatarUrl, authToken);
    window->loadMainPage(url, authToken);
    window->setWindowOpacity(0);
    window->show();
    emit mainWindowOpened(window);
}

void ClientWindows::loginPageClosed(int code)
{
    // A main window that is still loading owns the task pipeline; it ends the client in order.
    if (m_mainWindow) {
        m_mainWindow->closeApplication(true);
        return;
    }
    emit applicationExitRequested(code);
}

void ClientWindows::activate()
{
    const bool signingIn = m_loginPage && m_loginPage->isVisible();
    if (m_mainWindow && !signingIn) {
        m_mainWindow->activateFromSecondInstance();
        return;
    }
    if (!m_loginPage)
        return;
    m_loginPage->showNormal();
    m_loginPage->raise();
    m_loginPage->activateWindow();
}
