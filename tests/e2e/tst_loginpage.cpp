// The local login page against the real storefront: the first window when the deployment requires a sign-in, the
// three ways to sign in, the main window each sign-in opens, and the window's own actions.

#include "PageEvaluate.h"
#include "RecordingDesktop.h"
#include "StorefrontPage.h"
#include "StorefrontProcess.h"
#include "TempAppDir.h"
#include "account/CredentialStore.h"
#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/bridge/JavascriptCallback.h"
#include "shell/frameless/FramelessHitTest.h"
#include "shell/main/ClientWindows.h"
#include "shell/main/TarvoSDKKFWinApp.h"
#include "shell/signin/LoginPage.h"
#include "tasks/ManageThread.h"

#include <QApplication>
#include <QCloseEvent>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// The phone number used by every phone-form case. It has 11 digits, so kPhone.left(10) is one
// digit short, which phoneSignIn uses to keep the send button disabled.
const QString kPhone = QStringLiteral("13800138000");

// Sets a field as typing does: the page follows its "input" events.
QString fill(const QString& id, const QString& value)
{
    // Every fill() script ends in ";", so several of them and further statements can be joined
    // into one evaluation. Callers append an expression such as "true" so the evaluation has a
    // result to return.
    return QStringLiteral("(function(){var e=document.getElementById(%1);e.value=%2;"
                          "e.dispatchEvent(new Event('input',{bubbles:true}));})();")
        .arg(jsLiteral(id), jsLiteral(value));
}

// One completed local sign-in as the bridge reported it.
struct SignIn
{
    // Filled by signInFrom from fixed argument positions of localSignInCompleted, not by name.
    QString uid;
    QString username;
    QString nickName;
    QString ptToken;
    QString url;
    QString authToken;
};

// Takes the arguments of the most recent emission the spy recorded. Indexes 0, 1 and 2 give uid,
// username and nickName, and 4, 5 and 6 give ptToken, url and authToken; index 3 is skipped.
// QList::last() on an empty list is undefined, so every caller waits for mainWindowOpened before
// calling this.
SignIn signInFrom(const QSignalSpy& spy)
{
    const QList<QVariant> a = spy.last();
    return {a[0].toString(), a[1].toString(), a[2].toString(), a[4].toString(), a[5].toString(), a[6].toString()};
}

} // namespace

// Holds one storefront process for the whole run. Each test gets its own temporary app dir, config
// and empty credential store, and builds its own ClientWindows; cleanup tears these down in
// reverse order.
class TestLoginPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpChoice_data();
    void startUpChoice();
    void windowAndPageSetUp();
    void linksOpenInTheBrowser_data();
    void linksOpenInTheBrowser();
    void formMessages_data();
    void formMessages();
    void passwordSignInOpensTheStorefront();
    void phoneSignIn();
    void qrSignIn();
    void expiredQrCodeOffersANewOne();
    void noSecondSignInWhileTheFirstIsHandedOver_data();
    void noSecondSignInWhileTheFirstIsHandedOver();
    void windowActions_data();
    void windowActions();
    void closeButtonEndsTheClient_data();
    void closeButtonEndsTheClient();
    void failedLoadStillSetsUpAndShows();

private:
    void useConfig(const QString& mustLogin);
    void openLoginPage();
    LoginPage* loginPage() const { return m_windows->loginPage(); }
    QWebEnginePage* page() const { return loginPage()->webView()->page(); }
    QVariant js(const QString& script) const { return evaluate(page(), script); }
    QString text(const QString& selector) const
    {
        return js(QStringLiteral("$(%1).text()").arg(jsLiteral(selector))).toString();
    }
    void chooseMethod(int type);
    // Signs in with the password form and waits until the main window it opens has its page ready.
    void signInWithPassword(SignIn* result);

    std::unique_ptr<StorefrontProcess> m_storefront;
    std::unique_ptr<TempAppDir> m_appDir;
    std::unique_ptr<ClientWindows> m_windows;
    RecordingDesktop m_desktop;
};

void TestLoginPage::initTestCase()
{
    // Test mode must be on before anything resolves a standard path, so credentials and settings
    // stay out of the user's real locations.
    QStandardPaths::setTestModeEnabled(true);
    // Registering the pointer type lets QSignalSpy record mainWindowOpened's argument and lets
    // value<TarvoSDKKFWinApp*>() read it back.
    qRegisterMetaType<TarvoSDKKFWinApp*>();
    m_storefront = std::make_unique<StorefrontProcess>();
    // If the storefront cannot start, the whole run stops here with its error text.
    QVERIFY2(m_storefront->start(), qPrintable(m_storefront->errorString()));
}

