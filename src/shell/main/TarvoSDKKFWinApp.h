#pragma once

#include "shell/frameless/CFramelessWindow.h"

#include <QMap>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class AboutMe;
class CWebEnginePage;
class CWebPage;
class DialogPage;
class JavascriptCallback;
class LauncherDownload;
class LoginDialog;
class LoginWait;
class MainPageDispatcher;
class MainTray;
class ManageThread;
class MessageSound;
class PlayGame;
class QTimer;
class QWebChannel;

// The main window: the storefront page fills it, behind a loading window until
// the page reports ready. Page actions go to the dispatcher; task reports come
// back as page calls.
class TarvoSDKKFWinApp : public CFramelessWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TarvoSDKKFWinApp)

public:
    static constexpr int kWidth = 1280;
    static constexpr int kHeight = 730;
    static constexpr int kDefaultLoadTimeoutMs = 40000;
    static constexpr int kHousekeepingMs = 400;

    explicit TarvoSDKKFWinApp(QWidget* parent = nullptr);
    ~TarvoSDKKFWinApp() override;

    // The storefront address for a start with (or without) a stored sign-in.
    static QString mainPageUrl(const QString& authToken);

    void startMainPage(const QString& uid, const QString& authToken);
    void loadMainPage(const QString& url, const QString& authToken);

    // The local sign-in window to hide once this window's page is ready.
    void setOwnerWindow(QWidget* window) { m_ownerWindow = window; }

    QString authToken() const { return m_authToken; }
    QString uid() const { return m_uid; }
    QString username() const { return m_username; }
    bool isFirstLoad() const { return m_firstLoad; }
    int loadErrorCount() const { return m_loadErrorCount; }
    CWebPage* webView() const { return m_mainWebView; }
    LoginDialog* loginDialog() const { return m_loginDialog; }
    LoginWait* loadingWindow() const;
    MainPageDispatcher* dispatcher() const { return m_dispatcher; }
    JavascriptCallback* bridge() const { return m_bridge; }
    QSystemTrayIcon* trayIcon() const;
    MainTray* tray() const { return m_tray; }
    ManageThread* manageThread() const { return m_manageThread; }
    DialogPage* systemConfWindow() const;
    DialogPage* messageBoxWindow() const;
    DialogPage* downloadBoxWindow() const;
    AboutMe* aboutWindow() const;
    // The open browser-game window of a product; null when there is none.
    PlayGame* gameWindow(const QString& productId) const;
    bool hasUnreadMessage() const { return m_unreadMessage; }
    int tick() const { return m_tick; }

    // Runs a script in the storefront page.
    void runMainPageScript(const QString& script);
    // Fetches a new client program for the updater to install at the next start.
    void updateMainexe(const QString& url, const QString& md5);
    LauncherDownload* launcherDownload() const { return m_launcherDownload; }

signals:
    void mainPageLoaded();
    void waitPageUpdateProgress(int rate);
    void updateSystemConfPage();
    void wantManageThreadQuit();
    // The client has shut down in order; the entry point ends the event loop with `code`.
    void applicationExitRequested(int code);
    void moveMainWindow();
    void manageThreadPauseTask(const QString& productId);

public slots:
    void setUserInfo(const QString& uid, const QString& username, const QString& nickName, const QString& avatarUrl,
                     const QString& ptToken);
    void changeAccountSlot(bool s, bool s2);
    void changeAccountSlot(bool s);
    void activateFromSecondInstance();

    // Task reports for the page.
    void changeDownload_status(const QString& action, const QString& productId, int downStatus, const QString& tips,
                               const QString& rate, const QString& runRate, bool showDisable, const QString& sizeRate);
    void changeDownload_error(const QString& productId, const QString& error);
    void updateLocalProductStatus(const QString& text, bool updateMyGames);
    void resetGameDownload(const QString& productId);
    void changeUSBStatus(int status);
    void setUSBdevices(const QString& devices);
    void choseDefaultDevice(const QString& deviceType);
    void runMainPageFunc(const QString& script);
    void clearAutoUpdateKey();
    void Contols_miniButton_clicked();
    void spaceWarn(const QString& productId);
    void spaceWarnOnlyTips(const QString& productId);
    void clearCache(const QString& productId);
    void runSystemPageFun(const QString& script);
    void closeApplication(bool forceQuit);
    void menutCloseApplication(bool checked);
    void manageThreadHasFinished();
    void checkTaskIcon();
    void closeSoundButtonSlot(bool checked);
    void systemConfHasUpate();
    void playMessageSound();
    void clearUnreadMessage();
    void openAbountMe();
    void closePlayGamePage(const QString& productId);

private slots:
    void Webview_mainWebView_loadFinished(bool ok);
    void Webview_mainWebView_loadProgress(int progress);
    void JS_mainPageLoadSuccess(const QString& text);
    void JS_mainPageEvent(const QString& s, const QString& params);
    void JS_moveMainWindow();
    void loadMainPageTimeout();
    void iconIsActived(QSystemTrayIcon::ActivationReason reason);
    void chooseInstallPath(const QString& params);
    void openDialogPage(const QString& type, const QString& title, const QString& fun, int modal, int width,
                        int height);
    void openSystemConf(const QString& productId, const QString& startcmd);
    void openH5Game(const QString& productId, const QString& productName, const QString& gameUrl, const QString& logo,
                    const QString& platform);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class DispatcherState;

    void setUpWidgets();
    void setUpDispatcher();
    void setUpManageThread();
    void createTrayIcon();
    void createDialogPages();
    // Hands what a dialog page asks of the task pipeline the same way as the storefront page's requests, and
    // keeps the page current with the pipeline's reports.
    void connectDialogPage(DialogPage* page);
    void updateDialogTokens();
    void disposeWindows();
    void warnAboutSpace(const QString& productId, bool pause);
    void showLoadError();
    void bringToFront();

    CWebPage* m_mainWebView = nullptr;
    CWebEnginePage* m_page = nullptr;
    JavascriptCallback* m_bridge = nullptr;
    QWebChannel* m_channel = nullptr;
    MainPageDispatcher* m_dispatcher = nullptr;
    ManageThread* m_manageThread = nullptr;
    std::unique_ptr<DispatcherState> m_dispatcherState;
    QMap<QString, QPointer<PlayGame>> m_gameWindows;
    LoginDialog* m_loginDialog = nullptr;
    QPointer<LoginWait> m_loginWait;
    QPointer<QTimer> m_loadTimer;
    MainTray* m_tray = nullptr;
    MessageSound* m_messageSound = nullptr;
    QPointer<QTimer> m_housekeeping;
    QPointer<DialogPage> m_systemConf;
    QPointer<DialogPage> m_messageBox;
    QPointer<DialogPage> m_downloadBox;
    QPointer<AboutMe> m_aboutMe;
    QPointer<QWidget> m_ownerWindow;
    LauncherDownload* m_launcherDownload = nullptr;

    QString m_authToken;
    QString m_uid;
    QString m_username;
    QString m_nickName;
    QString m_avatarUrl;
    QString m_ptToken;
    bool m_firstLoad = true;
    int m_loadErrorCount = 0;
    bool m_shutdownStarted = false;
    bool m_threadFinished = false;
    bool m_exitRequested = false;
    bool m_unreadMessage = false;
    int m_tick = 0;
    bool m_sizeChanged = false;
};
