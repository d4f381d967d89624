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
#include "shell/frameless/FramelessHitTest.h"
#include "shell/main/LoginWait.h"
#include "shell/main/MainPageDispatcher.h"
#include "shell/signin/LoginDialog.h"
#include "tasks/ManageThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

// Outside any namespace, as the resource system requires.
static void initWindowImages()
{
    Q_INIT_RESOURCE(gcimages);
}

namespace {

// Tests shorten the first-load guard through the environment; users never set it.
int loadTimeoutMs()
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue("GAMECENTER_TEST_LOAD_TIMEOUT_MS", &ok);
    return ok && value > 0 ? value : TarvoSDKKFWinApp::kDefaultLoadTimeoutMs;
}

QString translatedOr(const char* key, const QString& fallback)
{
    const QString text = QCoreApplication::translate("TarvoSDKKFWinApp", key);
    return text == QLatin1String(key) ? fallback : text;
}

} // namespace

// What the dispatcher may ask about the window.
class TarvoSDKKFWinApp::DispatcherState final : public MainPageDispatcher::WindowState
{
public:
    explicit DispatcherState(const TarvoSDKKFWinApp* window)
        : m_window(window)
    {}
    bool isForeground() const override
    {
        return m_window->isVisible() && !m_window->isMinimized() && m_window->isActiveWindow();
    }
    bool isVisible() const override { return m_window->isVisible(); }
    bool hasTrayIcon() const override { return m_window->m_trayIcon != nullptr; }
    bool hasGameWindow(const QString& productId) const override { return m_window->m_gameWindows.contains(productId); }

private:
    const TarvoSDKKFWinApp* m_window;
};

TarvoSDKKFWinApp::TarvoSDKKFWinApp(QWidget* parent)
    : CFramelessWindow(parent)
{
    initWindowImages();
    setUpWidgets();

    setAttribute(Qt::WA_TranslucentBackground);
    m_loginDialog = new LoginDialog();
    setWindowTitle(QApi::instance()->appName());

    m_page = new CWebEnginePage(m_mainWebView);
    m_mainWebView->setPage(m_page);
    connect(m_mainWebView, &CWebPage::loadFinished, this, &TarvoSDKKFWinApp::Webview_mainWebView_loadFinished);
    connect(m_mainWebView, &CWebPage::loadProgress, this, &TarvoSDKKFWinApp::Webview_mainWebView_loadProgress);
    QWebEngineSettings* settings = m_page->settings();
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, true);
    settings->setAttribute(QWebEngineSettings::ScrollAnimatorEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    // An http script inside an https storefront page would run with the bridge.
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);

    m_bridge = new JavascriptCallback(this);
    connect(m_bridge, &JavascriptCallback::moveMainWindow, this, &TarvoSDKKFWinApp::JS_moveMainWindow);
    connect(m_bridge, &JavascriptCallback::mainPageLoadSuccess, this, &TarvoSDKKFWinApp::JS_mainPageLoadSuccess);
    connect(m_bridge, &JavascriptCallback::mainPageEvent, this, &TarvoSDKKFWinApp::JS_mainPageEvent);
    m_bridge->attachPage(m_page, PageTrust::storefront());
    m_channel = new QWebChannel(m_page);
    m_channel->registerObject(QStringLiteral("bridge"), m_bridge);
    m_page->setWebChannel(m_channel);

    connect(m_loginDialog, &LoginDialog::setUserInfo, this, &TarvoSDKKFWinApp::setUserInfo);
    setUpDispatcher();
    setUpManageThread();

    QApi::instance()->killHelperProcesses();
}

TarvoSDKKFWinApp::~TarvoSDKKFWinApp()
{
    // Stopped before the window goes, so that its end reaches no half-destroyed window.
    disconnect(m_manageThread, nullptr, this, nullptr);
    delete m_manageThread;
    delete m_loginDialog;
    if (m_loginWait)
        delete m_loginWait.data();
}

