/*
 * Drives one download from the storefront page in the real main window against a local storefront
 * process, then checks the status calls the page recorded and the bytes on disk. initTestCase
 * starts the storefront once and takes the listed game. init resets the storefront and prepares a
 * fresh application folder with the archiver. cleanup destroys the window before that folder. Each
 * test must call openWindow first, because it installs the recorder that sendAction, pageCalls and
 * waitForStatus rely on. The storefront's throttle fault sets the transfer rate so that a download
 * is still running when the test pauses it or closes the window.
 */
#include "PageEvaluate.h"
#include "StorefrontPage.h"
#include "StorefrontProcess.h"
#include "TempAppDir.h"
#include "account/CredentialStore.h"
#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/main/TarvoSDKKFWinApp.h"
#include "tasks/ManageThread.h"
#include "tasks/TaskManager.h"
#include "tasks/TransferText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

namespace {

// Must match a productId in the sample catalogue; initTestCase fails when listedGame finds nothing
// for it.
const QString kProductId = QStringLiteral("1001");
const QString kPackage = QStringLiteral("star-miner-1.0.0.zip");

// Returns an empty array when the file cannot be opened, so callers test isEmpty instead of
// getting a separate error.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hex text rather than raw bytes, so a failing QCOMPARE prints readable values.
QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace

// A download driven from the storefront page in the real main window: the page's own actions start, pause and
// resume it, and the page receives every status report through changeDownLoadStatus.
class TestDownloadEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pageFollowsDownloadPauseAndResume();
    // Ends the client's event loop, so it runs last.
    void closingStoresRunningDownloadAsPaused();

private:
    void openWindow();
    // Only valid after openWindow has created m_window.
    QWebEnginePage* page() const { return m_window->webView()->page(); }
    void sendAction(const QString& action, const QJsonObject& data);
    // Every recorded status call of the page, in arrival order and unfiltered by product.
    QList<StatusCall> pageCalls();
    // Waits until the page has received a call with this status after the first `from` calls; its index or -1.
    int waitForStatus(const QString& status, int from = 0, int timeoutMs = 60000);

    // Lives across all tests; m_appDir and m_window are rebuilt for each test.
    std::unique_ptr<StorefrontProcess> m_storefront;
    std::unique_ptr<TempAppDir> m_appDir;
    std::unique_ptr<TarvoSDKKFWinApp> m_window;
    // The catalogue entry for kProductId, sent unchanged as the payload of every downGame action.
    QJsonObject m_game;
};

void TestDownloadEndToEnd::initTestCase()
{
    // Qt's test mode sends QStandardPaths locations to test folders, so the client's settings stay
    // apart from the user's.
    QStandardPaths::setTestModeEnabled(true);
    m_storefront = std::make_unique<StorefrontProcess>();
    QVERIFY2(m_storefront->start(), qPrintable(m_storefront->errorString()));
    m_game = m_storefront->listedGame(kProductId);
    QVERIFY(!m_game.isEmpty());
}

void TestDownloadEndToEnd::init()
{
    // Runs before every test function, so each starts from a reset storefront and a new, empty
    // application folder.
    QVERIFY(m_storefront->reset());
    m_appDir = std::make_unique<TempAppDir>();
    // The archiver installs the finished download; the archive is kept, so it can be compared afterwards.
    QVERIFY(m_appDir->installPrograms({"7z"}));
    // Points the client's configuration at the local storefront's base URL.
    useClientAppDir(*m_appDir, m_storefront->baseUrl().toString(), QStringLiteral("E2E Center"),
                    QStringLiteral(R"("useHidiffz":"1")"));
    CredentialStore::clearCredentials();
}

void TestDownloadEndToEnd::cleanup()
{
    // The window and its manage thread go first; forgetClientAppDir runs before the folder is
    // deleted, so the client no longer refers to it.
    m_window.reset();
    CredentialStore::clearCredentials();
    forgetClientAppDir();
    m_appDir.reset();
}

