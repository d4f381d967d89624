/*
 * Drives CWebPage views against a local PageServer and checks how they behave. A top view first
 * loads a blank page, and then window.open opens its pop-ups. Each pop-up is kept in its opener's
 * map under an index. The tests check those maps as pop-ups close, as their opener ends, when a
 * sign-in ends on the success address or the real-name title, and when hideLoginPopups runs. QApi
 * is pointed once at a temporary dir whose config names the server as apiHost. cleanup waits until
 * no CWebPage top-level is left, so each test counts only its own pop-ups.
 */
#include "PageServer.h"
#include "TempAppDir.h"
#include "app/QApi.h"
#include "shell/bridge/CWebEnginePage.h"
#include "shell/bridge/CWebPage.h"
#include "shell/bridge/CWebViewObject.h"

#include <QApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QWebEngineProfile>
#include <QtTest>

namespace {

// A page that opens the (percent-encoded) address in its fragment as a new window.
QString openerPath(const QString& target)
{
    // Percent-encoding keeps '#', '?' and '&' in the target from breaking the fragment; the opener
    // page undoes it with decodeURIComponent. Example: "/a?b=1" becomes "/opener#%2Fa%3Fb%3D1".
    return QStringLiteral("/opener#") + QString::fromLatin1(QUrl::toPercentEncoding(target));
}

// A plain global, because the message handler is a bare function with no object to store into.
QStringList consoleLines;

void captureConsole(QtMsgType, const QMessageLogContext&, const QString& message)
{
    // Only the web console's lines are kept, so other Qt warnings during the test do not change
    // the count.
    if (message.startsWith(QLatin1String("[Console]")))
        consoleLines.append(message);
}

} // namespace

// Most tests share one server and one config; only each test's top view and its pop-ups are its
// own.
class TestWebViews : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void popupsAreIndexedAndTracked();
    void userAgentSuffixAddedOnce();
    void loginSuccess_data();
    void loginSuccess();
    void successUrlWithoutTokenStaysOpen();
    void realNameHidesAtOnce();
    void hideLoginPopups_data();
    void hideLoginPopups();
    void consoleMessagesGoToTheLog();

private:
    // Rows pass the level as an int, so it goes through setLevel before the page loads.
    std::unique_ptr<CWebPage> openTop(int level = CWebPage::Ordinary);
    void openWindows(CWebPage* view, const QStringList& targets);

    PageServer m_server;
    // One app dir for the whole case: the config naming the server is written once in
    // initTestCase.
    TempAppDir m_appDir;
};

void TestWebViews::initTestCase()
{
    QVERIFY(m_server.listen());
    m_server.setPage(QStringLiteral("/opener"),
                     "<html><body><script>window.open(decodeURIComponent(location.hash.substring(1)));</script>"
                     "</body></html>");
    m_server.setPage(QStringLiteral("/blank"), "<html><head><title>blank</title></head><body></body></html>");
    m_server.setPage(QStringLiteral("/open/loginSuccess"),
                     "<html><head><title>signed in</title></head><body></body></html>");
    m_server.setPage(QStringLiteral("/realname"), "<html><head><title>wait</title></head><body><script>"
                                                  "function getUserInfo() { return 'verified:' + 7; }"
                                                  "document.title = 'ready';</script></body></html>");

    // apiHost is the server's own base address, so sign-in and real-name pages served here are on
    // the configured host.
    m_appDir.writeFile(QStringLiteral("config"), QStringLiteral(R"({"apiHost":"%1"})").arg(m_server.base()).toUtf8());
    QApi::setApplicationDirOverride(m_appDir.path());
    QApi::resetInstance();
}

void TestWebViews::cleanupTestCase()
{
    // The instance is dropped while the override still points at the temporary dir.
    QApi::resetInstance();
    QApi::setApplicationDirOverride({});
}

void TestWebViews::cleanup()
{
    // Pop-ups end deferred; wait until every one is gone before the next test counts windows.
    QTRY_VERIFY(std::none_of(QApplication::topLevelWidgets().cbegin(), QApplication::topLevelWidgets().cend(),
                             [](QWidget* widget) { return qobject_cast<CWebPage*>(widget) != nullptr; }));
}

// A top view with a loaded page. Windows are opened only once it has loaded, as a click would: the engine reloads a
// page that is still loading when the profile's user agent changes, and would run its opening script twice.
std::unique_ptr<CWebPage> TestWebViews::openTop(int level)
{
    auto view = std::make_unique<CWebPage>();
    // The level is set before any load, so the view behaves as a sign-in or ordinary view from its
    // first page.
    view->setLevel(level);
    view->resize(400, 300);
    // The spy exists before setUrl, so a load that finishes quickly is not missed.
    QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
    view->setUrl(QUrl(m_server.base() + QStringLiteral("/blank")));
    view->show();
    // QVERIFY cannot be used in a function that returns a value, so a failed load only warns, and
    // the later checks fail instead.
    if (!loaded.wait(20000))
        qWarning("the top page did not load");
    return view;
}

