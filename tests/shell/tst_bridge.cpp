/*
 * Drives JavascriptCallback, which takes JSON text of the form {"action":...,"data":...} from web
 * pages, and checks the signals it emits and the URLs it hands to DesktopServices. initTestCase
 * moves HOME and XDG_CONFIG_HOME into a temporary folder, turns on QStandardPaths test mode,
 * writes a configuration for QApi and installs a RecordingDesktop. init and cleanup clear stored
 * credentials, and init also clears recorded URLs, so each test starts signed out with nothing
 * opened. openUrlTarget is tested first as a pure function, then through callback with credentials
 * from CredentialStore. A loginSuccess action only signs in when the bridge has a live owner
 * window.
 */
#include "RecordingDesktop.h"
#include "TempAppDir.h"
#include "account/CredentialStore.h"
#include "app/QApi.h"
#include "shell/bridge/DesktopServices.h"
#include "shell/bridge/JavascriptCallback.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

const QString kApiHost = QStringLiteral("http://store.test/");
const QString kWebsite = QStringLiteral("http://www.store.test");
const QString kProductCode = QStringLiteral("pc123");
const QString kAppName = QStringLiteral("Bridge Test Centre");

// Builds the message envelope. data is inserted as raw JSON and defaults to an empty object;
// action is inserted unescaped, so it must not contain quotes.
QString message(const QString& action, const QString& data = QStringLiteral("{}"))
{
    return QString::fromUtf8(R"({"action":"%1","data":%2})").arg(action, data);
}

// Every signal of a bridge in the order it was emitted, with its arguments joined by "|".
class BridgeLog : public QObject
{
public:
    // Each connection uses this log as context, so the lambdas are disconnected when the log is
    // destroyed. Of localSignInCompleted's seven arguments, only the uid is recorded.
    explicit BridgeLog(JavascriptCallback* bridge)
    {
        connect(bridge, &JavascriptCallback::moveMainWindow, this, [this] { entries << "moveMainWindow"; });
        connect(bridge, &JavascriptCallback::mainPageLoadSuccess, this,
                [this](const QString& text) { entries << "mainPageLoadSuccess|" + text; });
        connect(bridge, &JavascriptCallback::loginPageLoadSuccess, this,
                [this](const QString& text) { entries << "loginPageLoadSuccess|" + text; });
        connect(bridge, &JavascriptCallback::mainPageEvent, this,
                [this](const QString& s, const QString& params) { entries << "mainPageEvent|" + s + "|" + params; });
        connect(bridge, &JavascriptCallback::localSignInCompleted, this,
                [this](const QString& uid, const QString&, const QString&, const QString&, const QString&,
                       const QString&, const QString&) { entries << "localSignInCompleted|" + uid; });
    }
    QStringList entries;
};

} // namespace

class TestBridge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void unparsableTextDoesNothing_data();
    void unparsableTextDoesNothing();
    void ownSignals_data();
    void ownSignals();
    void bridgeDeletedByItsWindow();
    void openUrlTarget_data();
    void openUrlTarget();
    void openUrlUsesStoredSignIn();
    void openUrlLeavesNoTokenWithoutSignIn();
    void openUrl2_data();
    void openUrl2();
    void openFilePath_data();
    void openFilePath();
    void openPic();
    void loginSuccessIgnoredWithoutOwner();
    void loginSuccessIgnoredAfterOwnerIsGone();
    void loginSuccessFromSignInPage();
    void changeAutoLaunch();

private:
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<TempAppDir> m_app;
    RecordingDesktop m_desktop;
    // Raw saved values; a null array means the variable was unset.
    QByteArray m_savedHome;
    QByteArray m_savedConfigHome;
};

void TestBridge::initTestCase()
{
    // Credentials, pictures and the autostart folder all live under a throw-away home.
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    m_savedHome = qgetenv("HOME");
    m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
    // With HOME moved, the test-mode standard locations fall under the temporary home, which
    // openPic checks.
    qputenv("HOME", QFile::encodeName(m_home->path()));
    // Autostart entries land in config/autostart under the temporary home, where changeAutoLaunch
    // looks for them.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath("config")));
    QStandardPaths::setTestModeEnabled(true);

    m_app = std::make_unique<TempAppDir>();
    QVERIFY(m_app->isValid());
    // The substituted values contain no quotes, so the result stays valid JSON.
    m_app->writeFile("config", QString::fromUtf8(R"({"apiHost":"http://store.test","website":"%1","productCode":"%2",)"
                                                 R"("appName":"%3"})")
                                   .arg(kWebsite, kProductCode, kAppName)
                                   .toUtf8());
    QApi::setApplicationDirOverride(m_app->path());
    QApi::resetInstance();
    QCOMPARE(QApi::instance()->apiHost(), kApiHost);
    DesktopServices::setInstance(&m_desktop);
}