void TestDownloadEndToEnd::openWindow()
{
    m_window = std::make_unique<TarvoSDKKFWinApp>();
    // The spy is connected before startMainPage, so a load that finishes quickly is still caught.
    QSignalSpy loaded(m_window.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    m_window->startMainPage(QString(), QString());
    m_window->show();
    QVERIFY(loaded.wait(30000));
    QVERIFY(m_window->manageThread() && m_window->manageThread()->isRunning());
    // Recording starts only after the page has loaded, so calls made earlier are not in pageCalls.
    QVERIFY(recordStatusCalls(page()));
}

void TestDownloadEndToEnd::sendAction(const QString& action, const QJsonObject& data)
{
    // A failing QVERIFY here returns only from this helper: the failure is recorded, but the
    // calling test keeps running.
    QVERIFY(sendPageAction(page(), action, data));
}

QList<StatusCall> TestDownloadEndToEnd::pageCalls()
{
    return recordedStatusCalls(page());
}

// Polls every 50 ms and rereads the whole list each time; entries before `from` are skipped. For
// example, with paused = 7, waitForStatus("2", 8) ignores calls 0 to 7.
int TestDownloadEndToEnd::waitForStatus(const QString& status, int from, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QList<StatusCall> calls = pageCalls();
        for (int i = from; i < calls.size(); ++i) {
            if (calls.at(i).status == status)
                return i;
        }
        QTest::qWait(50);
    }
    return -1;
}

void TestDownloadEndToEnd::pageFollowsDownloadPauseAndResume()
{
    openWindow();
    // The archive the storefront serves; it is the reference for the partial size, the size text
    // and the final hash.
    const QByteArray expected = readFile(StorefrontProcess::sampleCatalogue() + QLatin1Char('/') + kPackage);
    QVERIFY(!expected.isEmpty());
    // The size text as the client formats it; every progress call's sizeRate must end in "/"
    // followed by this text.
    const QString total = TransferText::size(expected.size());

    // Slow enough that the download cannot end before the test pauses it, however loaded the machine.
    QVERIFY(m_storefront->setFaults({{"throttle", 32 * 1024}}));
    sendAction(QStringLiteral("downGame"), m_game);
    // Some progress, then the page's pause.
    QTRY_VERIFY_WITH_TIMEOUT(pageCalls().size() >= 3, 30000);
    sendAction(QStringLiteral("pauseDown"), QJsonObject{{"productId", kProductId}});
    const int paused = waitForStatus(QStringLiteral("4"));
    QVERIFY(paused >= 0);
    const TaskRecord record = TaskManager::instance()->getTask(kProductId);
    const qint64 partial = QFileInfo(record.value("savePath")).size();
    // A size strictly between 0 and the full size shows that the pause came mid-transfer and the
    // partial file stayed.
    QVERIFY(partial > 0 && partial < expected.size());

    // Removes the throttle so the resumed transfer finishes quickly.
    QVERIFY(m_storefront->setFaults({{"throttle", 0}}));
    // Resuming is the same downGame action with the same descriptor.
    sendAction(QStringLiteral("downGame"), m_game);
    // Searches from paused + 1, so the calls before the pause are not matched.
    const int finished = waitForStatus(QStringLiteral("2"), paused + 1);
    QVERIFY(finished >= 0);
    // The download is installed right away.
    const int installed = waitForStatus(QStringLiteral("5"), finished + 1);
    QVERIFY(installed >= 0);
    // savePath still holds the archive after installing, so its hash can be compared with the
    // catalogue's file.
    QCOMPARE(sha256(readFile(TaskManager::instance()->getTask(kProductId).value("savePath"))), sha256(expected));

    // Cut at the install call, so later calls are not checked.
    const QList<StatusCall> calls = pageCalls().mid(0, installed + 1);
    QCOMPARE(calls.last().tips, QStringLiteral("qidongyouxi"));
    // Between the finished call and the install call there are only "7" calls.
    for (int i = finished + 1; i < installed; ++i)
        QCOMPARE(calls.at(i).status, QStringLiteral("7"));
    // Every call up to the finished one carries the downGame action, this product and showDisable
    // "0".
    for (const StatusCall& call : calls.mid(0, finished + 1)) {
        QCOMPARE(call.action, QStringLiteral("downGame"));
        QCOMPARE(call.productId, kProductId);
        QCOMPARE(call.showDisable, QStringLiteral("0"));
    }
    // For example "12.50": digits, a dot and exactly two decimals.
    const QRegularExpression speed(QStringLiteral("^\\d+\\.\\d\\d$"));
    // Progress between two fixed calls: percentages that only grow, matching tips, speed and size texts.
    auto checkProgress = [&](int first, int last, double from) {
        double previous = from;
        for (int i = first; i < last; ++i) {
            const StatusCall& call = calls.at(i);
            QCOMPARE(call.status, QStringLiteral("1"));
            QVERIFY2(call.tips == "zhengzaixiazai__" + call.rate + "%" || call.tips == QLatin1String("jijiangwancheng"),
                     qPrintable(call.tips));
            QVERIFY(call.rate.toDouble() >= previous);
            previous = call.rate.toDouble();
            QVERIFY2(speed.match(call.runRate).hasMatch(), qPrintable(call.runRate));
            QVERIFY2(call.sizeRate.endsWith("/" + total), qPrintable(call.sizeRate));
        }
    };

    // The starting call reports rate "0" with empty speed and size texts.
    QCOMPARE(calls.first().tips, QStringLiteral("kaishixiazai"));
    QCOMPARE(calls.first().status, QStringLiteral("1"));
    QCOMPARE(calls.first().rate, QStringLiteral("0"));
    QCOMPARE(calls.first().runRate, QString());
    QCOMPARE(calls.first().sizeRate, QString());
    // checkProgress(1, paused, 0) covers indices 1 to paused - 1, so at least one progress call
    // lies before the pause.
    QVERIFY(paused >= 2);
    checkProgress(1, paused, 0);

    QCOMPARE(calls.at(paused).tips, QStringLiteral("yizanting"));
    // The pause call sends "keep" in place of a number.
    QCOMPARE(calls.at(paused).rate, QStringLiteral("keep"));

    const StatusCall& resumed = calls.at(paused + 1);
    QCOMPARE(resumed.status, QStringLiteral("1"));
    QCOMPARE(resumed.tips, QStringLiteral("jijiangkaishi"));
    // The first call after resuming reports the partial size as a percentage, computed with the
    // same TransferText::percent the client uses.
    QCOMPARE(resumed.rate, TransferText::percent(partial, expected.size()));
    // Starts from the resumed rate, so the percentages after the resume never fall below it.
    checkProgress(paused + 2, finished, resumed.rate.toDouble());

    // The last progress call before the finished call.
    const StatusCall& last = calls.at(finished - 1);
    QCOMPARE(last.tips, QStringLiteral("jijiangwancheng"));
    QCOMPARE(last.rate, QStringLiteral("100.00"));
    QCOMPARE(last.sizeRate, total + "/" + total);
    QCOMPARE(calls.at(finished).tips, QStringLiteral("zhunbeianzhuang"));
    // The finished call sends "100" without decimals, unlike the progress calls.
    QCOMPARE(calls.at(finished).rate, QStringLiteral("100"));
    // The stored task ends with the same status as the page's last call.
    QCOMPARE(TaskManager::instance()->getTask(kProductId).value("nowStatus"), QStringLiteral("5"));
}