void TarvoSDKKFWinApp::setUpWidgets()
{
    setObjectName(QStringLiteral("TarvoSDKKFWinAppClass"));
    setMinimumSize(kWidth, kHeight);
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
    m_mainWebView->setUrl(QUrl(QStringLiteral("about:blank")));
    layout->addWidget(m_mainWebView);
    setCentralWidget(central);
}

void TarvoSDKKFWinApp::setUpDispatcher()
{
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
    connect(m_dispatcher, &MainPageDispatcher::flashRequested, this, [this] { QApplication::alert(this); });
    connect(m_dispatcher, &MainPageDispatcher::toggleLoginDialogRequested, this, [this] {
        if (m_loginDialog->isVisible()) {
            m_loginDialog->hide();
        } else {
            m_loginDialog->move(FramelessHitTest::centeredPosition(m_loginDialog->size()));
            m_loginDialog->show();
        }
    });
    connect(m_dispatcher, &MainPageDispatcher::trayMessageRequested, this,
            [this](const QString& title, const QString& content) {
                if (m_trayIcon)
                    m_trayIcon->showMessage(title, content, QIcon(QStringLiteral(":/images/icon.ico")), 1000);
            });
    connect(m_dispatcher, &MainPageDispatcher::unreadMessage, this, [this] { m_unreadMessage = true; });
    connect(m_dispatcher, &MainPageDispatcher::trayIconReset, this, [this] {
        if (m_trayIcon)
            m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/icon.ico")));
    });
    connect(m_dispatcher, &MainPageDispatcher::openH5GameRequested, this, [this] {
        // The game window itself arrives with the dialog pages; the launcher already steps aside for it.
        if (QApi::instance()->systemConf(QStringLiteral("laucherAppAfter"), QStringLiteral("1")) == QLatin1String("1"))
            showMinimized();
    });
    connect(m_dispatcher, &MainPageDispatcher::selectInstallPathRequested, this, &TarvoSDKKFWinApp::chooseInstallPath);
    connect(m_dispatcher, &MainPageDispatcher::runMainPageScript, this, &TarvoSDKKFWinApp::runMainPageScript);
    connect(m_dispatcher, &MainPageDispatcher::updateSystemConfPage, this, &TarvoSDKKFWinApp::updateSystemConfPage);
    connect(m_dispatcher, &MainPageDispatcher::manageThreadPauseTask, this, &TarvoSDKKFWinApp::manageThreadPauseTask);
}

void TarvoSDKKFWinApp::setUpManageThread()
{
    m_manageThread = new ManageThread(this);
    connect(m_dispatcher, &MainPageDispatcher::manageThreadCrateTask, m_manageThread, &ManageThread::createTask);
    connect(m_dispatcher, &MainPageDispatcher::deleteDownLoadTask, m_manageThread, &ManageThread::deleteDownLoadTask);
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
    connect(m_manageThread, &QThread::finished, this, &TarvoSDKKFWinApp::manageThreadHasFinished);
    m_manageThread->setAuthToken(m_authToken);
    m_manageThread->start();
}

QString TarvoSDKKFWinApp::mainPageUrl(const QString& authToken)
{
    const QApi* api = QApi::instance();
    return api->mainPageBase() + QStringLiteral("?productCode=") + api->productCode() + QStringLiteral("&versionNo=") +
           QString::number(api->versionNo()) + QStringLiteral("&authToken=") + authToken +
           QStringLiteral("&channelCode=") + api->channelCode() + QStringLiteral("&lang=") + api->lang() +
           QStringLiteral("&theme=") + api->theme();
}