void TestBridge::init()
{
    // Clearing per test makes each comparison of opened URLs see only that test's own calls.
    m_desktop.opened.clear();
    CredentialStore::clearCredentials();
}

void TestBridge::cleanup()
{
    CredentialStore::clearCredentials();
}

void TestBridge::cleanupTestCase()
{
    DesktopServices::setInstance(nullptr);
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
    qputenv("HOME", m_savedHome);
    if (m_savedConfigHome.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
}

void TestBridge::unparsableTextDoesNothing_data()
{
    QTest::addColumn<QString>("text");
    // Empty text, a bare word, a valid top-level array and truncated JSON must all emit nothing
    // and open nothing.
    QTest::newRow("empty") << "";
    QTest::newRow("not JSON") << "hideWait";
    QTest::newRow("array") << R"(["hideWait"])";
    QTest::newRow("unterminated") << R"({"action":"hideWait")";
}

void TestBridge::unparsableTextDoesNothing()
{
    QFETCH(QString, text);
    JavascriptCallback bridge;
    BridgeLog log(&bridge);
    bridge.callback(text);
    QCOMPARE(log.entries, QStringList());
    QCOMPARE(m_desktop.opened.size(), 0);
}

void TestBridge::ownSignals_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    // Every parsed object first emits mainPageEvent with the action name and the whole raw text; a
    // known window action then emits its own signal.
    const QString hideWait = message("hideWait");
    QTest::newRow("hideWait") << hideWait
                              << QStringList{"mainPageEvent|hideWait|" + hideWait, "mainPageLoadSuccess|" + hideWait};
    const QString hideWaitBare = R"({"action":"hideWait"})";
    QTest::newRow("hideWait without data")
        << hideWaitBare << QStringList{"mainPageEvent|hideWait|" + hideWaitBare, "mainPageLoadSuccess|" + hideWaitBare};
    const QString move = message("moveWindow");
    QTest::newRow("moveWindow") << move << QStringList{"mainPageEvent|moveWindow|" + move, "moveMainWindow"};
    const QString game = message("downGame", R"({"productId":"1001"})");
    // Actions the bridge has no signal for, such as downGame here, are only forwarded through
    // mainPageEvent.
    QTest::newRow("window action only forwarded") << game << QStringList{"mainPageEvent|downGame|" + game};
    const QString noAction = R"({"data":{}})";
    // A missing action or a non-string one gives an empty action name, but the message is still
    // forwarded.
    QTest::newRow("missing action is empty") << noAction << QStringList{"mainPageEvent||" + noAction};
    const QString numberAction = R"({"action":5})";
    QTest::newRow("non-string action is empty") << numberAction << QStringList{"mainPageEvent||" + numberAction};
    const QString caseDiffers = message("HideWait");
    // "HideWait" differs from "hideWait" only in case, so it triggers no window signal.
    QTest::newRow("names are case-sensitive") << caseDiffers << QStringList{"mainPageEvent|HideWait|" + caseDiffers};
}

void TestBridge::ownSignals()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);
    JavascriptCallback bridge;
    BridgeLog log(&bridge);
    bridge.callback(text);
    QCOMPARE(log.entries, expected);
}

void TestBridge::bridgeDeletedByItsWindow()
{
    // A dialog page may close its window, and with it the bridge, while handling the forwarded action.
    QPointer<JavascriptCallback> bridge = new JavascriptCallback;
    QSignalSpy ready(bridge.data(), &JavascriptCallback::mainPageLoadSuccess);
    // The captured QPointer is deleted from inside the mainPageEvent handler. The bridge must stop
    // after that emission and never touch itself again, which is why mainPageLoadSuccess is never
    // seen.
    connect(bridge.data(), &JavascriptCallback::mainPageEvent, this, [&bridge] { delete bridge.data(); });
    bridge->callback(message("hideWait"));
    QVERIFY(bridge.isNull());
    QCOMPARE(ready.count(), 0);
}