void TestLoginPage::init()
{
    // Resets the storefront for each test. Without this, the per-path request counters that
    // formMessages compares and any pending QR or SMS codes would carry over from earlier tests.
    QVERIFY(m_storefront->reset());
    m_appDir = std::make_unique<TempAppDir>();
    useConfig(QStringLiteral("1"));
    CredentialStore::clearCredentials();
    // Links the page opens are recorded in m_desktop rather than opened for real. The list is
    // emptied so each test counts only its own.
    DesktopServices::setInstance(&m_desktop);
    m_desktop.opened.clear();
}

void TestLoginPage::cleanup()
{
    // The windows are destroyed first, while the desktop hook and the app dir they were started
    // with still exist.
    m_windows.reset();
    DesktopServices::setInstance(nullptr);
    CredentialStore::clearCredentials();
    forgetClientAppDir();
    m_appDir.reset();
}

void TestLoginPage::useConfig(const QString& mustLogin)
{
    // Points the client's config at the local storefront. The last argument is a JSON fragment:
    // mustLogin "0" gives "mustLogin":"0". The value stays a string, as the config carries it.
    useClientAppDir(*m_appDir, m_storefront->baseUrl().toString(), QStringLiteral("Login Center"),
                    QStringLiteral("\"mustLogin\":\"%1\"").arg(mustLogin));
}

void TestLoginPage::openLoginPage()
{
    // Relies on init's defaults, mustLogin "1" and no stored credentials, so start() must open the
    // login page and no main window. pageReady alone is not enough: the later poll waits until the
    // bridge object and the client-supplied globals are visible to scripts.
    m_windows = std::make_unique<ClientWindows>();
    m_windows->start();
    QVERIFY(loginPage());
    QVERIFY(!m_windows->mainWindow());
    QSignalSpy ready(loginPage(), &LoginPage::pageReady);
    QVERIFY(ready.wait(30000));
    // The channel is up (pageInit ran) and the client's values are in place.
    QTRY_VERIFY_WITH_TIMEOUT(js(QStringLiteral("typeof window.bridge === 'object' && App.ready && apiHost !== ''"
                                               " && deviceId === 'ririz'"))
                                 .toBool(),
                             10000);
}

void TestLoginPage::chooseMethod(int type)
{
    // The click and the check run in one script, so LoginPage.type() is read right after the tab's
    // click handler. The tests use 0 for the password form, 1 for the phone form and 2 for QR.
    QVERIFY(
        js(QStringLiteral("$('.login-tab[data-type=\"%1\"]').click(); LoginPage.type() === %1").arg(type)).toBool());
}

void TestLoginPage::signInWithPassword(SignIn* result)
{
    // Both spies exist before the submit, so no emission can be missed. The wait is on the window
    // opening, and by then exactly one completion must have been reported. A failed QVERIFY here
    // returns only from this helper, so callers check QTest::currentTestFailed() afterwards.
    chooseMethod(0);
    QSignalSpy completed(LoginPage::sharedBridge(), &JavascriptCallback::localSignInCompleted);
    QSignalSpy opened(m_windows.get(), &ClientWindows::mainWindowOpened);
    js(fill(QStringLiteral("username"), QStringLiteral("demo")) + fill(QStringLiteral("password"), "demo123") +
       QStringLiteral("$('#agree').prop('checked', true); $('#passwordSubmit').click(); true"));
    QVERIFY(opened.wait(20000));
    QCOMPARE(completed.count(), 1);
    *result = signInFrom(completed);
    TarvoSDKKFWinApp* window = m_windows->mainWindow();
    // The window announced by the signal must be the one ClientWindows now holds.
    QCOMPARE(opened.first().first().value<TarvoSDKKFWinApp*>(), window);
    // isFirstLoad turning false means the main page finished its first load.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isFirstLoad(), 30000);
}

void TestLoginPage::startUpChoice_data()
{
    // Only a required sign-in with nothing stored starts on the login page. A stored sign-in, or
    // mustLogin "0", goes straight to the main window.
    QTest::addColumn<QString>("mustLogin");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("loginPage");
    QTest::newRow("required, none stored") << "1" << false << true;
    QTest::newRow("required, stored") << "1" << true << false;
    QTest::newRow("not required") << "0" << false << false;
    QTest::newRow("not required, stored") << "0" << true << false;
}