void TarvoSDKKFWinApp::startMainPage(const QString&, const QString& authToken)
{
    loadMainPage(mainPageUrl(authToken), QString());
    setWindowOpacity(0);
    if (!m_loginWait) {
        m_loginWait = new LoginWait();
        connect(this, &TarvoSDKKFWinApp::waitPageUpdateProgress, m_loginWait.data(), &LoginWait::updateProgress);
    }
    m_loginWait->show();
    setWindowFlags(windowFlags() | Qt::Tool);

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
    m_manageThread->setAuthToken(authToken);
    m_mainWebView->setUrl(QUrl(url, QUrl::TolerantMode));
    qDebug() << "url" << url;
    m_firstLoad = true;
}

void TarvoSDKKFWinApp::Webview_mainWebView_loadProgress(int progress)
{
    if (!m_loginWait || !m_loginWait->isVisible())
        return;
    qDebug() << "to show load rate " << progress;
    emit waitPageUpdateProgress(progress);
}

void TarvoSDKKFWinApp::Webview_mainWebView_loadFinished(bool)
{
    // A link may have taken the view to another site: it gets no bridge, no settings and no token.
    if (!m_bridge->pageIsTrusted())
        return;
    const QApi* api = QApi::instance();
    const QStringList scripts = PageScripts::mainPage(api->systemConfForPage(), api->appName(), api->paySite());
    for (const QString& script : scripts)
        runMainPageScript(script);
}

void TarvoSDKKFWinApp::JS_mainPageLoadSuccess(const QString&)
{
    if (m_ownerWindow) {
        m_ownerWindow->hide();
        if (auto* view = m_ownerWindow->findChild<QWebEngineView*>())
            view->page()->runJavaScript(QStringLiteral("resetPage();"));
    }
    if (m_firstLoad) {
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
        createTrayIcon();
        if (m_loginWait)
            m_loginWait->hide();
        delete m_loadTimer.data();
    }
    emit mainPageLoaded();
}

void TarvoSDKKFWinApp::loadMainPageTimeout()
{
    qDebug() << "mainPage show status is " << int(windowOpacity()) << " firstLoad status is " << m_firstLoad;
    if (!m_loginWait || !m_loginWait->isVisible() || windowOpacity() >= 1 || !m_firstLoad)
        return;
    ++m_loadErrorCount;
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
    if (!cacheDir.isEmpty() && QDir(cacheDir).exists())
        CTool::removeDirRecursive(cacheDir, QFileInfo(cacheDir).absolutePath());
    delete m_loadTimer.data();
    const QMap<QString, QString> stored = CredentialStore::loadCredentials();
    const QString uid = stored.value(QStringLiteral("uid"));
    const QString token = stored.value(QStringLiteral("token"));
    if (!uid.isEmpty() && !token.isEmpty())
        startMainPage(uid, token);
    else
        startMainPage(QString(), QString());
}

void TarvoSDKKFWinApp::showLoadError()
{
    QMessageBox box(QMessageBox::Critical, tr("LoadError"), tr("cannotconnectserver"), QMessageBox::Ok);
    box.setObjectName(QStringLiteral("LoadErrorBox"));
    if (box.exec() == QMessageBox::Ok)
        closeApplication(true);
}

void TarvoSDKKFWinApp::JS_mainPageEvent(const QString& s, const QString& params)
{
    m_dispatcher->dispatch(s, params);
}

void TarvoSDKKFWinApp::JS_moveMainWindow()
{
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
    CredentialStore::saveCredentials(uid, m_authToken);
    runMainPageScript(PageCall::setUserInfo(uid, username, m_authToken));
    m_loginDialog->loadLoginUrl();
}

void TarvoSDKKFWinApp::changeAccountSlot(bool, bool s2)
{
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
    runMainPageScript(PageCall::clearUserInfo());
    if (s2)
        m_loginDialog->show();
}

void TarvoSDKKFWinApp::changeAccountSlot(bool s)
{
    changeAccountSlot(s, true);
    bringToFront();
}