void TestWebViews::openWindows(CWebPage* view, const QStringList& targets)
{
    // All the opens go into one script, so they run in list order and the pop-ups' indexes follow
    // it: the first target gets 0 and the second 1.
    QString script;
    for (const QString& target : targets)
        script += QStringLiteral("window.open(decodeURIComponent('%1'));")
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(target)));
    view->page()->runJavaScript(script);
}

void TestWebViews::popupsAreIndexedAndTracked()
{
    auto top = openTop();
    openWindows(top.get(), {QStringLiteral("/blank"), QStringLiteral("/blank")});
    // The indexes start at 0, and nextIndex is already 2 after two pop-ups.
    QTRY_COMPARE(top->popups().keys(), (QList<int>{0, 1}));
    QCOMPARE(top->nextIndex(), 2);

    QPointer<CWebPage> first = top->popups().value(0);
    QPointer<CWebPage> second = top->popups().value(1);
    QVERIFY(first && second);
    // Every pop-up is checked for the same traits: its own index, pop-up level, the login pop-up
    // title, a fixed 800×600 size regardless of the 400×300 opener, staying on top, shown, and no
    // parent.
    for (const auto& [popup, index] : {std::pair(first, 0), std::pair(second, 1)}) {
        QCOMPARE(popup->ownIndex(), index);
        QCOMPARE(popup->level(), int(CWebPage::Popup));
        QCOMPARE(popup->windowTitle(), CWebPage::loginPopupTitle());
        QCOMPARE(popup->size(), QSize(800, 600));
        QVERIFY(popup->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(popup->isVisible());
        // With no parent, pop-ups are top-level windows of their own, which is why cleanup
        // searches the top-level widgets.
        QVERIFY(!popup->parent());
    }
    QTRY_COMPARE(second->url().path(), QStringLiteral("/blank"));

    // Closing a pop-up by its window button ends it and takes it out of its opener's map.
    QVERIFY(first->close());
    QTRY_VERIFY(first.isNull());
    QCOMPARE(top->popups().keys(), QList<int>{1});

    // Ending the opener ends the pop-ups it still has.
    top.reset();
    QTRY_VERIFY(second.isNull());
}

void TestWebViews::userAgentSuffixAddedOnce()
{
    // Two top views open two pop-ups each on the same profile, so four windows had the chance to
    // add the suffix again.
    auto top = openTop();
    openWindows(top.get(), {QStringLiteral("/blank"), QStringLiteral("/blank")});
    QTRY_COMPARE(top->popups().size(), 2);
    auto again = openTop();
    openWindows(again.get(), {QStringLiteral("/blank"), QStringLiteral("/blank")});
    QTRY_COMPARE(again->popups().size(), 2);

    QWebEngineProfile* profile = top->page()->profile();
    QVERIFY(profile->httpUserAgent().endsWith(CWebPage::kUserAgentSuffix));
    // The suffix appears once and at the end of the profile's user agent.
    QCOMPARE(profile->httpUserAgent().count(CWebPage::kUserAgentSuffix), 1);

    // The pop-ups' pages really send it.
    CWebPage* popup = again->popups().value(1);
    // The title is the page's own: the script below runs in the loaded page, not in the empty one before it.
    QTRY_COMPARE(popup->title(), QStringLiteral("blank"));
    QString userAgent;
    popup->page()->runJavaScript(QStringLiteral("navigator.userAgent"),
                                 [&userAgent](const QVariant& result) { userAgent = result.toString(); });
    // runJavaScript answers asynchronously, so the test waits until the callback has filled
    // userAgent.
    QTRY_VERIFY(!userAgent.isEmpty());
    QVERIFY(userAgent.endsWith(CWebPage::kUserAgentSuffix));
    QCOMPARE(userAgent.count(CWebPage::kUserAgentSuffix), 1);
}

void TestWebViews::loginSuccess_data()
{
    QTest::addColumn<int>("depth");
    QTest::newRow("in a pop-up") << 1;
    QTest::newRow("two levels down") << 2;
}

void TestWebViews::loginSuccess()
{
    QFETCH(int, depth);

    // User name and token encoded once more on top of the query encoding.
    QString path = QStringLiteral("/open/loginSuccess?uid=7&username=%25E5%25BC%25A0%25E4%25B8%2589"
                                  "&authToken=tok%252B1&timeleft=99");
    // Depth 2 wraps the address once, so the first pop-up loads /opener and the success address
    // opens in a pop-up of that pop-up.
    for (int i = 1; i < depth; ++i)
        path = openerPath(path);
    auto top = openTop(CWebPage::SignIn);
    QSignalSpy success(top.get(), &CWebPage::loginSuccess);
    openWindows(top.get(), {path});

    QTRY_COMPARE(top->popups().size(), 1);
    QPointer<CWebPage> popup = top->popups().value(0);
    QTRY_COMPARE(success.count(), 1);
    // The four values arrive as uid, user name, token and time left, all decoded.
    QCOMPARE(success.first(), (QList<QVariant>{QStringLiteral("7"), QStringLiteral("张三"), QStringLiteral("tok+1"),
                                               QStringLiteral("99")}));

    if (depth == 1) {
        // The pop-up that signed in is gone and out of the map.
        QVERIFY(top->popups().isEmpty());
        QTRY_VERIFY(popup.isNull());
    } else {
        // The signing-in pop-up ends; the one between stays with its own map emptied.
        QVERIFY(popup);
        QTRY_VERIFY(popup->popups().isEmpty());
    }
    // Waiting a little longer shows the success is reported once, not again on a later load or
    // title change.
    QTest::qWait(200);
    QCOMPARE(success.count(), 1);
}

void TestWebViews::successUrlWithoutTokenStaysOpen()
{
    auto top = openTop(CWebPage::SignIn);
    QSignalSpy success(top.get(), &CWebPage::loginSuccess);
    // A success path without an authToken is not a sign-in, so the pop-up stays open and in the
    // map.
    openWindows(top.get(), {QStringLiteral("/open/loginSuccess?uid=7&username=bob")});
    QTRY_COMPARE(top->popups().size(), 1);
    QPointer<CWebPage> popup = top->popups().value(0);
    // The watcher has seen the address once the view reports it.
    QTRY_COMPARE(popup->url().path(), QStringLiteral("/open/loginSuccess"));
    // A short wait gives the watcher time to react, if it were going to.
    QTest::qWait(100);

    QCOMPARE(success.count(), 0);
    QVERIFY(popup);
    QVERIFY(popup->isVisible());
    QCOMPARE(top->popups().keys(), QList<int>{0});
}

void TestWebViews::realNameHidesAtOnce()
{
    auto top = openTop(CWebPage::SignIn);
    QSignalSpy realName(top.get(), &CWebPage::showRealName);
    openWindows(top.get(), {QStringLiteral("/realname")});
    QTRY_COMPARE(top->popups().size(), 1);
    QPointer<CWebPage> popup = top->popups().value(0);
    QTRY_COMPARE(popup->title(), QStringLiteral("ready"));
    QVERIFY(popup->isVisible());

    // Connected after the watcher, so this runs right after it reacted to the title.
    bool hiddenBeforeResult = false;
    // Qt calls the slots of one signal in the order they were connected, so this runs after the
    // watcher's own reaction to the same title and records whether the pop-up was hidden before
    // the result was reported.
    connect(popup.data(), &QWebEngineView::titleChanged, this, [&](const QString& title) {
        if (title.contains(QStringLiteral("实名认证")))
            hiddenBeforeResult = popup->isHidden() && realName.isEmpty();
    });
    // A title containing the real-name text is the trigger; the result then comes from the page's
    // getUserInfo, which returns "verified:7".
    popup->page()->runJavaScript(QStringLiteral("document.title = '用户实名认证页';"));

    QTRY_COMPARE(realName.count(), 1);
    QVERIFY(hiddenBeforeResult);
    QCOMPARE(realName.first().first().toString(), QStringLiteral("verified:7"));
    QVERIFY(top->popups().isEmpty());
    QTRY_VERIFY(popup.isNull());
}

void TestWebViews::hideLoginPopups_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("hidden");
    QTest::newRow("sign-in view") << int(CWebPage::SignIn) << true;
    QTest::newRow("ordinary view") << int(CWebPage::Ordinary) << false;
}