void TestLoginPage::startUpChoice()
{
    QFETCH(QString, mustLogin);
    QFETCH(bool, stored);
    QFETCH(bool, loginPage);
    useConfig(mustLogin);
    if (stored)
        QVERIFY(CredentialStore::saveCredentials(QStringLiteral("10001"), QStringLiteral("stored-token")));

    // The static decision and the real start() must agree for each row.
    QCOMPARE(ClientWindows::startsWithLoginPage(mustLogin, stored), loginPage);
    m_windows = std::make_unique<ClientWindows>();
    m_windows->start();
    QCOMPARE(m_windows->loginPage() != nullptr, loginPage);
    QCOMPARE(m_windows->mainWindow() != nullptr, !loginPage);
    if (!loginPage) {
        // The storefront is asked for with the stored token, if any.
        const QUrlQuery query(m_windows->mainWindow()->webView()->url());
        QCOMPARE(query.queryItemValue(QStringLiteral("authToken")),
                 stored ? QStringLiteral("stored-token") : QString());
    }
}

void TestLoginPage::windowAndPageSetUp()
{
    openLoginPage();
    LoginPage* window = loginPage();
    QCOMPARE(window->objectName(), QStringLiteral("LoginPage"));
    // Size, minimum and maximum are all 1200x650, so the window cannot be resized, and the web
    // view covers it exactly.
    QCOMPARE(window->size(), QSize(1200, 650));
    QCOMPARE(window->minimumSize(), QSize(1200, 650));
    QCOMPARE(window->maximumSize(), QSize(1200, 650));
    QCOMPARE(window->windowTitle(), QStringLiteral("请登录"));
    QCOMPARE(window->webView()->geometry(), QRect(0, 0, 1200, 650));
    QCOMPARE(window->webView()->objectName(), QStringLiteral("webEngineView"));
    QVERIFY(window->isVisible());
    QCOMPARE(window->pos(), FramelessHitTest::centeredPosition(window->size()));
    QCOMPARE(LoginPage::sharedBridge()->ownerWindow(), window);

    const QApi* api = QApi::instance();
    // The page's globals come from the client's QApi values, and the referrer reuses apiHost.
    QCOMPARE(js(QStringLiteral("apiHost")).toString(), api->apiHost());
    QCOMPARE(js(QStringLiteral("productCode")).toString(), api->productCode());
    QCOMPARE(js(QStringLiteral("pageconfig.referrer")).toString(), api->apiHost());

    // Pressing the brand panel drags the window.
    QSignalSpy move(LoginPage::sharedBridge(), &JavascriptCallback::moveMainWindow);
    // The event bubbles so that a listener on an ancestor of #brand also sees it. The count is
    // polled because the bridge call arrives over the web channel after the script returns.
    js(QStringLiteral("document.getElementById('brand').dispatchEvent("
                      "new MouseEvent('mousedown', {bubbles: true, button: 0})); true"));
    QTRY_COMPARE(move.count(), 1);

    // Resetting clears what was typed.
    js(fill(QStringLiteral("username"), QStringLiteral("demo")) + QStringLiteral("true"));
    window->resetPage();
    // Polled rather than read once, because the page's field is read through a separate evaluation
    // after resetPage().
    QTRY_COMPARE(js(QStringLiteral("$('#username').val()")).toString(), QString());

    // The chosen method is remembered for the next time.
    chooseMethod(1);
    // localStorage stores strings, so type 1 reads back as "1".
    QCOMPARE(js(QStringLiteral("localStorage.getItem('loginType')")).toString(), QStringLiteral("1"));
    chooseMethod(0);
    QCOMPARE(js(QStringLiteral("localStorage.getItem('loginType')")).toString(), QStringLiteral("0"));
}

void TestLoginPage::linksOpenInTheBrowser_data()
{
    // A %1 in path is replaced by the product code. The register row has no placeholder.
    QTest::addColumn<QString>("selector");
    QTest::addColumn<QString>("path");
    QTest::newRow("agreement") << "#passwordPanel .agree a:first"
                               << "/agreement/show/type/1/productCode/%1.html";
    QTest::newRow("privacy") << "#passwordPanel .agree a:last"
                             << "/agreement/show/type/2/productCode/%1.html";
    QTest::newRow("register") << "#passwordPanel .foot a"
                              << "/gamesite/register";
}