void TarvoSDKKFWinApp::bringToFront()
{
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void TarvoSDKKFWinApp::activateFromSecondInstance()
{
    qDebug() << "activation request from a second start";
    show();
    showNormal();
    raise();
    activateWindow();
}

void TarvoSDKKFWinApp::changeDownload_status(const QString& action, const QString& productId, int downStatus,
                                             const QString& tips, const QString& rate, const QString& runRate,
                                             bool showDisable, const QString& sizeRate)
{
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
    const QString message = translatedOr("diskUsed", QStringLiteral("您的磁盘空间不足，请清理"));
    runMainPageScript(PageCall::layerMsg(message));
    runMainPageScript(PageCall::setLastClick(2));
    runMainPageScript(PageCall::stopAutoUpdateNoTips());
    if (pause)
        emit manageThreadPauseTask(productId);
}

void TarvoSDKKFWinApp::clearCache(const QString& productId)
{
    m_page->profile()->clearHttpCache();
    QString dir = QApi::instance()->installPath(productId);
    dir.remove(QLatin1String("/install"));
    QDirIterator it(dir, {QStringLiteral("*.package"), QStringLiteral("*.patch"), QStringLiteral("*.zip")},
                    QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        qDebug() << "clear cache and check zip and patch files ==" << file;
        QFile::remove(file);
    }
}

void TarvoSDKKFWinApp::chooseInstallPath(const QString& params)
{
    // A tiny transparent owner brings the picker to the front even while the main window is behind others.
    QWidget owner(nullptr, Qt::Tool);
    owner.setWindowTitle(QStringLiteral("Temp Window"));
    owner.resize(10, 10);
    owner.setWindowOpacity(0);
    owner.show();
    const QString folder = QFileDialog::getExistingDirectory(
        &owner, tr("selectInstallPath"), QStandardPaths::writableLocation(QStandardPaths::DesktopLocation),
        QFileDialog::ShowDirsOnly);
    owner.hide();
    m_dispatcher->installPathChosen(folder, params);
}

void TarvoSDKKFWinApp::createTrayIcon()
{
    if (m_trayIcon)
        return;
    m_trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/images/icon.ico")), this);
    m_trayIcon->setToolTip(windowTitle());
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &TarvoSDKKFWinApp::iconIsActived);
    m_trayIcon->show();
}

void TarvoSDKKFWinApp::iconIsActived(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger)
        return;
    if (m_unreadMessage)
        runMainPageScript(PageCall::changeToFriendPage());
    m_unreadMessage = false;
    m_trayIcon->setIcon(QIcon(QStringLiteral(":/images/icon.ico")));
    bringToFront();
}

void TarvoSDKKFWinApp::closeApplication(bool forceQuit)
{
    if (QApi::instance()->systemConf(QStringLiteral("closeAction"), QStringLiteral("0")) == QLatin1String("1") &&
        !forceQuit) {
        hide();
        return;
    }
    if (m_shutdownStarted)
        return;
    m_shutdownStarted = true;
    if (m_trayIcon) {
        m_trayIcon->hide();
        m_trayIcon->deleteLater();
        m_trayIcon = nullptr;
    }
    if (m_manageThread && m_manageThread->isRunning()) {
        // Running downloads are stored as paused first; the thread's end then ends the client.
        qDebug() << "manageThread has run , need quit";
        emit wantManageThreadQuit();
        hide();
        return;
    }
    qDebug() << "manageThread has end ,no need quit";
    m_exitRequested = true;
    hide();
    emit applicationExitRequested(0);
}

void TarvoSDKKFWinApp::manageThreadHasFinished()
{
    qDebug() << "manageThread has finished , quit application";
    m_threadFinished = true;
    if (m_exitRequested)
        return;
    m_exitRequested = true;
    qDebug() << "all Thread has finish , can self quit..";
    QCoreApplication::processEvents();
    emit applicationExitRequested(0);
}

void TarvoSDKKFWinApp::closeEvent(QCloseEvent* event)
{
    qDebug() << "rec system close sign";
    closeApplication(true);
    event->ignore();
}

LoginWait* TarvoSDKKFWinApp::loadingWindow() const
{
    return m_loginWait.data();
}