void TestDownloadEndToEnd::closingStoresRunningDownloadAsPaused()
{
    openWindow();
    // Throttled so that the download is still running when the window is closed.
    QVERIFY(m_storefront->setFaults({{"throttle", 32 * 1024}}));
    sendAction(QStringLiteral("downGame"), m_game);
    // The starting call and at least one progress call.
    QTRY_VERIFY_WITH_TIMEOUT(pageCalls().size() >= 2, 30000);
    ManageThread* manager = m_window->manageThread();
    QCOMPARE(manager->activeCount(), 1);

    // With true, the window is hidden right away (checked next) while the manage thread winds
    // down.
    m_window->closeApplication(true);
    QVERIFY(!m_window->isVisible());
    // Waits up to 20 s for the manage thread to stop.
    QTRY_VERIFY_WITH_TIMEOUT(manager->isFinished(), 20000);
    const TaskRecord record = TaskManager::instance()->getTask(kProductId);
    QCOMPARE(record.value("nowStatus"), QStringLiteral("4"));
    // The stored downSize, as text, must equal the number of bytes the partial file holds on disk.
    QCOMPARE(record.value("downSize"), QString::number(QFileInfo(record.value("savePath")).size()));
    // A second close request during the shutdown changes nothing.
    m_window->closeApplication(true);
    QVERIFY(manager->isFinished());
}

// QTEST_MAIN creates the application object the main window needs; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestDownloadEndToEnd)
#include "tst_download_e2e.moc"
