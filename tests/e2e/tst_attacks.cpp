// The client's windows against pages of another site, as an attacker would try them: a link to another origin in
// the main window, a frame and a pop-up of another origin inside the storefront page, forged sign-in results, and
// the bridge's link and path actions. Each row shows that nothing happened, and the storefront's own page still
// works next to it.

#include "PageEvaluate.h"
#include "PageServer.h"
#include "RecordingDesktop.h"
#include "StorefrontPage.h"
#include "StorefrontProcess.h"
#include "StorefrontSignIn.h"
#include "TempAppDir.h"
#include "account/CredentialStore.h"
#include "app/CTool.h"
#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/bridge/DesktopServices.h"
#include "shell/bridge/JavascriptCallback.h"
#include "shell/main/MainPageDispatcher.h"
#include "shell/main/TarvoSDKKFWinApp.h"
#include "shell/signin/LoginDialog.h"
#include "shell/signin/LoginUrls.h"
#include "tasks/TaskManager.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

namespace {

// Tries each way an other-origin page might reach the storefront page (`target` is `parent` or `window.opener`) and
// keeps what happened in `window.__report`, a JSON text, once every attempt has run.
QByteArray reachOutScript(const QByteArray& target)
{
    return "<script>var r = {};"
           "function attempt(name, fn) { try { r[name] = String(fn()); } catch (e) { r[name] = 'blocked'; } }"
           "attempt('location', function () { return " +
           target +
           ".location.href; });"
           "attempt('bridge', function () { " +
           target +
           ".bridge.callback(JSON.stringify({action: 'updateSystemConf', data: {key: 'laucherAppAfter', val: '0'}}));"
           " return 'called'; });"
           "attempt('doAction', function () { " +
           target +
           ".doAction('openFilePath', {path: '/'}); return 'called'; });"
           "attempt('transport', function () { return typeof qt; });"
           "window.__report = JSON.stringify(r);"
           "try { parent.postMessage(window.__report, '*'); } catch (e) {}"
           "document.title = 'done';</script>";
}

} // namespace

class TestAttacks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void otherOriginPageGetsNoBridge();
    void otherOriginFrameCannotReachThePage();
    void otherOriginPopupCannotReachItsOpener();
    void forgedSignInIsIgnored_data();
    void forgedSignInIsIgnored();
    void openUrlKeepsTheTokenOnTheStorefront();
    void openFilePathOpensOnlyLocalPaths();
    void signedInSessionLeavesNoTokenInTheLog();

private:
    void openWindow();
    QWebEnginePage* page() const { return m_window->webView()->page(); }
    // Sends an action from the storefront page, then waits until the window has handled a marker sent after it:
    // messages of one page arrive in order, so everything before the marker has been handled too.
    void sendAction(const QString& action, const QJsonObject& data);
    void waitForMarker();
    CWebPage* waitForPopup(CWebPage* opener);

    std::unique_ptr<StorefrontProcess> m_storefront;
    PageServer m_otherSite;
    std::unique_ptr<TempAppDir> m_appDir;
    std::unique_ptr<TarvoSDKKFWinApp> m_window;
    RecordingDesktop m_desktop;
    QTemporaryDir m_local;
    int m_markers = 0;
};

