/*
 * The client's main window. It hosts the storefront page in a web view, feeds that page's bridge
 * events to MainPageDispatcher and carries out the dispatcher's window requests. Task work goes to
 * ManageThread, and the thread's progress comes back to the page as scripts. startMainPage() loads
 * the page behind a loading window with a one-shot guard timer. JS_mainPageLoadSuccess() reveals
 * the window on the first success, while loadMainPageTimeout() clears the cache and retries once
 * before reporting an error. Sign-in tokens are kept here and pushed into the dispatcher, the task
 * thread and the dialog pages whenever they change. Closing either hides the window or shuts down,
 * waiting for the task thread to end before asking the application to exit.
 */
#include "shell/main/TarvoSDKKFWinApp.h"

#include "account/CredentialStore.h"
#include "app/CTool.h"
#include "app/QApi.h"
#include "shell/bridge/CWebEnginePage.h"
#include "shell/bridge/CWebPage.h"
#include "shell/bridge/JavascriptCallback.h"
#include "shell/bridge/PageCall.h"
#include "shell/bridge/PageScripts.h"
#include "shell/bridge/PageTrust.h"
#include "shell/dialogs/AboutMe.h"
#include "shell/dialogs/DialogPage.h"
#include "shell/dialogs/SettingsWindow.h"
#include "shell/frameless/FormSizeManage.h"
#include "shell/frameless/FramelessHitTest.h"
#include "shell/game/PlayGame.h"
#include "shell/main/LoginWait.h"
#include "shell/main/MainPageDispatcher.h"
#include "shell/main/MainTray.h"
#include "shell/main/MessageSound.h"
#include "shell/signin/LoginDialog.h"
#include "tasks/GameRemoval.h"
#include "tasks/ManageThread.h"
#include "update/LauncherDownload.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>

// Outside any namespace, as the resource system requires.
static void initWindowImages()
{
    // Registers the compiled gcimages resources. The constructor calls this before it builds any
    // widget.
    Q_INIT_RESOURCE(gcimages);
}

namespace {

// Tests shorten the first-load guard through the environment; users never set it.
int loadTimeoutMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("GAMECENTER_TEST_LOAD_TIMEOUT_MS", &ok);
    // qEnvironmentVariableIntValue reports ok false when the variable is unset or not a number.
    // Example: unset, "abc", "0" and "-5" all give kDefaultLoadTimeoutMs, while "1500" gives 1500
    // ms.
    return ok && value > 0 ? value : TarvoSDKKFWinApp::kDefaultLoadTimeoutMs;
}

QString translatedOr(const char* key, const QString& fallback)
{
    const QString text = QCoreApplication::translate("TarvoSDKKFWinApp", key);
    // The key coming back unchanged is the sign that no translation exists. Example: "diskUsed"
    // with no translation loaded yields the fallback text.
    return text == QLatin1String(key) ? fallback : text;
}

} // namespace

// What the dispatcher may ask about the window.
class TarvoSDKKFWinApp::DispatcherState final : public MainPageDispatcher::WindowState
{
public:
    // Created by setUpDispatcher() and held by the window it points back to. It only reads the
    // window through const members.
    explicit DispatcherState(const TarvoSDKKFWinApp* window)
        : m_window(window)
    {}
    bool isForeground() const override
    {
        // All three must hold: a visible but minimised window, or one behind another application,
        // does not count as foreground.
        return m_window->isVisible() && !m_window->isMinimized() && m_window->isActiveWindow();
    }
    bool isVisible() const override { return m_window->isVisible(); }
    // True only between the first successful page load (createTrayIcon) and disposeWindows(),
    // which resets m_tray to null.
    bool hasTrayIcon() const override { return m_window->m_tray != nullptr; }
    // A game window the user closed deletes itself (WA_DeleteOnClose), which nulls its QPointer in
    // m_gameWindows. A closed game therefore counts as absent even while its entry remains.
    bool hasGameWindow(const QString& productId) const override { return m_window->gameWindow(productId) != nullptr; }

private:
    const TarvoSDKKFWinApp* m_window;
};

// Construction order matters: the widgets must exist before the page is set on m_mainWebView. The
// dispatcher must exist before setUpManageThread() wires its signals to the task thread.
TarvoSDKKFWinApp::TarvoSDKKFWinApp(QWidget* parent)
    : CFramelessWindow(parent)
{
    initWindowImages();
    setUpWidgets();

    // Together with the 6-pixel radii in the style sheets, this lets the rounded corners show
    // through.
    setAttribute(Qt::WA_TranslucentBackground);
    m_loginDialog = new LoginDialog();
    setWindowTitle(QApi::instance()->appName());

    m_page = new CWebEnginePage(m_mainWebView);
    m_mainWebView->setPage(m_page);
    connect(m_mainWebView, &CWebPage::loadFinished, this, &TarvoSDKKFWinApp::Webview_mainWebView_loadFinished);
    connect(m_mainWebView, &CWebPage::loadProgress, this, &TarvoSDKKFWinApp::Webview_mainWebView_loadProgress);
    m_page->applyBridgePageSettings();

    m_bridge = new JavascriptCallback(this);
    connect(m_bridge, &JavascriptCallback::moveMainWindow, this, &TarvoSDKKFWinApp::JS_moveMainWindow);
    connect(m_bridge, &JavascriptCallback::mainPageLoadSuccess, this, &TarvoSDKKFWinApp::JS_mainPageLoadSuccess);
    connect(m_bridge, &JavascriptCallback::mainPageEvent, this, &TarvoSDKKFWinApp::JS_mainPageEvent);
    // The trust given here is what pageIsTrusted() later checks. Every script run and every
    // post-load setup is gated on it.
    m_bridge->attachPage(m_page, PageTrust::storefront());
    m_channel = new QWebChannel(m_page);
    // Objects on a QWebChannel are looked up by name, so the page's side reaches the bridge as
    // "bridge". The channel is a child of the page and is destroyed with it.
    m_channel->registerObject(QStringLiteral("bridge"), m_bridge);
    m_page->setWebChannel(m_channel);

    connect(m_loginDialog, &LoginDialog::setUserInfo, this, &TarvoSDKKFWinApp::setUserInfo);
    // Must come before setUpManageThread(), which connects the dispatcher's task signals to the
    // thread.
    setUpDispatcher();
    m_messageSound = new MessageSound(this);

    m_housekeeping = new QTimer(this);
    connect(m_housekeeping.data(), &QTimer::timeout, this, &TarvoSDKKFWinApp::checkTaskIcon);
    // Drives checkTaskIcon(), which saves a changed window size and advances the tray blink on
    // each period.
    m_housekeeping->start(kHousekeepingMs);

    // The thread starts here, before any page is loaded, and its end is what completes a shutdown.
    setUpManageThread();

    connect(QApi::instance(), &QApi::systemConfHasUpate, this, &TarvoSDKKFWinApp::systemConfHasUpate);
    QApi::instance()->killHelperProcesses();
}

