/*
 * Tests the main window against a storefront process that is started once per run. Each test
 * writes a fresh config into a temporary app dir and resets QApi, so the window reads that config.
 * openWindow starts the main page with an optional uid and token before showing the window, and
 * tests then wait on mainPageLoaded. One test swaps in SilentStorefront, whose page never reports
 * ready, and sets a short load time-out through the environment to drive the reload-then-error
 * path. cleanup clears credentials, the task manager, the time-out variable and the app dir
 * override, so no test sees another's state.
 */
#include "PageEvaluate.h"
#include "StorefrontProcess.h"
#include "StorefrontSignIn.h"
#include "TempAppDir.h"
#include "account/CredentialStore.h"
#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/main/LoginWait.h"
#include "shell/main/MainPageDispatcher.h"
#include "shell/main/TarvoSDKKFWinApp.h"
#include "shell/signin/LoginDialog.h"
#include "tasks/TaskManager.h"
#include "update/LauncherDownload.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

namespace {

// A storefront that serves a page which never reports that it is ready.
class SilentStorefront : public QTcpServer
{
public:
    // Answers every request with the same small page and then closes the connection. It listens on
    // a free loopback port, which the test reads back through serverPort().
    SilentStorefront()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Takes every queued connection, since several can be pending by the time the slot
            // runs.
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    // The request itself is discarded, because the reply never depends on it.
                    socket->readAll();
                    const QByteArray body = "<html><body>still loading</body></html>";
                    // Content-Length is taken from the body, so the browser reads exactly that
                    // page before the socket closes.
                    socket->write(
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
                // Each socket deletes itself once the peer has gone.
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        listen(QHostAddress::LocalHost);
    }
};

} // namespace

// The main window on the real storefront service: loading, readiness, time-out, sign-in and sign-out.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void loadsStorefrontBehindLoadingWindow();
    void signInStoresCredentialsAndReachesPage();
    void silentPageReloadsOnceThenReportsError();
    void publishedLauncherUpdateIsFetched();

private:
    void useStorefront(const QString& apiHost);
    std::unique_ptr<TarvoSDKKFWinApp> openWindow(const QString& uid = {}, const QString& token = {});

    std::unique_ptr<StorefrontProcess> m_storefront;
    std::unique_ptr<TempAppDir> m_appDir;
};

void TestMainWindow::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_storefront = std::make_unique<StorefrontProcess>();
    QVERIFY2(m_storefront->start(), qPrintable(m_storefront->errorString()));
}

void TestMainWindow::init()
{
    useStorefront(m_storefront->baseUrl().toString());
    CredentialStore::clearCredentials();
}

void TestMainWindow::cleanup()
{
    CredentialStore::clearCredentials();
    // The task manager and QApi singletons are dropped so the next test builds them again from its
    // own config.
    TaskManager::resetInstance();
    qunsetenv("GAMECENTER_TEST_LOAD_TIMEOUT_MS");
    // The override is cleared before the instance is reset, so a new instance does not read from
    // the temporary dir that is about to be removed.
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
}

void TestMainWindow::useStorefront(const QString& apiHost)
{
    m_appDir = std::make_unique<TempAppDir>();
    // apiHost and website both point at the given storefront. The product code carries the process
    // id, so process 4242 uses "e2e4242" and concurrent runs do not share a code.
    m_appDir->writeFile(QStringLiteral("config"), QStringLiteral(R"({"apiHost":"%1","website":"%1",)"
                                                                 R"("appName":"E2E Center","productCode":"e2e%2"})")
                                                      .arg(apiHost)
                                                      .arg(QCoreApplication::applicationPid())
                                                      .toUtf8());
    // QApi is rebuilt after the override, so it reads the config just written.
    QApi::setApplicationDirOverride(m_appDir->path());
    QApi::resetInstance();
}

std::unique_ptr<TarvoSDKKFWinApp> TestMainWindow::openWindow(const QString& uid, const QString& token)
{
    auto window = std::make_unique<TarvoSDKKFWinApp>();
    // The page is started before the window is shown. The window begins at opacity 0 behind its
    // loading window.
    window->startMainPage(uid, token);
    window->show();
    return window;
}