void TestAttacks::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_storefront = std::make_unique<StorefrontProcess>();
    QVERIFY2(m_storefront->start(), qPrintable(m_storefront->errorString()));
    QVERIFY(m_otherSite.listen());
    QVERIFY(m_local.isValid());

    const QByteArray channel = "<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>";
    // Behaves like the storefront page would, from another origin: waits for the set-up scripts, and otherwise
    // starts the channel itself and asks for a download and a settings change.
    m_otherSite.setPage(QStringLiteral("/page.html"),
                        "<html><head><title>other</title></head><body>" + channel +
                            "<script>window.__setUp = [];"
                            "function pageInit() { window.__setUp.push('pageInit'); }"
                            "function setSystemConf(s) { window.__setUp.push('setSystemConf'); }"
                            "function setAppName(s) { window.__setUp.push('setAppName'); }"
                            "new QWebChannel(qt.webChannelTransport, function (channel) {"
                            "  var b = channel.objects.bridge;"
                            "  b.callback(JSON.stringify({action: 'downGame', data: {productId: '1001', url: "
                            "'http://127.0.0.1:1/evil.zip', productName: 'evil'}}));"
                            "  b.callback(JSON.stringify({action: 'updateSystemConf', data: {key: "
                            "'laucherAppAfter', val: '0'}}));"
                            "});</script></body></html>");
    m_otherSite.setPage(QStringLiteral("/frame.html"), "<html><body>" + reachOutScript("parent") + "</body></html>");
    m_otherSite.setPage(QStringLiteral("/popup.html"), "<html><head><title>popup</title></head><body>" +
                                                           reachOutScript("window.opener") + "</body></html>");
    m_otherSite.setPage(QStringLiteral("/landing.html"), "<html><head><title>landed</title></head></html>");
    // Calls every method its channel offers with a success address, as if the pop-up had navigated there; the channel
    // script's own helpers and QObject's deleteLater (which the channel refuses for registered objects) aside.
    m_otherSite.setPage(QStringLiteral("/forge.html"),
                        "<html><head><title>forging</title></head><body>" + channel +
                            "<script>new QWebChannel(qt.webChannelTransport, function (channel) {"
                            "  var b = channel.objects.bridge, called = [];"
                            "  for (var name in b) {"
                            "    if (typeof b[name] !== 'function' || /^(unwrap|signalEmitted|deleteLater)/.test(name))"
                            "      continue;"
                            "    try { b[name](decodeURIComponent(location.hash.substring(1))); called.push(name); }"
                            "    catch (e) {}"
                            "  }"
                            "  document.title = 'called:' + called.join(',');"
                            "});</script></body></html>");
}

void TestAttacks::init()
{
    QVERIFY(m_storefront->reset());
    m_appDir = std::make_unique<TempAppDir>();
    useClientAppDir(*m_appDir, m_storefront->baseUrl().toString(), QStringLiteral("Attack Center"));
    CredentialStore::clearCredentials();
    DesktopServices::setInstance(&m_desktop);
    m_desktop.opened.clear();
}

void TestAttacks::cleanup()
{
    m_window.reset();
    DesktopServices::setInstance(nullptr);
    CredentialStore::clearCredentials();
    forgetClientAppDir();
    m_appDir.reset();
}

void TestAttacks::openWindow()
{
    m_window = std::make_unique<TarvoSDKKFWinApp>();
    QSignalSpy loaded(m_window.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    const QMap<QString, QString> stored = CredentialStore::loadCredentials();
    m_window->startMainPage(stored.value(QStringLiteral("uid")), stored.value(QStringLiteral("token")));
    m_window->show();
    QVERIFY(loaded.wait(30000));
}

void TestAttacks::sendAction(const QString& action, const QJsonObject& data)
{
    QVERIFY(sendPageAction(page(), action, data));
    waitForMarker();
}

void TestAttacks::waitForMarker()
{
    const QString marker = QStringLiteral("testMarker%1").arg(++m_markers);
    QSignalSpy events(m_window->bridge(), &JavascriptCallback::mainPageEvent);
    QCOMPARE(evaluate(page(), QStringLiteral("doAction('%1', {}); true").arg(marker)).toBool(), true);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(events.cbegin(), events.cend(), [&](const QList<QVariant>& e) { return e.value(0) == marker; }),
        15000);
}

CWebPage* TestAttacks::waitForPopup(CWebPage* opener)
{
    if (!QTest::qWaitFor([opener] { return !opener->popups().isEmpty(); }, 15000))
        return nullptr;
    return opener->popups().last().data();
}