void TestLoginPage::linksOpenInTheBrowser()
{
    QFETCH(QString, selector);
    QFETCH(QString, path);
    openLoginPage();
    js(QStringLiteral("$(%1).click(); true").arg(jsLiteral(selector)));
    // Exactly one URL, since init emptied the record. For the agreement row with product code X,
    // the expected URL is the website followed by "/agreement/show/type/1/productCode/X.html".
    QTRY_COMPARE(m_desktop.opened.size(), 1);
    const QString expected = QApi::instance()->website() + path.arg(QApi::instance()->productCode());
    QCOMPARE(m_desktop.opened.first(), QUrl(expected));
}

void TestLoginPage::formMessages_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("tips");
    QTest::addColumn<QString>("message");
    // An empty endpoint means the page must stop before sending anything, so both login endpoints
    // must show zero requests.
    QTest::addColumn<QString>("endpoint"); // asked for only when the page got past its own checks

    const QString user = fill(QStringLiteral("username"), QStringLiteral("demo"));
    const QString password = fill(QStringLiteral("password"), QStringLiteral("demo123"));
    const QString agree = QStringLiteral("$('#agree').prop('checked', true);");
    const QString submit = QStringLiteral("$('#passwordSubmit').click();");
    // Enter in the password field submits as the button does.
    const QString enter = QStringLiteral("document.getElementById('password').dispatchEvent("
                                         "new KeyboardEvent('keydown', {key: 'Enter', bubbles: true}));");
    const QString phoneSubmit = QStringLiteral("$('#phoneSubmit').click();");
    // Points the page's own apiHost at port 1 on the loopback address. The request never reaches
    // the storefront, so the network-failure message shows while both storefront counters stay at
    // zero.
    const QString noStorefront = QStringLiteral("apiHost = 'http://127.0.0.1:1/';");

    QTest::newRow("agreement unticked") << 0 << user + password + submit << "#passwordTips"
                                        << "请阅读并同意用户协议"
                                        << "";
    QTest::newRow("no user name") << 0 << agree + password + submit << "#passwordTips"
                                  << "请输入您的用户名"
                                  << "";
    // A name made only of spaces counts as missing. This row submits with Enter instead of the
    // button.
    QTest::newRow("blank user name") << 0 << agree + fill("username", "   ") + password + enter << "#passwordTips"
                                     << "请输入您的用户名"
                                     << "";
    QTest::newRow("no password") << 0 << agree + user + enter << "#passwordTips"
                                 << "请输入您的账号密码"
                                 << "";
    // This row passes the page's own checks, so the storefront sees exactly one request to
    // /app/loginApp and answers with the error shown.
    QTest::newRow("wrong password") << 0 << agree + user + fill("password", "wrong") + enter << "#passwordTips"
                                    << "用户名或密码错误"
                                    << "/app/loginApp";
    QTest::newRow("phone without code") << 1 << fill("phone", kPhone) + phoneSubmit << "#phoneTips"
                                        << "请输入手机号和验证码"
                                        << "";
    QTest::newRow("code without phone") << 1 << fill("code", "123456") + phoneSubmit << "#phoneTips"
                                        << "请输入手机号和验证码"
                                        << "";
    // Like the wrong password row, this one reaches the storefront, here through
    // /app/loginByPhone.
    QTest::newRow("wrong code") << 1 << fill("phone", kPhone) + fill("code", "000000") + phoneSubmit << "#phoneTips"
                                << "验证码错误或已过期"
                                << "/app/loginByPhone";
    QTest::newRow("password, storefront unreachable")
        << 0 << noStorefront + agree + user + password + submit << "#passwordTips"
        << "网络失败，请重试或联系客服"
        << "";
    QTest::newRow("phone, storefront unreachable")
        << 1 << noStorefront + fill("phone", kPhone) + fill("code", "123456") + phoneSubmit << "#phoneTips"
        << "网络失败，请重试或联系客服"
        << "";
}