// Rules these rows pin down: the token is added only when signed in and the URL's scheme, host and
// port match the API host or the website. Host comparison ignores case, and port 80 written out
// still matches http. The storefront host showing up in the path, as a prefix, as user info or
// behind a backslash does not count. {productCode} is replaced wherever it occurs, with a
// case-sensitive match. An empty URL becomes the website.
void TestBridge::openUrlTarget_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<bool>("storefront");
    QTest::addColumn<QString>("expected");

    // Signed in means uid "42" and token "tok"; the storefront is kApiHost and kWebsite.
    auto row = [](const char* name, const QString& url, bool signedIn, const QString& expected) {
        // The lambda always sets the storefront column to true; only the last row passes false
        // directly.
        QTest::newRow(name) << url << signedIn << true << expected;
    };
    row("no sign-in", "http://store.test/page", false, "http://store.test/page");
    row("sign-in, no query", "http://store.test/page", true, "http://store.test/page?authToken=tok");
    row("sign-in, query", "http://store.test/page?a=1", true, "http://store.test/page?a=1&authToken=tok");
    row("website origin", "http://www.store.test/news", true, "http://www.store.test/news?authToken=tok");
    row("website host over https is another origin", "https://www.store.test/news", true,
        "https://www.store.test/news");
    row("storefront host on another port", "http://store.test:8081/x", true, "http://store.test:8081/x");
    row("storefront default port written out", "http://store.test:80/x", true, "http://store.test:80/x?authToken=tok");
    row("host in capitals", "http://STORE.TEST/a", true, "http://STORE.TEST/a?authToken=tok");
    // A URL without "http" is appended to the website as text; row 652 shows this happens even
    // when it carries another scheme.
    row("relative, signed in", "/help/faq", true, "http://www.store.test/help/faq?authToken=tok");
    row("relative, signed out", "/help/faq", false, "http://www.store.test/help/faq");
    row("product code placeholder", "http://store.test/g/{productCode}/x?p={productCode}", false,
        "http://store.test/g/pc123/x?p=pc123");
    row("placeholder is case-sensitive", "http://store.test/{ProductCode}", false, "http://store.test/{ProductCode}");
    row("missing url: website", "", false, kWebsite);
    row("missing url: website, signed in", "", true, kWebsite + "?authToken=tok");
    row("foreign host", "http://evil.test/x?a=1", true, "http://evil.test/x?a=1");
    row("storefront in the path", "http://evil.test/store.test", true, "http://evil.test/store.test");
    row("storefront as a prefix", "http://store.test.evil.test/", true, "http://store.test.evil.test/");
    row("storefront as user info", "http://store.test@evil.test/", true, "http://store.test@evil.test/");
    row("backslash trick", "http://evil.test\\@store.test/", true, "http://evil.test\\@store.test/");
    row("other scheme on the storefront host", "ftp://store.test/http", true, "ftp://store.test/http");
    row("no \"http\": relative, even with a scheme", "ftp://store.test/f", true,
        "http://www.store.testftp://store.test/f");
    // With no website or API host configured, no URL can match, so the token is never added.
    QTest::newRow("no storefront configured") << "http://store.test/" << true << false << "http://store.test/";
}

void TestBridge::openUrlTarget()
{
    QFETCH(QString, url);
    QFETCH(bool, signedIn);
    QFETCH(bool, storefront);
    QFETCH(QString, expected);
    const QString uid = signedIn ? QStringLiteral("42") : QString();
    const QString token = signedIn ? QStringLiteral("tok") : QString();
    // uid and token are both set or both empty, depending on the row.
    QCOMPARE(JavascriptCallback::openUrlTarget(url, kProductCode, storefront ? kWebsite : QString(),
                                               storefront ? kApiHost : QString(), uid, token),
             expected);
    // Half a sign-in is no sign-in.
    QCOMPARE(JavascriptCallback::openUrlTarget(url, kProductCode, storefront ? kWebsite : QString(),
                                               storefront ? kApiHost : QString(), uid, QString()),
             JavascriptCallback::openUrlTarget(url, kProductCode, storefront ? kWebsite : QString(),
                                               storefront ? kApiHost : QString(), QString(), token));
}

