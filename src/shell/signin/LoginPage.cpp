#include "shell/signin/LoginPage.h"

#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/bridge/JavascriptCallback.h"
#include "shell/bridge/PageScripts.h"
#include "shell/bridge/PageTrust.h"
#include "shell/dialogs/LocalPage.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QIcon>
#include <QWebChannel>
#include <QWebEngineSettings>

// Outside any namespace, as the resource system requires.
static void initLoginPageResources()
{
    Q_INIT_RESOURCE(gcpages);
    Q_INIT_RESOURCE(gcimages);
}

LoginPage::LoginPage(QWidget* parent)
    : CFramelessWindow(parent)
{
    initLoginPageResources();
    setObjectName(QStringLiteral("LoginPage"));
    setFixedSize(kWidth, kHeight);
    setResizable(false);
    setWindowIcon(QIcon(QStringLiteral(":/images/Resources/images/system.ico")));
    setWindowTitle(tr("请登录"));

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    m_webEngineView = new CWebPage(central);
    m_webEngineView->setObjectName(QStringLiteral("webEngineView"));
    m_webEngineView->setContextMenuPolicy(Qt::NoContextMenu);
    m_webEngineView->setGeometry(0, 0, kWidth, kHeight);
    m_webEngineView->setFixedSize(kWidth, kHeight);
    m_page = new LocalPage(m_webEngineView);
    m_webEngineView->setPage(m_page);
    QWebEngineSettings* settings = m_page->settings();
    // The page signs in against the storefront's API from the bundle.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    setCentralWidget(central);

    connect(m_webEngineView, &CWebPage::loadFinished, this, &LoginPage::Webview_webEngineView_loadFinished);
    m_webEngineView->setUrl(QUrl(pageUrl()));
}

// The bridge forgets this window by itself (it holds it in a QPointer).
LoginPage::~LoginPage() = default;

QString LoginPage::pageUrl()
{
    return QStringLiteral("qrc:/html/Resources/html/loginPage.html");
}

JavascriptCallback* LoginPage::sharedBridge()
{
    static QPointer<JavascriptCallback> bridge;
    if (!bridge && QCoreApplication::instance())
        bridge = new JavascriptCallback(QCoreApplication::instance());
    return bridge.data();
}

void LoginPage::resetPage()
{
    m_page->runJavaScript(QStringLiteral("resetPage();"));
}

void LoginPage::Webview_webEngineView_loadFinished(bool s)
{
    qDebug() << "load";
    // A link the page may not follow ends as a failed load of the address already shown: that document keeps the
    // channel and scripts it has, and the window stays as it is.
    if (!s && m_channel && m_page->url() == m_setUpUrl)
        return;

    JavascriptCallback* bridge = sharedBridge();
    connect(bridge, &JavascriptCallback::loginPageLoadSuccess, this, &LoginPage::loginPage_mainPageLoadSuccess,
            Qt::UniqueConnection);
    connect(bridge, &JavascriptCallback::moveMainWindow, this, &LoginPage::JS_moveMainWindow, Qt::UniqueConnection);
    connect(bridge, &JavascriptCallback::mainPageEvent, this, &LoginPage::JS_mainPageEvent, Qt::UniqueConnection);
    bridge->setOwnerWindow(this);
    // Only the bundled page may sign in through this bridge.
    bridge->attachPage(m_page, PageTrust());
    auto* channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    m_page->setWebChannel(channel);
    if (m_channel)
        m_channel->deleteLater();
    m_channel = channel;
    m_setUpUrl = m_page->url();

    if (bridge->pageIsTrusted()) {
        const QApi* api = QApi::instance();
        for (const QString& script : PageScripts::loginPage(api->apiHost(), api->productCode()))
            m_page->runJavaScript(script);
    }

    resize(kWidth, kHeight);
    centerOnScreen();
    show();
    emit pageReady();
}

void LoginPage::JS_moveMainWindow()
{
    startNativeMove();
}

void LoginPage::JS_mainPageEvent(const QString& action, const QString&)
{
    if (action == QLatin1String("window_small")) {
        Contols_smallButton_clicked();
    } else if (action == QLatin1String("window_hide")) {
        hide();
    } else if (action == QLatin1String("window_close")) {
        Contols_closeButton_clicked();
    } else if (action == QLatin1String("window_full")) {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    }
}

void LoginPage::loginPage_mainPageLoadSuccess(const QString&) {}

void LoginPage::Contols_closeButton_clicked()
{
    emit applicationExitRequested(0);
}

void LoginPage::Contols_smallButton_clicked()
{
    showMinimized();
}

void LoginPage::closeEvent(QCloseEvent* event)
{
    // Closing the sign-in window ends the client, the same as its close button.
    event->ignore();
    Contols_closeButton_clicked();
}