void TestLoginPage::formMessages()
{
    QFETCH(int, type);
    QFETCH(QString, script);
    QFETCH(QString, tips);
    QFETCH(QString, message);
    QFETCH(QString, endpoint);
    openLoginPage();
    chooseMethod(type);
    QSignalSpy completed(LoginPage::sharedBridge(), &JavascriptCallback::localSignInCompleted);

    js(script + QStringLiteral("true"));
    // Polled because a message from a storefront reply arrives after the script returns.
    QTRY_COMPARE(text(tips), message);
    QVERIFY(!m_windows->mainWindow());
    QCOMPARE(completed.count(), 0);
    // A failed attempt must store nothing.
    QVERIFY(CredentialStore::loadCredentials().isEmpty());
    // The form can be sent again.
    QVERIFY(
        !js(QStringLiteral("$('#passwordSubmit').prop('disabled') || $('#phoneSubmit').prop('disabled')")).toBool());
    const QJsonObject paths = m_storefront->stats().value("paths").toObject();
    // Each endpoint's counter must be 1 if it is this row's endpoint and 0 otherwise. For example,
    // the wrong code row expects loginByPhone at 1 and loginApp at 0.
    for (const QString& path : {QStringLiteral("/app/loginApp"), QStringLiteral("/app/loginByPhone")})
        QCOMPARE(paths.value(path).toObject().value("requests").toInt(), path == endpoint ? 1 : 0);
}

void TestLoginPage::passwordSignInOpensTheStorefront()
{
    openLoginPage();
    // A guarded pointer, so the login window can still be reached after the main window takes
    // over.
    QPointer<LoginPage> window = loginPage();
    SignIn signIn;
    signInWithPassword(&signIn);
    // The helper's QVERIFY returns only from the helper, so the failure is checked here before
    // reading its result.
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(signIn.uid, QStringLiteral("10001"));
    QCOMPARE(signIn.username, QStringLiteral("demo"));
    QCOMPARE(signIn.nickName, QStringLiteral("演示玩家"));
    QVERIFY(!signIn.authToken.isEmpty());
    QVERIFY(!signIn.ptToken.isEmpty());
    // The bridge reports two separate tokens. The stored one and the one in the main window's URL
    // are authToken.
    QVERIFY(signIn.ptToken != signIn.authToken);

    // The sign-in is kept with the storefront's token, which opens the storefront at the next start.
    const QMap<QString, QString> stored = CredentialStore::loadCredentials();
    QCOMPARE(stored.value(QStringLiteral("uid")), signIn.uid);
    QCOMPARE(stored.value(QStringLiteral("token")), signIn.authToken);

    TarvoSDKKFWinApp* main = m_windows->mainWindow();
    const QUrl url = main->webView()->url();
    // Runs of slashes are collapsed before comparing. A base URL ending in "/" joined to
    // "/app/ririz" gives "//app/ririz", which still matches.
    QCOMPARE(url.path().replace(QRegularExpression(QStringLiteral("/+")), QStringLiteral("/")),
             QStringLiteral("/app/ririz"));
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("authToken")), signIn.authToken);
    QCOMPARE(main->authToken(), signIn.authToken);
    QCOMPARE(main->uid(), signIn.uid);
    QCOMPARE(main->username(), signIn.username);
    QVERIFY(main->isVisible());
    // Polled because the main window reaches full opacity only after its page is ready.
    QTRY_COMPARE(main->windowOpacity(), 1.0);
    // The main window took over: the login window is hidden and its form cleared for another time.
    QVERIFY(!window->isVisible());
    QTRY_VERIFY(js(QStringLiteral("$('#password').val() === '' && $('#username').val() === '' && "
                                  "!$('#passwordSubmit').prop('disabled')"))
                    .toBool());

    // Signing in again (the login window shown once more) replaces the main window.
    QPointer<TarvoSDKKFWinApp> first = main;
    // Showing the login window again stands for a user returning to it. The second sign-in must
    // delete the first main window, bring a new token, and overwrite the stored one.
    window->show();
    SignIn again;
    signInWithPassword(&again);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY(first.isNull());
    QVERIFY(m_windows->mainWindow());
    QCOMPARE(m_windows->mainWindow()->authToken(), again.authToken);
    QVERIFY(again.authToken != signIn.authToken);
    QVERIFY(!window->isVisible());
    QCOMPARE(CredentialStore::loadCredentials().value(QStringLiteral("token")), again.authToken);
}