void TestBridge::openUrlUsesStoredSignIn()
{
    // Credentials stored here are what the bridge reads for its sign-in state.
    QVERIFY(CredentialStore::saveCredentials("42", "tok"));
    JavascriptCallback bridge;
    bridge.callback(message("openUrl", R"({"url":"http://store.test/recharge?p={productCode}"})"));
    bridge.callback(message("openUrl", R"({"url":"http://evil.test/steal"})"));
    // With no url, the website opens with the token, since the website is a storefront origin.
    bridge.callback(message("openUrl"));
    // URLs are recorded in call order; the foreign host gets no token.
    QCOMPARE(m_desktop.opened, QList<QUrl>({QUrl("http://store.test/recharge?p=pc123&authToken=tok"),
                                            QUrl("http://evil.test/steal"), QUrl(kWebsite + "?authToken=tok")}));
}

void TestBridge::openUrlLeavesNoTokenWithoutSignIn()
{
    JavascriptCallback bridge;
    bridge.callback(message("openUrl", R"({"url":"/help"})"));
    // With nothing stored, the relative path is joined to the website and gets no token.
    QCOMPARE(m_desktop.opened, QList<QUrl>({QUrl(kWebsite + "/help")}));
}

void TestBridge::openUrl2_data()
{
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("expected");
    QTest::newRow("unchanged") << R"({"url":"https://other.test/agreement?x={productCode}"})"
                               << "https://other.test/agreement?x={productCode}";
    // file and smb URLs are refused, and a missing url opens nothing.
    QTest::newRow("local file refused") << R"({"url":"file:///etc/passwd"})"
                                        << "";
    QTest::newRow("other handler refused") << R"({"url":"smb://host/share"})"
                                           << "";
    QTest::newRow("missing url") << "{}"
                                 << "";
}

void TestBridge::openUrl2()
{
    QFETCH(QString, data);
    QFETCH(QString, expected);
    QVERIFY(CredentialStore::saveCredentials("42", "tok"));
    JavascriptCallback bridge;
    bridge.callback(message("openUrl2", data));
    QCOMPARE(m_desktop.opened, expected.isEmpty() ? QList<QUrl>() : QList<QUrl>({QUrl(expected)}));
}

void TestBridge::openFilePath_data()
{
    // HOME stands for an existing folder of the test.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("opened");
    QTest::newRow("existing folder") << "HOME" << true;
    QTest::newRow("existing file") << "HOME/file.txt" << true;
    QTest::newRow("missing path") << "" << false;
    QTest::newRow("folder that does not exist") << "HOME/nothing here" << false;
    QTest::newRow("relative path") << "file.txt" << false;
    QTest::newRow("file URL") << "file://HOME" << false;
    QTest::newRow("sftp URL") << "sftp://evil.test/x" << false;
    QTest::newRow("web URL") << "http://evil.test/x" << false;
    QTest::newRow("other handler") << "smb://host/share" << false;
}

void TestBridge::openFilePath()
{
    QFETCH(QString, path);
    QFETCH(bool, opened);
    // Recreated in every row so "existing file" always has a target.
    QFile file(m_home->filePath("file.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // Replaces the HOME placeholder in the row's path with the temporary home folder.
    path.replace("HOME", m_home->path());

    JavascriptCallback bridge;
    QJsonObject data{{"path", path}};
    bridge.callback(message("openFilePath", QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))));
    QCOMPARE(m_desktop.opened, opened ? QList<QUrl>({QUrl::fromLocalFile(path)}) : QList<QUrl>());
}

void TestBridge::openPic()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    QVERIFY(pictures.startsWith(m_home->path()));
    // Removed first so no named subfolder is left over from an earlier run.
    QDir(pictures).removeRecursively();
    QVERIFY(QDir().mkpath(pictures));

    JavascriptCallback bridge;
    // Before the named subfolder exists, openPic opens the pictures folder itself; once it exists,
    // the second call opens the subfolder.
    bridge.callback(message("openPic"));
    QVERIFY(QDir().mkpath(pictures + "/Velmoria"));
    bridge.callback(message("openPic"));
    QCOMPARE(m_desktop.opened,
             QList<QUrl>({QUrl::fromLocalFile(pictures), QUrl::fromLocalFile(pictures + "/Velmoria")}));
}

void TestBridge::loginSuccessIgnoredWithoutOwner()
{
    // A third-party game page has a bridge too; it must not be able to replace the user's sign-in.
    QVERIFY(CredentialStore::saveCredentials("42", "tok"));
    JavascriptCallback bridge;
    BridgeLog log(&bridge);
    const QString text = message("loginSuccess", R"({"uid":"666","authToken":"evil"})");
    // With no owner window set, only mainPageEvent fires and the stored credentials stay as saved.
    bridge.callback(text);
    QCOMPARE(log.entries, QStringList{"mainPageEvent|loginSuccess|" + text});
    const auto stored = CredentialStore::loadCredentials();
    QCOMPARE(stored.value("uid"), QStringLiteral("42"));
    QCOMPARE(stored.value("token"), QStringLiteral("tok"));
}

void TestBridge::loginSuccessIgnoredAfterOwnerIsGone()
{
    JavascriptCallback bridge;
    auto owner = std::make_unique<QObject>();
    bridge.setOwnerWindow(owner.get());
    // Destroying the owner clears the bridge's reference to it, so ownerWindow reports nullptr.
    owner.reset();
    QCOMPARE(bridge.ownerWindow(), nullptr);
    BridgeLog log(&bridge);
    bridge.callback(message("loginSuccess", R"({"uid":"1","authToken":"t"})"));
    // Only mainPageEvent fires, and nothing gets stored.
    QCOMPARE(log.entries.size(), 1);
    QVERIFY(CredentialStore::loadCredentials().isEmpty());
}

void TestBridge::loginSuccessFromSignInPage()
{
    QObject loginWindow;
    JavascriptCallback bridge;
    bridge.setOwnerWindow(&loginWindow);
    BridgeLog log(&bridge);
    QSignalSpy completed(&bridge, &JavascriptCallback::localSignInCompleted);

    // The token contains an escaped quote, to check that it reaches both the signal and the store
    // unchanged.
    const QString text = message("loginSuccess", R"({"uid":"42","authToken":"a\"b","ptToken":"pt","username":"玩家",)"
                                                 R"("nickName":"Nick","avatarUrl":"http://store.test/a.png"})");
    bridge.callback(text);

    // Expected order: the forwarded event, loginPageLoadSuccess with the text "1", then
    // localSignInCompleted.
    QCOMPARE(log.entries,
             QStringList({"mainPageEvent|loginSuccess|" + text, "loginPageLoadSuccess|1", "localSignInCompleted|42"}));
    QCOMPARE(completed.count(), 1);
    const QList<QVariant> args = completed.takeFirst();
    // Argument order: uid, username, nickName, avatarUrl, ptToken, a built URL, and the token.
    QCOMPARE(args.at(0).toString(), QStringLiteral("42"));
    QCOMPARE(args.at(1).toString(), QStringLiteral("玩家"));
    QCOMPARE(args.at(2).toString(), QStringLiteral("Nick"));
    QCOMPARE(args.at(3).toString(), QStringLiteral("http://store.test/a.png"));
    QCOMPARE(args.at(4).toString(), QStringLiteral("pt"));
    // Built from the API host with its trailing slash plus a fixed path, so it has two slashes;
    // the token goes in verbatim, not percent-encoded.
    QCOMPARE(args.at(5).toString(),
             QStringLiteral("http://store.test//app/ririz?from=pcapp&authToken=a\"b&productCode=pc123&versionNo=1120"));
    QCOMPARE(args.at(6).toString(), QStringLiteral("a\"b"));

    const auto stored = CredentialStore::loadCredentials();
    QCOMPARE(stored.value("uid"), QStringLiteral("42"));
    QCOMPARE(stored.value("token"), QStringLiteral("a\"b"));
}

void TestBridge::changeAutoLaunch()
{
    const QString entry = m_home->filePath("config/autostart/" + kAppName + ".desktop");
    JavascriptCallback bridge;

    // status 0 leaves no entry.
    bridge.callback(message("changeAutoLauch", R"({"status":0})"));
    QVERIFY(!QFile::exists(entry));

    // status 1 writes a desktop entry named after appName, with that name and the test
    // executable's file name in it.
    bridge.callback(message("changeAutoLauch", R"({"status":1})"));
    QVERIFY(QFile::exists(entry));
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    QVERIFY2(content.contains("Name=" + kAppName), qPrintable(content));
    QVERIFY2(content.contains(QFileInfo(QCoreApplication::applicationFilePath()).fileName()), qPrintable(content));

    // Only the number 1 enables: the string "1" removes the entry, and so does a message with no
    // status.
    bridge.callback(message("changeAutoLauch", R"({"status":"1"})"));
    QVERIFY2(!QFile::exists(entry), "only the number 1 enables");

    bridge.callback(message("changeAutoLauch", R"({"status":1})"));
    QVERIFY(QFile::exists(entry));
    bridge.callback(message("changeAutoLauch"));
    QVERIFY(!QFile::exists(entry));
}

QTEST_GUILESS_MAIN(TestBridge)
#include "tst_bridge.moc"