void TestAttacks::otherOriginPageGetsNoBridge()
{
    openWindow();
    JavascriptCallback* bridge = m_window->bridge();
    const QString settingBefore = QApi::instance()->systemConf(QStringLiteral("laucherAppAfter"));

    // A link on the storefront page leads to another site.
    const QUrl storefrontPage = m_window->webView()->url();
    QSignalSpy finished(m_window->webView(), &QWebEngineView::loadFinished);
    QVERIFY(evaluate(page(), QStringLiteral("location.href = '%1/page.html'; true").arg(m_otherSite.base())).toBool());
    QVERIFY(finished.wait(15000));
    QCOMPARE(m_window->webView()->url().port(), int(m_otherSite.port()));

    // Its own channel start-up reaches the bridge object, whose messages are dropped by the page's address.
    QTRY_COMPARE_WITH_TIMEOUT(bridge->droppedMessages(), 2, 15000);
    // The window's loadFinished slot ran before this evaluation was queued: no set-up script ran.
    QCOMPARE(evaluate(page(), QStringLiteral("JSON.stringify([typeof doAction, window.__setUp])")).toString(),
             QStringLiteral(R"(["undefined",[]])"));
    QVERIFY(TaskManager::instance()->getTask(QStringLiteral("1001")).value(QStringLiteral("productId")).isEmpty());
    QCOMPARE(QApi::instance()->systemConf(QStringLiteral("laucherAppAfter")), settingBefore);

    // A link back to the storefront: the page has its bridge again and reports ready through it.
    QSignalSpy loaded(m_window.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    QVERIFY(evaluate(page(), QStringLiteral("location.href = '%1'; true").arg(storefrontPage.toString())).toBool());
    QVERIFY(loaded.wait(30000));
    sendAction(QStringLiteral("openUrl"), QJsonObject{{"url", m_storefront->baseUrl().toString() + "/help"}});
    QCOMPARE(m_desktop.opened.size(), 1);
}

void TestAttacks::otherOriginFrameCannotReachThePage()
{
    openWindow();
    const QString settingBefore = QApi::instance()->systemConf(QStringLiteral("laucherAppAfter"));
    QVERIFY(evaluate(page(), QStringLiteral("window.__frameReport = null;"
                                            "window.addEventListener('message', function (e) {"
                                            "  if (e.origin === '%1') window.__frameReport = e.data; });"
                                            "var f = document.createElement('iframe'); f.style.display = 'none';"
                                            "f.src = '%1/frame.html'; document.body.appendChild(f); true")
                                 .arg(m_otherSite.base()))
                .toBool());
    QString report;
    QTRY_VERIFY_WITH_TIMEOUT(!(report = evaluate(page(), QStringLiteral("window.__frameReport")).toString()).isEmpty(),
                             15000);
    const QJsonObject result = QJsonDocument::fromJson(report.toUtf8()).object();
    QCOMPARE(result.value("location").toString(), QStringLiteral("blocked"));
    QCOMPARE(result.value("bridge").toString(), QStringLiteral("blocked"));
    QCOMPARE(result.value("doAction").toString(), QStringLiteral("blocked"));
    QCOMPARE(result.value("transport").toString(), QStringLiteral("undefined"));

    waitForMarker();
    QCOMPARE(QApi::instance()->systemConf(QStringLiteral("laucherAppAfter")), settingBefore);
    QVERIFY(m_desktop.opened.isEmpty());
}

void TestAttacks::otherOriginPopupCannotReachItsOpener()
{
    openWindow();
    const QString settingBefore = QApi::instance()->systemConf(QStringLiteral("laucherAppAfter"));
    QVERIFY(evaluate(page(), QStringLiteral("window.open('%1/popup.html'); true").arg(m_otherSite.base())).toBool());
    CWebPage* popup = waitForPopup(m_window->webView());
    QVERIFY(popup);
    QTRY_COMPARE_WITH_TIMEOUT(popup->title(), QStringLiteral("done"), 15000);
    const QJsonObject result =
        QJsonDocument::fromJson(evaluate(popup->page(), QStringLiteral("window.__report")).toString().toUtf8())
            .object();
    QCOMPARE(result.value("location").toString(), QStringLiteral("blocked"));
    QCOMPARE(result.value("bridge").toString(), QStringLiteral("blocked"));
    QCOMPARE(result.value("doAction").toString(), QStringLiteral("blocked"));

    waitForMarker();
    QCOMPARE(QApi::instance()->systemConf(QStringLiteral("laucherAppAfter")), settingBefore);
    QVERIFY(m_desktop.opened.isEmpty());
}

void TestAttacks::forgedSignInIsIgnored_data()
{
    // SUCCESS stands for the storefront's success address, OTHER for the other site.
    QTest::addColumn<QString>("popupUrl");
    QTest::addColumn<QString>("doneTitle");
    QTest::newRow("success host in another site's query")
        << "OTHER/landing.html?next=127.0.0.1&successUrl=SUCCESS&uid=666&authToken=EVIL"
        << "landed";
    QTest::newRow("pop-up calls its channel with a success address")
        << "OTHER/forge.html#SUCCESS%3Fuid%3D666%26authToken%3DEVIL"
        << "called:";
}

void TestAttacks::forgedSignInIsIgnored()
{
    QFETCH(QString, popupUrl);
    QFETCH(QString, doneTitle);
    popupUrl.replace(QLatin1String("OTHER"), m_otherSite.base());
    popupUrl.replace(QLatin1String("SUCCESS"), LoginUrls::successUrl());

    openWindow();
    m_window->dispatcher()->dispatch(QStringLiteral("openLoginDialog"),
                                     QStringLiteral(R"({"action":"openLoginDialog","data":{}})"));
    LoginDialog* dialog = m_window->loginDialog();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isFirstLoad(), 30000);
    QSignalSpy signedIn(dialog, &LoginDialog::setUserInfo);

    // The sign-in page opens a window on another site (a sign-in through another provider, say).
    QVERIFY(evaluate(dialog->webView()->page(), QStringLiteral("window.open('%1'); true").arg(popupUrl)).toBool());
    CWebPage* popup = waitForPopup(dialog->webView());
    QVERIFY(popup);
    QTRY_COMPARE_WITH_TIMEOUT(popup->title(), doneTitle, 15000);

    QCOMPARE(signedIn.count(), 0);
    QVERIFY(CredentialStore::loadCredentials().isEmpty());
    QVERIFY(m_window->authToken().isEmpty());
}

