/*
 * Hosts a bundled page in a frameless dialog and relays between that page and the client. Scripts
 * the client asks for wait in a queue until the current document has loaded, and then run only if
 * the page is trusted. Each finished load makes a new bridge and web channel, injects the dialog's
 * start-up scripts, empties the queue and emits pageReady. The page's messages come back through
 * the bridge's mainPageEvent: a few window actions are matched by name, and the rest are parsed
 * and sent through a table to signals or to local handlers. m_loaded ties this together: a load
 * start or loadUrl clears it, and loadFinished sets it.
 */
#include "shell/dialogs/DialogPage.h"

#include "app/CTool.h"
#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/bridge/DesktopServices.h"
#include "shell/bridge/JavascriptCallback.h"
#include "shell/bridge/PageCall.h"
#include "shell/bridge/PageMessage.h"
#include "shell/bridge/PageScripts.h"
#include "shell/bridge/PageTrust.h"
#include "shell/dialogs/FolderPicker.h"
#include "shell/dialogs/LocalPage.h"
#include "shell/dialogs/PackageFiles.h"

#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QIcon>
#include <QWebChannel>
#include <QWebEngineSettings>

#include <functional>

// Outside any namespace, as the resource system requires.
static void initBundledPages()
{
    Q_INIT_RESOURCE(gcpages);
    Q_INIT_RESOURCE(gcimages);
}

namespace {

// The chosen install folder is stored under this key in the system settings, encoded as Base64.
const QString kInstallPathSetting = QStringLiteral("userSelectInstallPath");

} // namespace

DialogPage::DialogPage(QWidget* parent)
    : CFramelessWindow(parent)
{
    // The resources are registered first so that the window icon and the bundled pages can be
    // found.
    initBundledPages();
    setObjectName(QStringLiteral("DialogPage"));
    resize(kWidth, kHeight);
    setMinimumSize(500, 300);
    setWindowIcon(QIcon(QStringLiteral(":/images/Resources/images/system.ico")));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    // The margin around the page is part of the dialog's white face, framed by a thin line.
    central->setStyleSheet(QStringLiteral("QWidget#centralWidget{background:#ffffff;border:1px solid #d9dde4;}"));
    auto* layout = new QHBoxLayout(central);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(0);
    layout->setContentsMargins(11, 11, 11, 11);
    m_webEngineView = new CWebPage(central);
    m_webEngineView->setObjectName(QStringLiteral("webEngineView"));
    m_webEngineView->setContextMenuPolicy(Qt::NoContextMenu);
    // The custom page belongs to the view, and setPage makes it the view's page before its
    // settings are changed.
    m_page = new LocalPage(m_webEngineView);
    m_webEngineView->setPage(m_page);
    QWebEngineSettings* settings = m_page->settings();
    // The message box asks the storefront for the user's messages from its bundled page.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    // The view starts empty, as on "about:blank", without a load of its own: a blank load finishing late would
    // otherwise be taken for the page's.
    layout->addWidget(m_webEngineView);
    setCentralWidget(central);

    // A load the page starts itself also clears the flag, so client calls made during that load
    // wait for the new document instead of running in the old one.
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { m_loaded = false; });
    connect(m_webEngineView, &CWebPage::loadFinished, this, &DialogPage::Webview_mainWebView_loadFinished);
}

DialogPage::~DialogPage()
{
    qDebug() << "dialog Page destory";
}

void DialogPage::setInjectedValues(const QString& authToken, const QString& productCode)
{
    // The comparison is made before the assignment. While the page is loaded, only a changed token
    // is injected again; a new product code reaches the page at its next load.
    const bool tokenChanged = authToken != m_authToken;
    m_authToken = authToken;
    m_productCode = productCode;
    // Before a load finishes, nothing needs injecting, because the dialog's start-up scripts will
    // carry the new token.
    if (tokenChanged && m_loaded)
        runScript(PageScripts::variable(QStringLiteral("authToken"), m_authToken));
}

QString DialogPage::languageText(const QMap<QString, QString>& map)
{
    // An empty map gives "", which makes PageScripts::dialogPage skip setLanguage.
    if (map.isEmpty())
        return {};
    return CTool::toBase64(QApi::settingsToJson(map));
}

void DialogPage::loadUrl(const QString& url)
{
    // The flag is cleared before setUrl, so calls made while the new address loads are queued for
    // it.
    m_loaded = false;
    m_webEngineView->setUrl(QUrl(url, QUrl::TolerantMode));
}

void DialogPage::runScript(const QString& script)
{
    if (!m_loaded) {
        // The queue keeps the order of the calls and is emptied by the next loadFinished.
        m_pendingScripts.append(script);
        return;
    }
    runNow(script);
}

void DialogPage::runNow(const QString& script)
{
    // The values and calls are for the bundled pages; a page that got elsewhere gets nothing.
    if (!m_bridge || !m_bridge->pageIsTrusted())
        return;
    m_page->runJavaScript(script);
}