void TestWebViews::hideLoginPopups()
{
    QFETCH(int, level);
    QFETCH(bool, hidden);

    auto top = openTop(level);
    openWindows(top.get(), {QStringLiteral("/blank"), QStringLiteral("/blank")});
    QTRY_COMPARE(top->popups().size(), 2);
    // The retitled pop-up no longer carries the login pop-up title, so hideLoginPopups must leave
    // it alone.
    top->popups().value(1)->setWindowTitle(QStringLiteral("something else"));
    top->hideLoginPopups();

    // Only a sign-in view hides its login pop-ups; an ordinary view leaves both visible.
    QCOMPARE(top->popups().value(0)->isHidden(), hidden);
    QVERIFY(top->popups().value(1)->isVisible());
    QCOMPARE(top->popups().size(), 2); // hidden, not closed
}

void TestWebViews::consoleMessagesGoToTheLog()
{
    consoleLines.clear();
    // The previous handler is kept so it can be put back before any comparison can return early.
    const QtMessageHandler previous = qInstallMessageHandler(&captureConsole);
    QWebEngineView view;
    // The page is parented to the view, so it is deleted with it.
    auto* page = new CWebEnginePage(&view);
    view.setPage(page);
    const QUrl base(m_server.base() + QStringLiteral("/inline"));
    view.setHtml(QStringLiteral("<html><body><script>\nconsole.log('50%1 done');\n</script></body></html>"), base);
    QTRY_COMPARE(consoleLines.size(), 1);
    // The handler is restored before the comparison, because a failing QCOMPARE returns at once
    // and would leave the capture installed.
    qInstallMessageHandler(previous);
    QCOMPARE(consoleLines.first(), QStringLiteral("[Console] 50%1 done == 2 == ") + base.toString());
}

int main(int argc, char** argv)
{
    // The attribute only takes effect if set before QApplication is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestWebViews test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_webviews.moc"