void TestLoginPage::phoneSignIn()
{
    openLoginPage();
    chooseMethod(1);
    const QString sendDisabled = QStringLiteral("$('#sendCode').prop('disabled')");
    // Ten digits leave the send button disabled.
    QVERIFY(js(fill(QStringLiteral("phone"), kPhone.left(10)) + sendDisabled).toBool());
    // Letters do not count as digits.
    QVERIFY(js(fill(QStringLiteral("phone"), kPhone.left(10) + QLatin1Char('x')) + sendDisabled).toBool());
    QCOMPARE(js(QStringLiteral("$('#phone').val()")).toString(), kPhone.left(10));
    // Eleven digits enable the button.
    QVERIFY(!js(fill(QStringLiteral("phone"), kPhone) + sendDisabled).toBool());
    QCOMPARE(text(QStringLiteral("#sendCode")), QStringLiteral("发送验证码"));

    js(QStringLiteral("$('#sendCode').click(); true"));
    QTRY_VERIFY(text(QStringLiteral("#sendCode")).startsWith(QStringLiteral("还剩")));
    // The label must be exactly the countdown form. The captured number of seconds must lie
    // between 1 and 60, and the button stays disabled while it counts.
    const QRegularExpressionMatch countdown =
        QRegularExpression(QStringLiteral("^还剩(\\d+)秒$")).match(text(QStringLiteral("#sendCode")));
    QVERIFY2(countdown.hasMatch(), qPrintable(text(QStringLiteral("#sendCode"))));
    QVERIFY(countdown.captured(1).toInt() >= 1 && countdown.captured(1).toInt() <= 60);
    QVERIFY(js(sendDisabled).toBool());
    // The storefront exposes the code it issued for this number, standing in for the SMS.
    const QString code = m_storefront->smsCode(kPhone);
    QVERIFY(!code.isEmpty());
    // The countdown runs.
    QTRY_VERIFY_WITH_TIMEOUT(text(QStringLiteral("#sendCode")) != countdown.captured(0), 5000);

    QSignalSpy completed(LoginPage::sharedBridge(), &JavascriptCallback::localSignInCompleted);
    QSignalSpy opened(m_windows.get(), &ClientWindows::mainWindowOpened);
    // Enter in the code field submits the phone form without a click.
    js(fill(QStringLiteral("code"), code) +
       QStringLiteral("document.getElementById('code').dispatchEvent("
                      "new KeyboardEvent('keydown', {key: 'Enter', bubbles: true})); true"));
    QVERIFY(opened.wait(20000));
    // Safe to read once the window opened, because the completion is reported before that.
    const SignIn signIn = signInFrom(completed);
    QCOMPARE(signIn.uid, QStringLiteral("10001"));
    QCOMPARE(CredentialStore::loadCredentials().value(QStringLiteral("token")), signIn.authToken);
    QTRY_VERIFY_WITH_TIMEOUT(!m_windows->mainWindow()->isFirstLoad(), 30000);
    QVERIFY(!loginPage()->isVisible());
}

void TestLoginPage::qrSignIn()
{
    openLoginPage();
    chooseMethod(2);
    QCOMPARE(js(QStringLiteral("localStorage.getItem('loginType')")).toString(), QStringLiteral("2"));
    const QString source = QStringLiteral("decodeURIComponent($('#qrImage').attr('src') || '')");
    // The image source is URL-decoded first so that the data parameter can be searched.
    // naturalWidth above zero shows the image really loaded from the storefront.
    QTRY_VERIFY_WITH_TIMEOUT(js(source).toString().contains(QStringLiteral("/open/qrImgCreate?data=")), 10000);
    QTRY_VERIFY(js(QStringLiteral("document.getElementById('qrImage').naturalWidth > 0")).toBool());
    // The QR token is the hex run after "token=". Marking that token as scanned is what the page's
    // polling then picks up.
    const QString token =
        QRegularExpression(QStringLiteral("token=([0-9a-f]+)")).match(js(source).toString()).captured(1);
    QVERIFY(!token.isEmpty());

    QSignalSpy completed(LoginPage::sharedBridge(), &JavascriptCallback::localSignInCompleted);
    QSignalSpy opened(m_windows.get(), &ClientWindows::mainWindowOpened);
    // The name handed to the storefront contains a space. #qrUser shows it without the space,
    // while the bridge's username keeps it as given.
    QVERIFY(m_storefront->markQrScanned(token, QStringLiteral("测试 用户")));
    // The scanning user's (nick)name shows first; the sign-in follows.
    QTRY_VERIFY(!js(QStringLiteral("$('#qrDone').prop('hidden')")).toBool());
    QCOMPARE(text(QStringLiteral("#qrUser")), QStringLiteral("测试用户"));
    QVERIFY(opened.wait(20000));
    const SignIn signIn = signInFrom(completed);
    // The QR sign-in belongs to a different account (10002) from the password and phone ones
    // (10001).
    QCOMPARE(signIn.uid, QStringLiteral("10002"));
    QCOMPARE(signIn.username, QStringLiteral("测试 用户"));
    QVERIFY(!signIn.authToken.isEmpty());
    QCOMPARE(CredentialStore::loadCredentials().value(QStringLiteral("token")), signIn.authToken);
    QTRY_VERIFY_WITH_TIMEOUT(!m_windows->mainWindow()->isFirstLoad(), 30000);
    QVERIFY(!loginPage()->isVisible());
    // Reset by the main window while on the QR tab: a new code is on its way.
    QTRY_VERIFY(!js(source).toString().contains(token));
}