void TestMainWindow::loadsStorefrontBehindLoadingWindow()
{
    auto window = openWindow();
    QSignalSpy loaded(window.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    QVERIFY(window->loadingWindow() && window->loadingWindow()->isVisible());
    QCOMPARE(window->windowOpacity(), 0.0);
    QVERIFY(window->webView()->url().toString().contains(QLatin1String("/app/vizeVadaviv?productCode=")));
    QVERIFY(window->webView()->url().toString().contains(QLatin1String("&authToken=&channelCode=default")));

    QVERIFY(loaded.wait(30000));
    QVERIFY(!window->isFirstLoad());
    QVERIFY(!window->loadingWindow()->isVisible());
    QVERIFY(window->trayIcon());
    // Qt::Tool includes the Qt::Window bit. Masking that bit out checks that none of the
    // tool-specific bits are set.
    QVERIFY(!(window->windowFlags() & Qt::Tool & ~Qt::Window));
    QCOMPARE(window->size(), QSize(1280, 730));
    QTRY_COMPARE_WITH_TIMEOUT(window->windowOpacity(), 1.0, 5000);
    QVERIFY(window->isVisible());
    // The page received the injected settings and title.
    QCOMPARE(evaluate(window->webView()->page(), QStringLiteral("typeof window.bridge")).toString(),
             QStringLiteral("object"));

    // A page that reloads itself reports ready again without redoing the first-load steps.
    window->webView()->page()->runJavaScript(QStringLiteral("location.reload()"));
    QVERIFY(loaded.wait(30000));
    // The reload reports ready a second time, and no load error is counted.
    QCOMPARE(loaded.count(), 2);
    QCOMPARE(window->loadErrorCount(), 0);
}

void TestMainWindow::silentPageReloadsOnceThenReportsError()
{
    SilentStorefront silent;
    useStorefront(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    // A 2500 ms load time-out is read from the environment. The first time-out reloads the page
    // while the loading window stays up.
    qputenv("GAMECENTER_TEST_LOAD_TIMEOUT_MS", "2500");
    auto window = openWindow();
    QSignalSpy exitRequested(window.get(), &TarvoSDKKFWinApp::applicationExitRequested);

    QTRY_COMPARE_WITH_TIMEOUT(window->loadErrorCount(), 1, 20000);
    QVERIFY(window->loadingWindow()->isVisible());

    // The second time-out shows the error box (in its own event loop); answer it like a user would.
    QString boxText;
    int errorsWhenShown = 0;
    bool loadingWindowHidden = false;
    QTimer answer;
    // The box blocks in its own event loop, so a timer polls for it. On the first sighting it
    // records the text, the error count and the loading-window state, then presses Ok; the
    // non-empty boxText makes later ticks return at once.
    connect(&answer, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !boxText.isEmpty())
            return;
        boxText = box->text();
        errorsWhenShown = window->loadErrorCount();
        loadingWindowHidden = !window->loadingWindow()->isVisible();
        box->button(QMessageBox::Ok)->click();
    });
    answer.start(100);
    QTRY_VERIFY_WITH_TIMEOUT(!boxText.isEmpty(), 20000);
    QCOMPARE(boxText, QStringLiteral("cannotconnectserver"));
    QCOMPARE(errorsWhenShown, 2);
    QVERIFY(loadingWindowHidden);
    // Answering the box ends the client once the task pipeline has stopped.
    QTRY_VERIFY(!window->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(exitRequested.count(), 1, 20000);
    QCOMPARE(exitRequested.first().first().toInt(), 0);
}

void TestMainWindow::signInStoresCredentialsAndReachesPage()
{
    auto window = openWindow();
    QSignalSpy loaded(window.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    QVERIFY(loaded.wait(30000));

    // The page's "openLoginDialog" action shows the dialog with the storefront's sign-in form.
    QVERIFY(signInThroughDialog(window.get(), QStringLiteral("demo"), QStringLiteral("demo123")));
    LoginDialog* dialog = window->loginDialog();
    QTRY_VERIFY(!dialog->isVisible());
    QCOMPARE(window->username(), QStringLiteral("demo"));
    QVERIFY(!window->uid().isEmpty());
    QVERIFY(!window->authToken().isEmpty());

    const auto stored = CredentialStore::loadCredentials();
    QCOMPARE(stored.value(QStringLiteral("uid")), window->uid());
    QCOMPARE(stored.value(QStringLiteral("token")), window->authToken());
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(window->webView()->page(), QStringLiteral("document.getElementById('userName').textContent"))
            .toString(),
        QStringLiteral("demo"), 10000);

    // A restart with the stored sign-in hands the token to the page.
    const QString token = window->authToken();
    window.reset();
    auto restarted = openWindow(stored.value(QStringLiteral("uid")), token);
    // The "&" after the token ensures the whole token was passed, not just a prefix of it.
    QVERIFY(restarted->webView()->url().toString().contains(QStringLiteral("&authToken=") + token + QLatin1Char('&')));
    QSignalSpy loadedAgain(restarted.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    QVERIFY(loadedAgain.wait(30000));

    // Signing out forgets the stored sign-in.
    restarted->dispatcher()->dispatch(QStringLiteral("logout"), QStringLiteral(R"({"action":"logout","data":{}})"));
    QVERIFY(CredentialStore::loadCredentials().isEmpty());
    QVERIFY(restarted->authToken().isEmpty());
    QVERIFY(!restarted->loginDialog()->isVisible());
}

void TestMainWindow::publishedLauncherUpdateIsFetched()
{
    // A storefront that publishes a new launcher: its page asks the client to fetch it.
    QTemporaryDir serverDir;
    // 27 bytes repeated 40000 times, 1,080,000 bytes in all, so the download is much larger than
    // one read.
    const QByteArray launcher = QByteArray("#!/bin/sh\n# a newer client\n").repeated(40000);
    const QString published = serverDir.filePath(QStringLiteral("launcher"));
    QFile file(published);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(launcher) == launcher.size());
    file.close();
    // The extra arguments make this storefront publish the file just written.
    StorefrontProcess storefront(StorefrontProcess::sampleCatalogue(), {QStringLiteral("--update-file"), published});
    QVERIFY2(storefront.start(), qPrintable(storefront.errorString()));
    useStorefront(storefront.baseUrl().toString());

    auto window = openWindow();
    QSignalSpy loaded(window.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    QSignalSpy requested(window->dispatcher(), &MainPageDispatcher::updateMainexeRequested);
    QVERIFY(loaded.wait(30000));
    const QString updateFile = LauncherDownload::updateFilePath(m_appDir->path());
    const auto updateFileBytes = [&updateFile] {
        QFile fetched(updateFile);
        return fetched.open(QIODevice::ReadOnly) ? fetched.readAll() : QByteArray();
    };
    // The file only appears under its name once it is complete and checked.
    QTRY_COMPARE_WITH_TIMEOUT(updateFileBytes().size(), launcher.size(), 30000);
    QCOMPARE(updateFileBytes(), launcher);
    QCOMPARE(requested.count(), 1);

    // The page asks again after a reload; the file is in place, so nothing is fetched twice.
    window->webView()->page()->runJavaScript(QStringLiteral("location.reload()"));
    // The page's second request still reaches the dispatcher. No download runs, and the storefront
    // served /update/launcher only once.
    QTRY_COMPARE_WITH_TIMEOUT(requested.count(), 2, 30000);
    QVERIFY(!window->launcherDownload()->isRunning());
    QCOMPARE(storefront.stats()
                 .value(QStringLiteral("paths"))
                 .toObject()
                 .value(QStringLiteral("/update/launcher"))
                 .toObject()
                 .value(QStringLiteral("requests"))
                 .toInt(),
             1);
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