void DialogPage::openPage(const QString& fun, int modal)
{
    if (!isVisible()) {
        // Modality and position are set only while the dialog is hidden, so calling openPage on a
        // dialog already shown keeps its place and mode.
        setWindowModality(modal == 1 ? Qt::ApplicationModal : Qt::NonModal);
        centerOnScreen();
    }
    // `fun` is a script for the page, queued like any other if the page is still loading.
    if (!fun.isEmpty())
        runScript(fun);
    fadeIn();
    raise();
    activateWindow();
}

void DialogPage::Webview_mainWebView_loadFinished(bool s)
{
    // A navigation the page refused (a link that went to the browser) ends as a failed load of the same address:
    // the document and its channel are still the ones set up before.
    if (!s && m_bridge && m_page->url() == m_setUpUrl) {
        // The start-up scripts are not run again: the existing document already has them, and only
        // the queued calls are run.
        m_loaded = true;
        const QStringList pending = m_pendingScripts;
        m_pendingScripts.clear();
        for (const QString& script : pending)
            runNow(script);
        return;
    }
    // A fresh bridge and channel for every document; the previous pair served a document that is gone.
    auto* bridge = new JavascriptCallback(this);
    connect(bridge, &JavascriptCallback::mainPageEvent, this, &DialogPage::JS_mainPageEvent);
    bridge->attachPage(m_page, PageTrust::storefront());
    auto* channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    m_page->setWebChannel(channel);
    // The old objects are freed with deleteLater, which lets any event already queued for them be
    // delivered first.
    if (m_channel)
        m_channel->deleteLater();
    if (m_bridge)
        m_bridge->deleteLater();
    m_bridge = bridge;
    m_channel = channel;
    m_loaded = true;
    // The address is recorded for the refused-navigation check above.
    m_setUpUrl = m_page->url();

    // The queue is taken before the trust check, so an untrusted document drops the queued calls
    // instead of passing them to a later document.
    const QStringList pending = m_pendingScripts;
    m_pendingScripts.clear();
    // An untrusted page gets no scripts and no pageReady.
    if (!bridge->pageIsTrusted())
        return;
    const QApi* api = QApi::instance();
    // The start-up scripts run before the queued calls, so those calls find doAction and the page
    // variables already in place.
    const QStringList scripts = PageScripts::dialogPage(m_authToken, m_productCode, api->apiHost(),
                                                        api->systemConfForPage(), languageText(m_languageMap));
    for (const QString& script : scripts)
        runNow(script);
    for (const QString& script : pending)
        runNow(script);
    emit pageReady();
}

void DialogPage::JS_mainPageEvent(const QString& action, const QString& text)
{
    // These three actions are matched before parsing, so they work even when the text is not valid
    // JSON. They are not in the table below.
    if (action == QLatin1String("moveDialogWindow"))
        startNativeMove();
    if (action == QLatin1String("hideWindow"))
        hide();
    if (action == QLatin1String("clearUnReadMessage"))
        emit clearUnreadMessage();

    const PageMessage message(text);
    // Invalid JSON ends handling here; a valid message with an unknown action also does nothing.
    if (!message.isValid())
        return;

    using Handler = std::function<void(DialogPage&, const PageMessage&)>;
    // The table is built once, on the first call, and is shared by all dialogs: each handler gets
    // the dialog as its first argument. The private members placed in the table are called on that
    // dialog through std::function.
    static const QHash<QString, Handler> table{
        {QStringLiteral("downGame"),
         [](DialogPage& d, const PageMessage& m) {
             // Any missing field is passed on as "".
             emit d.manageThreadCrateTask(m.text("productId"), m.text("productName"), m.text("url"), m.text("startcmd"),
                                          m.text("installcmd"), m.text("logo"), m.text("platform"), m.text("package"),
                                          m.text("versionNo"), m.text("versionName"));
         }},
        {QStringLiteral("recheckInstall"),
         [](DialogPage& d, const PageMessage& m) {
             emit d.manageThreadRecheckInstall(
                 m.text("productId"), m.text("productName"), m.text("url"), m.text("startcmd"), m.text("installcmd"),
                 m.text("logo"), m.text("platform"), m.text("package"), m.text("versionNo"), m.text("versionName"));
         }},
        {QStringLiteral("pauseDown"),
         [](DialogPage& d, const PageMessage& m) { emit d.manageThreadPauseTask(m.text("productId")); }},
        {QStringLiteral("clearGameData"),
         [](DialogPage& d, const PageMessage& m) { emit d.clearLocalGameData(m.text("productId"), false); }},
        {QStringLiteral("startApp"),
         [](DialogPage& d, const PageMessage& m) {
             emit d.manageThreadStartApp(m.text("productId"), m.text("startcmd"), m.text("platform"));
         }},
        {QStringLiteral("startAndroidApp"),
         [](DialogPage& d, const PageMessage& m) {
             emit d.adbStartAndroidApp(m.text("productId"), m.text("package"), m.text("startcmd"));
         }},
        {QStringLiteral("checkProductInstall"),
         [](DialogPage& d, const PageMessage& m) { emit d.checkLocalProductIds(m.text("productIds")); }},
        {QStringLiteral("checkProductInstallAll"),
         [](DialogPage& d, const PageMessage&) { emit d.checkLocalProductAll(true); }},
        {QStringLiteral("deleteDownTask"),
         [](DialogPage& d, const PageMessage& m) { emit d.deleteDownLoadTask(m.text("productId")); }},
        {QStringLiteral("openFilePath"), &DialogPage::openFilePath},
        {QStringLiteral("deleteDownloadFile"), &DialogPage::deleteDownloadFile},
        {QStringLiteral("saveSystemConf"),
         [](DialogPage&, const PageMessage& m) { QApi::instance()->saveSystemConfFromPage(m.text("confString")); }},
        {QStringLiteral("clearCache"),
         [](DialogPage& d, const PageMessage&) { emit d.clearCache(d.m_cacheProductId); }},
        {QStringLiteral("openAboutme"), [](DialogPage& d, const PageMessage&) { emit d.openAbountMe(); }},
        {QStringLiteral("selectInstallPath"), &DialogPage::selectInstallPath},
    };
    const auto handler = table.constFind(action);
    if (handler != table.constEnd())
        (*handler)(*this, message);
}