void TestLoginPage::expiredQrCodeOffersANewOne()
{
    openLoginPage();
    chooseMethod(2);
    const QString source = QStringLiteral("decodeURIComponent($('#qrImage').attr('src') || '')");
    QTRY_VERIFY_WITH_TIMEOUT(js(source).toString().contains(QStringLiteral("token=")), 10000);
    const QString first = js(source).toString();

    // The storefront forgets its codes: the next check answers 101.
    QVERIFY(m_storefront->reset());
    // Polled because the page notices the expiry only on its next status check.
    QTRY_VERIFY(!js(QStringLiteral("$('#qrExpired').prop('hidden')")).toBool());
    QCOMPARE(text(QStringLiteral("#qrMessage")), QStringLiteral("二维码已失效，请刷新后重试"));

    js(QStringLiteral("$('#qrRestart').click(); true"));
    QTRY_VERIFY(js(QStringLiteral("$('#qrExpired').prop('hidden')")).toBool());
    // The restart must hide the expired panel and load a code different from the first.
    QTRY_VERIFY(js(source).toString().contains(QStringLiteral("token=")) && js(source).toString() != first);
}

void TestLoginPage::noSecondSignInWhileTheFirstIsHandedOver_data()
{
    QTest::addColumn<int>("method");
    QTest::newRow("after a password sign-in") << 0;
    QTest::newRow("after a QR sign-in") << 2;
}

// The wrapper first passes loginSuccess through to the real doAction. It then presses the phone,
// password and QR controls and stores the change in jQuery's $.active, the number of Ajax requests
// in flight, which must stay at 0. It is installed before the spies and before the method is
// chosen, so it is active for the one real sign-in.
void TestLoginPage::noSecondSignInWhileTheFirstIsHandedOver()
{
    QFETCH(int, method);
    openLoginPage();
    // The moment the page hands a sign-in over, an impatient user tries the other methods as well.
    QVERIFY(js(QStringLiteral("(function(){var handOver = doAction; doAction = function(action, data) {"
                              "  handOver(action, data);"
                              "  if (action !== 'loginSuccess') return;"
                              "  var before = $.active;"
                              "  $('.login-tab[data-type=\"1\"]').click();") +
               fill(QStringLiteral("phone"), kPhone) + fill(QStringLiteral("code"), QStringLiteral("123456")) +
               QStringLiteral("  $('#phoneSubmit').click();"
                              "  $('.login-tab[data-type=\"0\"]').click(); $('#passwordSubmit').click();"
                              "  $('.login-tab[data-type=\"2\"]').click(); $('#qrRestart').click();"
                              "  window.requestsAfterHandOver = $.active - before;"
                              "}; return true;})()"))
                .toBool());
    QSignalSpy completed(LoginPage::sharedBridge(), &JavascriptCallback::localSignInCompleted);
    QSignalSpy opened(m_windows.get(), &ClientWindows::mainWindowOpened);
    chooseMethod(method);
    if (method == 0) {
        js(fill(QStringLiteral("username"), QStringLiteral("demo")) + fill(QStringLiteral("password"), "demo123") +
           QStringLiteral("$('#agree').prop('checked', true); $('#passwordSubmit').click(); true"));
    } else {
        const QString source = QStringLiteral("decodeURIComponent($('#qrImage').attr('src') || '')");
        QTRY_VERIFY_WITH_TIMEOUT(js(source).toString().contains(QStringLiteral("token=")), 10000);
        const QString token =
            QRegularExpression(QStringLiteral("token=([0-9a-f]+)")).match(js(source).toString()).captured(1);
        // The QR row signs in by marking the code scanned instead of using the form.
        QVERIFY(m_storefront->markQrScanned(token, QStringLiteral("demo")));
    }
    QVERIFY(opened.wait(20000));
    // No request may have been started by the extra presses after the hand-over.
    QCOMPARE(js(QStringLiteral("window.requestsAfterHandOver")).toInt(), 0);
    QCOMPARE(completed.count(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!m_windows->mainWindow()->isFirstLoad(), 30000);
    // Counted again after the main page loaded, so a second sign-in that arrived late would still
    // be caught.
    QCOMPARE(completed.count(), 1);
    QCOMPARE(opened.count(), 1);
}

void TestLoginPage::windowActions_data()
{
    QTest::addColumn<QString>("script");
    // The three rows without activate describe the action alone. In the activate rows, a minimised
    // window is restored and a hidden one shown again.
    QTest::addColumn<bool>("activate"); // a second start of the client asks for its window afterwards
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("visible");
    QTest::newRow("minimise button") << "$('#minButton').click()" << false << true << true;
    QTest::newRow("window_small") << "doAction('window_small', {})" << false << true << true;
    QTest::newRow("window_hide") << "doAction('window_hide', {})" << false << false << false;
    QTest::newRow("second start restores") << "doAction('window_small', {})" << true << false << true;
    QTest::newRow("second start shows") << "doAction('window_hide', {})" << true << false << true;
}

void TestLoginPage::windowActions()
{
    QFETCH(QString, script);
    QFETCH(bool, activate);
    QFETCH(bool, minimized);
    QFETCH(bool, visible);
    openLoginPage();
    js(script + QStringLiteral("; true"));
    // Waits until the action has taken effect before activating, so activate() acts on a minimised
    // or hidden window rather than racing the action.
    QTRY_VERIFY(loginPage()->isMinimized() || !loginPage()->isVisible());
    if (activate)
        m_windows->activate();
    QTRY_COMPARE(loginPage()->isMinimized(), minimized);
    QTRY_COMPARE(loginPage()->isVisible(), visible);
}

void TestLoginPage::closeButtonEndsTheClient_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("systemClose");
    QTest::newRow("before a sign-in") << false << false;
    QTest::newRow("closed by the system") << false << true;
    // With a main window the client ends through its orderly shut-down (the task pipeline first).
    QTest::newRow("after a sign-in") << true << false;
}