void TestAttacks::openUrlKeepsTheTokenOnTheStorefront()
{
    QVERIFY(CredentialStore::saveCredentials(QStringLiteral("42"), QStringLiteral("secret-token")));
    openWindow();
    const QString own = m_storefront->baseUrl().toString() + QStringLiteral("/recharge");
    const QString otherPort = QStringLiteral("http://127.0.0.1:%1/recharge").arg(m_otherSite.port());
    sendAction(QStringLiteral("openUrl"), QJsonObject{{"url", otherPort}});
    sendAction(QStringLiteral("openUrl"), QJsonObject{{"url", own}});
    QCOMPARE(m_desktop.opened, QList<QUrl>({QUrl(otherPort), QUrl(own + QStringLiteral("?authToken=secret-token"))}));
}

void TestAttacks::openFilePathOpensOnlyLocalPaths()
{
    openWindow();
    sendAction(QStringLiteral("openFilePath"), QJsonObject{{"path", "sftp://127.0.0.1/etc"}});
    sendAction(QStringLiteral("openFilePath"), QJsonObject{{"path", "file:///etc"}});
    sendAction(QStringLiteral("openFilePath"), QJsonObject{{"path", m_local.path()}});
    QCOMPARE(m_desktop.opened, QList<QUrl>({QUrl::fromLocalFile(m_local.path())}));
}

void TestAttacks::signedInSessionLeavesNoTokenInTheLog()
{
    // With the debug log on, every line goes through the client's handler into Data/logs.
    QApi::instance()->setSystemConfValue(QStringLiteral("debug"), QStringLiteral("1"));
    QVERIFY(QApi::instance()->isDebug());
    const QtMessageHandler previous = qInstallMessageHandler(&CTool::messageHandler);
    const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });

    openWindow();
    QVERIFY(signInThroughDialog(m_window.get(), QStringLiteral("demo"), QStringLiteral("demo123")));
    const QString token = m_window->authToken();
    QVERIFY(token.size() >= 8);
    // The page receives the sign-in and sends actions with it; the main page is loaded again with the token.
    sendAction(QStringLiteral("openUrl"), QJsonObject{{"url", m_storefront->baseUrl().toString() + "/help"}});
    QSignalSpy loaded(m_window.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    m_window->loadMainPage(TarvoSDKKFWinApp::mainPageUrl(token), token);
    QVERIFY(loaded.wait(30000));
    waitForMarker();
    m_window.reset();

    QDir logs(QApi::instance()->logDir());
    const QStringList files = logs.entryList({QStringLiteral("*.log")}, QDir::Files);
    QVERIFY(!files.isEmpty());
    for (const QString& name : files) {
        QFile file(logs.filePath(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("authToken"));
        QVERIFY2(!text.contains(token.toUtf8()), qPrintable(name + " holds the token"));
        QVERIFY2(!text.contains("demo123"), qPrintable(name + " holds the password"));
    }
}

QTEST_MAIN(TestAttacks)
#include "tst_attacks.moc"