TarvoSDKKFWinApp::~TarvoSDKKFWinApp()
{
    // Stopped before the window goes, so that its end reaches no half-destroyed window.
    disconnect(m_manageThread, nullptr, this, nullptr);
    delete m_manageThread;
    // The login dialog was created without a parent, so it is deleted by hand.
    delete m_loginDialog;
    // Game windows have no parent (they must not follow this window when it is minimised).
    for (const QPointer<PlayGame>& game : qAsConst(m_gameWindows))
        delete game.data();
    // The loading window has no parent either. The QPointer is null if it was never created.
    if (m_loginWait)
        delete m_loginWait.data();
}

void TarvoSDKKFWinApp::setUpWidgets()
{
    setObjectName(QStringLiteral("TarvoSDKKFWinAppClass"));
    setMinimumSize(kWidth, kHeight);
    // Minimum and maximum are both kWidth × kHeight, so the window cannot be resized by dragging.
    setMaximumSize(kWidth, kHeight);
    setFont(QFont(QStringLiteral("Microsoft YaHei")));
    setWindowIcon(QIcon(QStringLiteral("icon.ico")));
    setStyleSheet(QStringLiteral("QMainWindow#TarvoSDKKFWinAppClass{\n\tborder-radius:6px\n}"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    central->setStyleSheet(QStringLiteral("QWidget#centralWidget{\n\tborder-radius:6px;\n}"));
    auto* layout = new QVBoxLayout(central);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    m_mainWebView = new CWebPage(central);
    m_mainWebView->setObjectName(QStringLiteral("mainWebView"));
    m_mainWebView->setStyleSheet(QStringLiteral("QWebEngineView#mainWebView{\n\tborder:0;\n\tborder-radius:6px;\n}"));
    // A blank page until startMainPage() sets the storefront address.
    m_mainWebView->setUrl(QUrl(QStringLiteral("about:blank")));
    layout->addWidget(m_mainWebView);
    setCentralWidget(central);
}

void TarvoSDKKFWinApp::setUpDispatcher()
{
    // Made before the dispatcher so that setWindowState() receives a valid pointer. The dispatcher
    // is a child of this window, and the state object lives in the window, so neither outlives the
    // other's use.
    m_dispatcherState = std::make_unique<DispatcherState>(this);
    m_dispatcher = new MainPageDispatcher(this);
    m_dispatcher->setWindowState(m_dispatcherState.get());
    connect(m_dispatcher, &MainPageDispatcher::minimizeRequested, this, &QWidget::showMinimized);
    connect(m_dispatcher, &MainPageDispatcher::hideRequested, this, &QWidget::hide);
    connect(m_dispatcher, &MainPageDispatcher::closeRequested, this, &TarvoSDKKFWinApp::closeApplication);
    connect(m_dispatcher, &MainPageDispatcher::toggleMaximizeRequested, this,
            [this] { isMaximized() ? showNormal() : showMaximized(); });
    connect(m_dispatcher, &MainPageDispatcher::signOutRequested, this,
            [this](bool showLogin) { changeAccountSlot(true, showLogin); });
    connect(m_dispatcher, &MainPageDispatcher::updateMainexeRequested, this, &TarvoSDKKFWinApp::updateMainexe);
    connect(m_dispatcher, &MainPageDispatcher::flashRequested, this, [this] { QApplication::alert(this); });
    connect(m_dispatcher, &MainPageDispatcher::toggleLoginDialogRequested, this, [this] {
        if (m_loginDialog->isVisible()) {
            m_loginDialog->hide();
        } else {
            // Re-centred each time it is shown, then hidden again on the next request.
            m_loginDialog->move(FramelessHitTest::centeredPosition(m_loginDialog->size()));
            m_loginDialog->show();
        }
    });
    connect(m_dispatcher, &MainPageDispatcher::trayMessageRequested, this,
            [this](const QString& title, const QString& content) {
                // The tray exists only after the first successful load, so balloons asked for
                // earlier are dropped.
                if (m_tray)
                    m_tray->showMessage(title, content);
            });
    // Read by checkTaskIcon() to blink the tray while the window is hidden, and by iconIsActived()
    // to switch to the friend page. A tray click clears it.
    connect(m_dispatcher, &MainPageDispatcher::unreadMessage, this, [this] { m_unreadMessage = true; });
    connect(m_dispatcher, &MainPageDispatcher::messageArrived, this, &TarvoSDKKFWinApp::playMessageSound);
    connect(m_dispatcher, &MainPageDispatcher::trayIconReset, this, [this] {
        if (m_tray)
            m_tray->showIcon();
    });
    connect(m_dispatcher, &MainPageDispatcher::openH5GameRequested, this, &TarvoSDKKFWinApp::openH5Game);
    connect(m_dispatcher, &MainPageDispatcher::openDialogPageRequested, this, &TarvoSDKKFWinApp::openDialogPage);
    connect(m_dispatcher, &MainPageDispatcher::openSystemConfRequested, this, &TarvoSDKKFWinApp::openSystemConf);
    connect(m_dispatcher, &MainPageDispatcher::openAboutRequested, this, &TarvoSDKKFWinApp::openAbountMe);
    connect(m_dispatcher, &MainPageDispatcher::selectInstallPathRequested, this, &TarvoSDKKFWinApp::chooseInstallPath);
    connect(m_dispatcher, &MainPageDispatcher::runMainPageScript, this, &TarvoSDKKFWinApp::runMainPageScript);
    connect(m_dispatcher, &MainPageDispatcher::updateSystemConfPage, this, &TarvoSDKKFWinApp::updateSystemConfPage);
    connect(m_dispatcher, &MainPageDispatcher::manageThreadPauseTask, this, &TarvoSDKKFWinApp::manageThreadPauseTask);
}

void TarvoSDKKFWinApp::setUpManageThread()
{
    // Parented to this window but deleted explicitly in the destructor after its signals to the
    // window are cut.
    m_manageThread = new ManageThread(this);
    connect(m_dispatcher, &MainPageDispatcher::manageThreadCrateTask, m_manageThread, &ManageThread::createTask);
    connect(m_dispatcher, &MainPageDispatcher::deleteDownLoadTask, m_manageThread, &ManageThread::deleteDownLoadTask);
    connect(m_dispatcher, &MainPageDispatcher::checkLocalGameResource, m_manageThread,
            &ManageThread::checkLocalGameResource);
    connect(m_dispatcher, &MainPageDispatcher::manageThreadRecheckInstall, m_manageThread,
            &ManageThread::recheckInstall);
    connect(m_dispatcher, &MainPageDispatcher::manageThreadCrateHasInstallTask, m_manageThread,
            &ManageThread::createHasInstallTask);
    connect(m_dispatcher, &MainPageDispatcher::addGameToMy, m_manageThread, &ManageThread::addGameToMy);
    connect(m_dispatcher, &MainPageDispatcher::manageThreadStartApp, m_manageThread,
            &ManageThread::manageThreadStartApp);
    connect(m_dispatcher, &MainPageDispatcher::manageThreadUpdateGame, m_manageThread, &ManageThread::updateGame);
    connect(m_dispatcher, &MainPageDispatcher::checkLocalProductIds, m_manageThread,
            &ManageThread::checkLocalProductIds);
    connect(m_dispatcher, &MainPageDispatcher::checkLocalProductAll, m_manageThread,
            &ManageThread::checkLocalProductAll);
    connect(m_dispatcher, &MainPageDispatcher::setProductTop, m_manageThread, &ManageThread::setProductTop);
    connect(m_dispatcher, &MainPageDispatcher::deleteMyGame, m_manageThread, &ManageThread::deleteMyGame);
    connect(m_dispatcher, &MainPageDispatcher::clearLocalGameData, m_manageThread, &ManageThread::clearGameData);
    connect(m_dispatcher, &MainPageDispatcher::clearHistoryGameData, m_manageThread,
            &ManageThread::clearHistoryGameData);
    // The dispatcher's pause requests and the space warning's both arrive through this window's signal.
    connect(this, &TarvoSDKKFWinApp::manageThreadPauseTask, m_manageThread, &ManageThread::pauseTask);
    connect(this, &TarvoSDKKFWinApp::wantManageThreadQuit, m_manageThread, &ManageThread::wantManageThreadQuit);

    connect(m_manageThread, &ManageThread::updateDownloadTaskStatus, this, &TarvoSDKKFWinApp::changeDownload_status);
    connect(m_manageThread, &ManageThread::updateDownloadTaskError, this, &TarvoSDKKFWinApp::changeDownload_error);
    connect(m_manageThread, &ManageThread::mainWindowMini, this, &TarvoSDKKFWinApp::Contols_miniButton_clicked);
    connect(m_manageThread, &ManageThread::updateLocalProductStatus, this, &TarvoSDKKFWinApp::updateLocalProductStatus);
    connect(m_manageThread, &ManageThread::runMainPageFunc, this, &TarvoSDKKFWinApp::runMainPageFunc);
    connect(m_manageThread, &ManageThread::spaceWarn, this, &TarvoSDKKFWinApp::spaceWarn);
    connect(m_manageThread, &ManageThread::spaceWarnOnlyTips, this, &TarvoSDKKFWinApp::spaceWarnOnlyTips);
    connect(m_manageThread, &ManageThread::clearAutoUpdateKey, this, &TarvoSDKKFWinApp::clearAutoUpdateKey);
    connect(m_manageThread, &ManageThread::runSystemPageFun, this, &TarvoSDKKFWinApp::runSystemPageFun);
    // The thread's end is what completes an exit after wantManageThreadQuit(), and it also ends
    // the client if the thread stops on its own.
    connect(m_manageThread, &QThread::finished, this, &TarvoSDKKFWinApp::manageThreadHasFinished);
    // Usually empty at this point. loadMainPage() and setUserInfo() update the thread's token
    // later.
    m_manageThread->setAuthToken(m_authToken);
    // Started only after every connection is made, so no early signal from the thread is lost.
    m_manageThread->start();
}

QString TarvoSDKKFWinApp::mainPageUrl(const QString& authToken)
{
    const QApi* api = QApi::instance();
    // Values are concatenated as they are, without percent-encoding, in the fixed order
    // productCode, versionNo, authToken, channelCode, lang, theme. An empty token gives
    // "&authToken=&channelCode=…".
    return api->mainPageBase() + QStringLiteral("?productCode=") + api->productCode() + QStringLiteral("&versionNo=") +
           QString::number(api->versionNo()) + QStringLiteral("&authToken=") + authToken +
           QStringLiteral("&channelCode=") + api->channelCode() + QStringLiteral("&lang=") + api->lang() +
           QStringLiteral("&theme=") + api->theme();
}

void TarvoSDKKFWinApp::startMainPage(const QString& uid, const QString& authToken)
{
    // A start with a stored sign-in keeps it: the dialog pages and browser games need the user as the page has it.
    m_uid = uid;
    // Loads the page first, then hides the window behind zero opacity and shows the loading
    // window. The window is only revealed once the page reports success.
    loadMainPage(mainPageUrl(authToken), authToken);
    setWindowOpacity(0);
    // The loading window is created and connected once. Retries reuse it, so progress is not
    // delivered twice.
    if (!m_loginWait) {
        m_loginWait = new LoginWait();
        connect(this, &TarvoSDKKFWinApp::waitPageUpdateProgress, m_loginWait.data(), &LoginWait::updateProgress);
    }
    m_loginWait->show();
    // The tool flag keeps the invisible window out of the taskbar until JS_mainPageLoadSuccess()
    // removes it.
    setWindowFlags(windowFlags() | Qt::Tool);

    // Deleting through the QPointer is harmless when it is null. It ensures that a retry restarts
    // the guard and that an older timer cannot fire later.
    delete m_loadTimer.data();
    m_loadTimer = new QTimer(this);
    m_loadTimer->setSingleShot(true);
    connect(m_loadTimer.data(), &QTimer::timeout, this, &TarvoSDKKFWinApp::loadMainPageTimeout);
    m_loadTimer->start(loadTimeoutMs());
}

void TarvoSDKKFWinApp::loadMainPage(const QString& url, const QString& authToken)
{
    m_authToken = authToken;
    m_dispatcher->setAuthToken(authToken);
    // The token is pushed to the dispatcher and the thread before the address loads, so requests
    // from the new page use it.
    m_manageThread->setAuthToken(authToken);
    m_mainWebView->setUrl(QUrl(url, QUrl::TolerantMode));
    qDebug() << "url" << url;
    // Set on every load through here, so each reload shows the window again when the page reports
    // success.
    m_firstLoad = true;
    // Only missing dialog pages are created. Pages that already exist get the new token in the
    // next call.
    createDialogPages();
    updateDialogTokens();
}

void TarvoSDKKFWinApp::createDialogPages()
{
    if (!m_systemConf) {
        m_systemConf = SettingsWindow::create(m_authToken, QApi::instance()->productCode(), this);
        connectDialogPage(m_systemConf);
        // The signal chain lets the dispatcher's updateSystemConfPage reach the settings page (see
        // setUpDispatcher).
        connect(this, &TarvoSDKKFWinApp::updateSystemConfPage, m_systemConf.data(), &DialogPage::updateSystemConf);
    }
    // The storefront's "openWindow" addresses these two; they load now so that they are ready when it does.
    const auto createBox = [this](const QString& page) {
        auto* box = new DialogPage(this);
        box->setInjectedValues(m_authToken, QApi::instance()->productCode());
        connectDialogPage(box);
        // These boxes receive download progress straight from the thread, in parallel with the
        // main page's scripts.
        connect(m_manageThread, &ManageThread::updateDownloadTaskStatus, box, &DialogPage::changeDownload_status);
        connect(m_manageThread, &ManageThread::updateDownloadTaskError, box, &DialogPage::changeDownload_error);
        connect(m_manageThread, &ManageThread::updateLocalProductStatus, box, &DialogPage::updateLocalProductStatus);
        box->loadUrl(QStringLiteral("qrc:/html/Resources/html/") + page);
        return box;
    };
    if (!m_messageBox)
        m_messageBox = createBox(QStringLiteral("messageBox.html"));
    if (!m_downloadBox)
        m_downloadBox = createBox(QStringLiteral("downloadBox.html"));
}

void TarvoSDKKFWinApp::connectDialogPage(DialogPage* page)
{
    MainPageDispatcher* d = m_dispatcher;
    // Signal-to-signal connections: a dialog page's task request re-emits the dispatcher's signal,
    // and setUpManageThread() routes that to the thread.
    connect(page, &DialogPage::manageThreadCrateTask, d, &MainPageDispatcher::manageThreadCrateTask);
    connect(page, &DialogPage::manageThreadRecheckInstall, d, &MainPageDispatcher::manageThreadRecheckInstall);
    connect(page, &DialogPage::manageThreadCrateHasInstallTask, d,
            &MainPageDispatcher::manageThreadCrateHasInstallTask);
    connect(page, &DialogPage::manageThreadPauseTask, d, &MainPageDispatcher::manageThreadPauseTask);
    connect(page, &DialogPage::manageThreadStartApp, d, &MainPageDispatcher::manageThreadStartApp);
    connect(page, &DialogPage::adbStartAndroidApp, d, &MainPageDispatcher::adbStartAndroidApp);
    connect(page, &DialogPage::checkLocalProductIds, d, &MainPageDispatcher::checkLocalProductIds);
    connect(page, &DialogPage::checkLocalProductAll, d, &MainPageDispatcher::checkLocalProductAll);
    connect(page, &DialogPage::deleteDownLoadTask, d, &MainPageDispatcher::deleteDownLoadTask);
    connect(page, &DialogPage::clearLocalGameData, d, &MainPageDispatcher::clearLocalGameData);
    connect(page, &DialogPage::clearCache, this, &TarvoSDKKFWinApp::clearCache);
    connect(page, &DialogPage::openAbountMe, this, &TarvoSDKKFWinApp::openAbountMe);
    connect(page, &DialogPage::clearUnreadMessage, this, &TarvoSDKKFWinApp::clearUnreadMessage);
}

void TarvoSDKKFWinApp::updateDialogTokens()
{
    const QString productCode = QApi::instance()->productCode();
    // Pages not yet created are skipped.
    for (DialogPage* page : {m_systemConf.data(), m_messageBox.data(), m_downloadBox.data()}) {
        if (page)
            page->setInjectedValues(m_authToken, productCode);
    }
}

void TarvoSDKKFWinApp::Webview_mainWebView_loadProgress(int progress)
{
    // Progress is reported only while the loading window is showing. Later navigations of the view
    // are not forwarded.
    if (!m_loginWait || !m_loginWait->isVisible())
        return;
    qDebug() << "to show load rate " << progress;
    emit waitPageUpdateProgress(progress);
}

void TarvoSDKKFWinApp::updateMainexe(const QString& url, const QString& md5)
{
    // Created once, on the first update request, and reused for later ones.
    if (!m_launcherDownload)
        m_launcherDownload = new LauncherDownload(QApi::instance()->applicationDir(), this);
    m_launcherDownload->updateMainexe(url, md5);
}

void TarvoSDKKFWinApp::Webview_mainWebView_loadFinished(bool)
{
    // A link may have taken the view to another site: it gets no bridge, no settings and no token.
    if (!m_bridge->pageIsTrusted())
        return;
    const QApi* api = QApi::instance();
    // Runs after every trusted load, reloads included. Each script still passes
    // runMainPageScript()'s own trust check.
    const QStringList scripts = PageScripts::mainPage(api->systemConfForPage(), api->appName(), api->paySite());
    for (const QString& script : scripts)
        runMainPageScript(script);
}

void TarvoSDKKFWinApp::JS_mainPageLoadSuccess(const QString&)
{
    // If an owner window is set, it is hidden and its first web view, if it has one, runs
    // resetPage().
    if (m_ownerWindow) {
        m_ownerWindow->hide();
        if (auto* view = m_ownerWindow->findChild<QWebEngineView*>())
            view->page()->runJavaScript(QStringLiteral("resetPage();"));
    }
    // Only the first success after loadMainPage() reveals the window. Later successes only emit
    // mainPageLoaded().
    if (m_firstLoad) {
        // Resetting here lets a later reload get one retry again before the error box.
        m_loadErrorCount = 0;
        // Back from a tool window (no taskbar entry while loading) to a normal one. Without a system
        // frame drawer here, the window keeps its frameless hint.
        setWindowFlags((windowFlags() & ~Qt::WindowFlags(0x80B)) | Qt::Window | Qt::FramelessWindowHint);
        resize(kWidth, kHeight);
        setWindowOpacity(1);
        repaint();
        centerOnScreen();
        fadeIn(400);
        activateWindow();
        m_firstLoad = false;
        // The tray is made only now, so every tray-dependent request before this point does
        // nothing.
        createTrayIcon();
        if (m_loginWait)
            m_loginWait->hide();
        // Deleted so loadMainPageTimeout() cannot fire after the page has shown.
        delete m_loadTimer.data();
    }
    emit mainPageLoaded();
}

void TarvoSDKKFWinApp::loadMainPageTimeout()
{
    qDebug() << "mainPage show status is " << int(windowOpacity()) << " firstLoad status is " << m_firstLoad;
    // Nothing to do if the page already showed (full opacity or not a first load) or the loading
    // window is gone.
    if (!m_loginWait || !m_loginWait->isVisible() || windowOpacity() >= 1 || !m_firstLoad)
        return;
    ++m_loadErrorCount;
    // Example: the first timeout raises the count from 0 to 1, clears the cache and reloads. The
    // second raises it to 2 and shows the error box.
    if (m_loadErrorCount >= 2) {
        CTool::log(QStringLiteral("load Main Page errorTime ") + QString::number(m_loadErrorCount));
        m_loginWait->hide();
        showLoadError();
        return;
    }
    CTool::log(QStringLiteral("load main page timeout ,try to clear local cache and reload"));
    QWebEngineProfile* profile = m_page->profile();
    profile->clearHttpCache();
    const QString cacheDir = profile->cachePath();
    // The cache folder is removed only when the profile reports a path and that folder exists.
    if (!cacheDir.isEmpty() && QDir(cacheDir).exists())
        CTool::removeDirRecursive(cacheDir, QFileInfo(cacheDir).absolutePath());
    delete m_loadTimer.data();
    const QMap<QString, QString> stored = CredentialStore::loadCredentials();
    const QString uid = stored.value(QStringLiteral("uid"));
    const QString token = stored.value(QStringLiteral("token"));
    // A stored sign-in is reused only when both uid and token are present. Otherwise the page
    // reloads signed out.
    if (!uid.isEmpty() && !token.isEmpty())
        startMainPage(uid, token);
    else
        startMainPage(QString(), QString());
}

void TarvoSDKKFWinApp::showLoadError()
{
    QMessageBox box(QMessageBox::Critical, tr("LoadError"), tr("cannotconnectserver"), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("LoadErrorBox"));
    // exec() blocks until the box is answered. An Ok answer quits with forceQuit, so the
    // closeAction setting cannot turn this into merely hiding the window.
    if (box.exec() == QMessageBox::Ok)
        closeApplication(true);
}

void TarvoSDKKFWinApp::JS_mainPageEvent(const QString& s, const QString& params)
{
    // Every page action goes through the dispatcher. This window only carries out the signals it
    // emits back.
    m_dispatcher->dispatch(s, params);
}

void TarvoSDKKFWinApp::JS_moveMainWindow()
{
    // Starts the platform's window drag, then tells listeners the window is being moved.
    startNativeMove();
    emit moveMainWindow();
}

void TarvoSDKKFWinApp::runMainPageScript(const QString& script)
{
    // Page calls carry the user's name, token and settings; they are for the storefront's pages only.
    if (!m_bridge->pageIsTrusted())
        return;
    m_page->runJavaScript(script);
}

void TarvoSDKKFWinApp::setUserInfo(const QString& uid, const QString& username, const QString& nickName,
                                   const QString& avatarUrl, const QString& ptToken)
{
    m_uid = uid;
    m_username = username;
    m_nickName = nickName;
    m_avatarUrl = avatarUrl;
    m_authToken = ptToken;
    m_dispatcher->setAuthToken(m_authToken);
    m_manageThread->setAuthToken(m_authToken);
    updateDialogTokens();
    CredentialStore::saveCredentials(uid, m_authToken);
    // The token is pushed to the dispatcher, the thread and the dialog pages and saved for the
    // next start before the page hears of the user. The page's next request then finds all of them
    // current.
    runMainPageScript(PageCall::setUserInfo(uid, username, m_authToken));
    m_loginDialog->loadLoginUrl();
}

void TarvoSDKKFWinApp::changeAccountSlot(bool, bool s2)
{
    // The stored sign-in is cleared first, so a retry in loadMainPageTimeout() reloads signed out.
    CredentialStore::clearCredentials();
    m_authToken.clear();
    m_uid.clear();
    m_username.clear();
    m_nickName.clear();
    m_avatarUrl.clear();
    m_ptToken.clear();
    m_dispatcher->setAuthToken(QString());
    m_dispatcher->setPtToken(QString());
    m_manageThread->setAuthToken(QString());
    updateDialogTokens();
    runMainPageScript(PageCall::clearUserInfo());
    // With s2 false the user is only signed out, and no login dialog appears.
    if (s2)
        m_loginDialog->show();
}

void TarvoSDKKFWinApp::changeAccountSlot(bool s)
{
    // The tray's variant: it always shows the login dialog and then brings the main window
    // forward.
    changeAccountSlot(s, true);
    bringToFront();
}

void TarvoSDKKFWinApp::bringToFront()
{
    show();
    // showNormal() only when minimised, so a maximised window keeps its size.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TarvoSDKKFWinApp::activateFromSecondInstance()
{
    qDebug() << "activation request from a second start";
    show();
    // Unlike bringToFront(), this always calls showNormal(), so a maximised window returns to
    // normal size.
    showNormal();
    raise();
    activateWindow();
}

void TarvoSDKKFWinApp::changeDownload_status(const QString& action, const QString& productId, int downStatus,
                                             const QString& tips, const QString& rate, const QString& runRate,
                                             bool showDisable, const QString& sizeRate)
{
    // The numeric status and the flag are passed to the page as text. Example: downStatus 3 with
    // showDisable true gives "3" and "1".
    runMainPageScript(PageCall::changeDownLoadStatus(action, productId, tips, QString::number(downStatus), rate,
                                                     showDisable ? QStringLiteral("1") : QStringLiteral("0"), runRate,
                                                     sizeRate));
}

void TarvoSDKKFWinApp::changeDownload_error(const QString& productId, const QString& error)
{
    runMainPageScript(PageCall::changeDownloadError(productId, error));
}

void TarvoSDKKFWinApp::updateLocalProductStatus(const QString& text, bool updateMyGames)
{
    runMainPageScript(PageCall::updateLocalProductStatus(text, updateMyGames));
}

void TarvoSDKKFWinApp::resetGameDownload(const QString& productId)
{
    // Like every page call, these pass-through calls are dropped while the view shows an untrusted
    // page.
    runMainPageScript(PageCall::resetGameDownload(productId));
}

void TarvoSDKKFWinApp::changeUSBStatus(int status)
{
    runMainPageScript(PageCall::changeUsbStatus(status));
}

void TarvoSDKKFWinApp::setUSBdevices(const QString& devices)
{
    runMainPageScript(PageCall::setUsbDevices(devices));
}

void TarvoSDKKFWinApp::choseDefaultDevice(const QString& deviceType)
{
    runMainPageScript(PageCall::choseDefaultDevice(deviceType));
}

void TarvoSDKKFWinApp::runMainPageFunc(const QString& script)
{
    runMainPageScript(script);
}

void TarvoSDKKFWinApp::runSystemPageFun(const QString& script)
{
    // Dropped until the settings page exists (createDialogPages).
    if (m_systemConf)
        m_systemConf->runScript(script);
}

void TarvoSDKKFWinApp::clearAutoUpdateKey()
{
    runMainPageScript(PageCall::stopAutoUpdate());
}

void TarvoSDKKFWinApp::Contols_miniButton_clicked()
{
    showMinimized();
}

void TarvoSDKKFWinApp::spaceWarn(const QString& productId)
{
    warnAboutSpace(productId, true);
}

void TarvoSDKKFWinApp::spaceWarnOnlyTips(const QString& productId)
{
    warnAboutSpace(productId, false);
}

void TarvoSDKKFWinApp::warnAboutSpace(const QString& productId, bool pause)
{
    // The fallback text is used when no translation for "diskUsed" is loaded.
    const QString message =
        translatedOr(QT_TRANSLATE_NOOP("TarvoSDKKFWinApp", "diskUsed"), QStringLiteral("您的磁盘空间不足，请清理"));
    runMainPageScript(PageCall::layerMsg(message));
    runMainPageScript(PageCall::setLastClick(2));
    runMainPageScript(PageCall::stopAutoUpdateNoTips());
    // spaceWarn() pauses the product's task through this window's signal to the thread.
    // spaceWarnOnlyTips() only shows the messages.
    if (pause)
        emit manageThreadPauseTask(productId);
}

void TarvoSDKKFWinApp::clearCache(const QString& productId)
{
    m_page->profile()->clearHttpCache();
    // Archives are downloaded into the product's own download folder, never into a folder the user chose for
    // installing (whose archives are the user's).
    GameRemoval::removeArchives(productId,
                                {QStringLiteral("*.package"), QStringLiteral("*.patch"), QStringLiteral("*.zip")},
                                QString(), QStringLiteral("clear cache and check zip and patch files =="));
}

void TarvoSDKKFWinApp::chooseInstallPath(const QString& params)
{
    // A tiny transparent owner brings the picker to the front even while the main window is behind others.
    QWidget owner(nullptr, Qt::Tool);
    owner.setWindowTitle(QStringLiteral("Temp Window"));
    owner.resize(10, 10);
    owner.setWindowOpacity(0);
    owner.show();
    // The picker is modal and returns "" on cancel. The owner window is a local and is destroyed
    // when this method returns.
    const QString folder = QFileDialog::getExistingDirectory(
        &owner, tr("selectInstallPath"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QFileDialog::ShowDirsOnly);
    owner.hide();
    // The answer is always sent, including "" on cancel.
    m_dispatcher->installPathChosen(folder, params);
}

void TarvoSDKKFWinApp::createTrayIcon()
{
    // A later reload that reaches the first-load path again does not create a second icon.
    if (m_tray)
        return;
    m_tray = new MainTray(windowTitle(), this);
    // Any value other than exactly "0", an unset one included, counts as sound on for the menu
    // label.
    m_tray->setSoundEntry(QApi::instance()->systemConf(QStringLiteral("useSound"), QStringLiteral("1")) !=
                          QLatin1String("0"));
    connect(m_tray, &MainTray::activated, this, &TarvoSDKKFWinApp::iconIsActived);
    connect(m_tray, &MainTray::changeAccountRequested, this, qOverload<bool>(&TarvoSDKKFWinApp::changeAccountSlot));
    connect(m_tray, &MainTray::soundSwitchRequested, this, &TarvoSDKKFWinApp::closeSoundButtonSlot);
    connect(m_tray, &MainTray::exitRequested, this, &TarvoSDKKFWinApp::menutCloseApplication);
}

QSystemTrayIcon* TarvoSDKKFWinApp::trayIcon() const
{
    return m_tray ? m_tray->icon() : nullptr;
}

void TarvoSDKKFWinApp::iconIsActived(QSystemTrayIcon::ActivationReason reason)
{
    // Only a plain click acts. Double clicks and context-menu clicks are ignored here.
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (m_unreadMessage)
        runMainPageScript(PageCall::changeToFriendPage());
    m_unreadMessage = false;
    // Puts the icon back in case the blink left it on the empty step.
    if (m_tray)
        m_tray->showIcon();
    bringToFront();
}

void TarvoSDKKFWinApp::checkTaskIcon()
{
    ++m_tick;
    // The wrap keeps the parity. Example: tick 99999 is odd (empty step), and the next tick
    // reaches 100000 and becomes 2, which is even (icon), so the blink does not skip or repeat a
    // step.
    if (m_tick >= 100000)
        m_tick = 2;
    // Resizes between two ticks are saved as one write.
    if (m_sizeChanged) {
        m_sizeChanged = false;
        qDebug() << "saveWindowSize";
        FormSizeManage::saveWindowSize(width(), height());
    }
    // The tray blinks only while the window is hidden and a message is unread.
    if (m_unreadMessage && !isVisible() && m_tray)
        m_tray->showBlinkStep(m_tick);
}

void TarvoSDKKFWinApp::resizeEvent(QResizeEvent* event)
{
    CFramelessWindow::resizeEvent(event);
    // Any size other than 1400 × 850 marks the size for saving on the next housekeeping tick.
    if (event->size() != QSize(1400, 850))
        m_sizeChanged = true;
}

void TarvoSDKKFWinApp::closeSoundButtonSlot(bool)
{
    // The current setting is inverted. Example: with "useSound" at "0", soundOff is true and
    // setUseSound(true) switches sound on. Without the settings page the click does nothing.
    const bool soundOff =
        QApi::instance()->systemConf(QStringLiteral("useSound"), QStringLiteral("1")) == QLatin1String("0");
    // The settings page switches its box and saves; the saved settings come back through systemConfHasUpate.
    if (m_systemConf)
        m_systemConf->runScript(PageCall::setUseSound(soundOff));
}

void TarvoSDKKFWinApp::systemConfHasUpate()
{
    qDebug() << "system conf has update , to reset local data";
    // The tray label follows the saved setting, whichever page changed it.
    if (m_tray)
        m_tray->setSoundEntry(QApi::instance()->systemConf(QStringLiteral("useSound"), QStringLiteral("1")) !=
                              QLatin1String("0"));
    // Settings changed elsewhere (the main page, the tray, a folder choice) show in the settings page too.
    if (m_systemConf)
        m_systemConf->updateSystemConf();
}

void TarvoSDKKFWinApp::playMessageSound()
{
    m_messageSound->play();
}

void TarvoSDKKFWinApp::clearUnreadMessage()
{
    runMainPageScript(PageCall::clearUnreadMessage());
}

void TarvoSDKKFWinApp::openAbountMe()
{
    // Created once and reused. The account details are refreshed on every open, so a sign-in
    // change since the last open shows.
    if (!m_aboutMe)
        m_aboutMe = new AboutMe(this);
    m_aboutMe->setAccount(m_uid, QApi::instance()->productCode(), m_authToken);
    m_aboutMe->centerOnScreen();
    m_aboutMe->fadeIn(200);
    m_aboutMe->raise();
}

void TarvoSDKKFWinApp::openDialogPage(const QString& type, const QString& title, const QString& fun, int modal,
                                      int width, int height)
{
    // Any type other than "messageBox" opens the download box.
    DialogPage* page = type == QLatin1String("messageBox") ? m_messageBox.data() : m_downloadBox.data();
    if (!page)
        return;
    page->setWindowTitle(title);
    page->resize(width, height);
    page->openPage(fun, modal);
}

void TarvoSDKKFWinApp::openSystemConf(const QString& productId, const QString& startcmd)
{
    if (!m_systemConf)
        return;
    // A second request while the dialog is visible hides it instead of reopening it.
    if (m_systemConf->isVisible()) {
        m_systemConf->hide();
        return;
    }
    m_systemConf->resize(650, 450);
    m_systemConf->runScript(PageCall::setProductId(productId, startcmd));
    m_systemConf->centerOnScreen();
    // Modality is set before the dialog is shown, which is when Qt applies it.
    m_systemConf->setWindowModality(Qt::WindowModal);
    m_systemConf->fadeIn(200);
}

DialogPage* TarvoSDKKFWinApp::systemConfWindow() const
{
    return m_systemConf.data();
}

DialogPage* TarvoSDKKFWinApp::messageBoxWindow() const
{
    return m_messageBox.data();
}

DialogPage* TarvoSDKKFWinApp::downloadBoxWindow() const
{
    return m_downloadBox.data();
}

AboutMe* TarvoSDKKFWinApp::aboutWindow() const
{
    return m_aboutMe.data();
}

PlayGame* TarvoSDKKFWinApp::gameWindow(const QString& productId) const
{
    return m_gameWindows.value(productId).data();
}

void TarvoSDKKFWinApp::openH5Game(const QString& productId, const QString& productName, const QString& gameUrl,
                                  const QString& logo, const QString&)
{
    // "laucherAppAfter" defaults to "1", so the client minimises unless the setting is something
    // else.
    if (QApi::instance()->systemConf(QStringLiteral("laucherAppAfter"), QStringLiteral("1")) == QLatin1String("1"))
        showMinimized();
    // An already open game is only restored and raised. The new address, name and logo are
    // ignored.
    if (PlayGame* open = gameWindow(productId)) {
        QApplication::alert(open);
        if (open->isMinimized())
            open->showNormal();
        open->raise();
        open->activateWindow();
        return;
    }
    // No parent: the game stays on screen when the client is minimised for it.
    auto* game = new PlayGame();
    // Closing the game deletes it, which nulls its QPointer entry (see
    // DispatcherState::hasGameWindow).
    game->setAttribute(Qt::WA_DeleteOnClose);
    game->loadUrl(gameUrl);
    game->setGameInfo(m_uid, m_username, m_nickName, m_avatarUrl, logo, productId, productName,
                      QApi::instance()->productCode(), m_authToken, m_ptToken);
    connect(game, &PlayGame::closePlayGamePage, this, &TarvoSDKKFWinApp::closePlayGamePage);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen, the window's current size stands in for the screen size.
    game->resize(PlayGame::initialSize(gameUrl, screen ? screen->availableGeometry().size() : game->size()));
    game->centerOnScreen();
    game->fadeIn(200);
    // Replaces any earlier entry for the product, whose window was already gone.
    m_gameWindows.insert(productId, game);
}

void TarvoSDKKFWinApp::closePlayGamePage(const QString& productId)
{
    // The entry is removed first, so the window's close cannot be looked up again. close() then
    // deletes it through WA_DeleteOnClose.
    const QPointer<PlayGame> game = m_gameWindows.take(productId);
    if (game)
        game->close();
}

void TarvoSDKKFWinApp::disposeWindows()
{
    // Stops the blink and size saving. m_tray is reset so the rest of the window treats the tray
    // as gone.
    delete m_housekeeping.data();
    delete m_tray;
    m_tray = nullptr;
    for (QWidget* window : std::initializer_list<QWidget*>{m_messageBox.data(), m_downloadBox.data(), m_aboutMe.data(),
                                                           m_systemConf.data()}) {
        if (window) {
            window->hide();
            // The dialogs are deleted through the event loop. Game windows are left to the
            // destructor.
            window->deleteLater();
        }
    }
}

void TarvoSDKKFWinApp::closeApplication(bool forceQuit)
{
    // Example: with closeAction "1" and forceQuit false, the window is hidden to the tray (or
    // minimised) and the client keeps running. The tray menu's exit, closeEvent() and the load
    // error box always pass true.
    if (QApi::instance()->systemConf(QStringLiteral("closeAction"), QStringLiteral("0")) == QLatin1String("1") &&
        !forceQuit) {
        // Hidden only where a tray icon can bring the window back; elsewhere it waits in the task bar.
        if (m_tray && MainTray::isAvailable())
            hide();
        else
            showMinimized();
        return;
    }
    // A second request during shutdown, such as a system close, does nothing.
    if (m_shutdownStarted)
        return;
    m_shutdownStarted = true;
    disposeWindows();
    if (m_manageThread && m_manageThread->isRunning()) {
        // Running downloads are stored as paused first; the thread's end then ends the client.
        qDebug() << "manageThread has run , need quit";
        // The exit then comes from manageThreadHasFinished() once the thread ends.
        emit wantManageThreadQuit();
        hide();
        return;
    }
    qDebug() << "manageThread has end ,no need quit";
    // Marks the exit as already requested, so a later end of the thread does not request it a
    // second time.
    m_exitRequested = true;
    hide();
    emit applicationExitRequested(0);
}

void TarvoSDKKFWinApp::menutCloseApplication(bool)
{
    closeApplication(true);
}

void TarvoSDKKFWinApp::manageThreadHasFinished()
{
    qDebug() << "manageThread has finished , quit application";
    m_threadFinished = true;
    // The exit was already requested by closeApplication().
    if (m_exitRequested)
        return;
    m_exitRequested = true;
    qDebug() << "all Thread has finish , can self quit..";
    // Lets queued events, such as the hide, run before the exit request.
    QCoreApplication::processEvents();
    emit applicationExitRequested(0);
}

void TarvoSDKKFWinApp::closeEvent(QCloseEvent* event)
{
    qDebug() << "rec system close sign";
    closeApplication(true);
    // The close event is always ignored: closeApplication(true) hides the window and runs the
    // shutdown instead of letting Qt close it, so closeAction is not consulted here.
    event->ignore();
}

LoginWait* TarvoSDKKFWinApp::loadingWindow() const
{
    return m_loginWait.data();
}