void TestLoginPage::closeButtonEndsTheClient()
{
    QFETCH(bool, signedIn);
    QFETCH(bool, systemClose);
    openLoginPage();
    SignIn signIn;
    if (signedIn) {
        signInWithPassword(&signIn);
        if (QTest::currentTestFailed())
            return;
    }
    QSignalSpy windowExit(loginPage(), &LoginPage::applicationExitRequested);
    QSignalSpy exit(m_windows.get(), &ClientWindows::applicationExitRequested);
    if (systemClose) {
        // A close event sent directly, as the system would send it. The window must refuse it and
        // ask for an exit instead.
        QCloseEvent event;
        QApplication::sendEvent(loginPage(), &event);
        QVERIFY(!event.isAccepted());
    } else {
        js(QStringLiteral("$('#closeButton').click(); true"));
    }
    // The client asks to exit once, with code 0, and the login window's own request is seen once
    // as well.
    QTRY_COMPARE_WITH_TIMEOUT(exit.count(), 1, 20000);
    QCOMPARE(exit.first().first().toInt(), 0);
    QCOMPARE(windowExit.count(), 1);
    if (signedIn)
        QVERIFY(m_windows->mainWindow()->manageThread()->isFinished());
}

void TestLoginPage::failedLoadStillSetsUpAndShows()
{
    openLoginPage();
    // Hidden first, so the later isVisible() check shows that the failed load itself shows the
    // window.
    loginPage()->hide();
    QSignalSpy ready(loginPage(), &LoginPage::pageReady);
    // A resource that does not exist, so the load fails.
    loginPage()->webView()->setUrl(QUrl(QStringLiteral("qrc:/html/Resources/html/missing.html")));
    QVERIFY(ready.wait(30000));
    QVERIFY(loginPage()->isVisible());
    QCOMPARE(LoginPage::sharedBridge()->ownerWindow(), loginPage());
    // doAction and apiHost are present even on a page that failed to load, so the client supplies
    // them itself.
    QTRY_COMPARE(js(QStringLiteral("typeof doAction")).toString(), QStringLiteral("function"));
    QCOMPARE(js(QStringLiteral("apiHost")).toString(), QApi::instance()->apiHost());
}

QTEST_MAIN(TestLoginPage)
#include "tst_loginpage.moc"