void DialogPage::openFilePath(const PageMessage& message)
{
    DesktopServices::instance()->showInFileManager(PackageFiles::placeToShow(message.text("productId")));
}

void DialogPage::deleteDownloadFile(const PageMessage& message)
{
    // The page is told the result with status 1 for success and 2 for failure, through the queue
    // like any other call.
    if (PackageFiles::removePackage(message.text("productId")))
        deleteFileCallback(1, tr("已成功删除该安装包"));
    else
        deleteFileCallback(2, tr("安装包删除失败，请关闭正在使用它的程序后重试"));
}

void DialogPage::selectInstallPath(const PageMessage& message)
{
    const QString folder = FolderPicker::chooseFolder(tr("selectInstallPath"));
    // A cancelled picker returns "", and then nothing is saved.
    if (folder.isEmpty())
        return;
    QApi* api = QApi::instance();
    // Without a start command, the folder is simply saved and shown.
    if (!message.hasText("startcmd")) {
        api->setSystemConfValue(kInstallPathSetting, CTool::toBase64(folder));
        runScript(PageCall::setUserSelect(folder));
        return;
    }
    const QString startcmd = message.text("startcmd");
    QString program = startcmd;
    // Every "APP_PATH" is replaced: "APP_PATH/game.exe" with the folder "D:/G" becomes
    // "D:/G/game.exe", which must be an existing file.
    program.replace(QLatin1String("APP_PATH"), folder);
    if (!QFileInfo(program).isFile()) {
        // A folder without the game is neither saved nor reported to the client.
        runScript(PageCall::layerMsg(tr("pathNoGame")));
        return;
    }
    api->setSystemConfValue(kInstallPathSetting, CTool::toBase64(folder));
    runScript(PageCall::setUserSelect(folder));
    // An empty or missing version file gives "" for both version fields.
    const QMap<QString, QString> version = api->readVersionData(folder);
    emit manageThreadCrateHasInstallTask(
        message.text("productId"), message.text("productName"), message.text("url"), startcmd,
        message.text("installcmd"), message.text("logo"), message.text("platform"), message.text("package"),
        version.value(QStringLiteral("versionNo")), version.value(QStringLiteral("versionName")), folder);
}

void DialogPage::changeDownload_status(const QString& action, const QString& productId, int downStatus,
                                       const QString& tips, const QString& rate, const QString& runRate,
                                       bool showDisable, const QString& sizeRate)
{
    // PageCall takes its arguments in a different order from this method: status, rate,
    // showDisable, runRate, sizeRate. The status is passed as text and the flag as "1" or "0".
    runScript(PageCall::changeDownLoadStatus(action, productId, tips, QString::number(downStatus), rate,
                                             showDisable ? QStringLiteral("1") : QStringLiteral("0"), runRate,
                                             sizeRate));
}

void DialogPage::changeDownload_error(const QString& productId, const QString& error)
{
    runScript(PageCall::changeDownloadError(productId, error));
}

void DialogPage::requestDeleteDownLoadTask(const QString& id)
{
    runScript(PageCall::deleteDownTask(id));
}

void DialogPage::deleteFileCallback(int status, const QString& tips)
{
    runScript(PageCall::deleteFileCallback(status, tips));
}

void DialogPage::updateLocalProductStatus(const QString& str, bool updateMyGames)
{
    runScript(PageCall::updateLocalProductStatus(str, updateMyGames));
}

void DialogPage::updateSystemConf()
{
    // The page gets the current settings again, through the queue.
    runScript(PageCall::setSystemConf(QApi::instance()->systemConfForPage()));
}

JavascriptCallback* DialogPage::bridge() const
{
    // This is null until the first load has finished.
    return m_bridge.data();
}
