/*
 * Runs the client's main window once per shipped language against a local storefront process and
 * checks that the login wait window and the download tips the page receives are translated. The
 * tips are read from the page's recorded changeDownLoadStatus calls. initTestCase starts the
 * storefront once and keeps its listed game. init resets the storefront, gives each row a fresh
 * temporary app directory and clears saved credentials. Each row installs its translator before
 * building the window, and cleanup destroys the window before removing that translator.
 */
#include "PageEvaluate.h"
#include "StorefrontPage.h"
#include "StorefrontProcess.h"
#include "TempAppDir.h"
#include "account/CredentialStore.h"
#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/main/LoginWait.h"
#include "shell/main/TarvoSDKKFWinApp.h"
#include "tasks/ManageThread.h"
#include "tasks/TaskManager.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTranslator>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

namespace {

// The product the storefront lists and the test downloads; the same id is the key of its download
// task in TaskManager.
const QString kProductId = QStringLiteral("1001");
// Name of the package in the sample catalogue; the saved download is compared with this file's
// size and hash.
const QString kPackage = QStringLiteral("star-miner-1.0.0.zip");

// SHA-256 of the whole file as hex; a file that cannot be opened yields an empty array.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
}

// One call of the page's changeDownLoadStatus: (tips, status), the parts this test reads.

} // namespace

// The main window in each shipped language, against the local storefront: its loading window is titled in that
// language, and the tips of a download reach the page translated. The download runs under a rate limit that the
// page sets and lifts with its own "updateSystemConf" action.
class TestTranslatedPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pageShowsTranslatedTips_data();
    void pageShowsTranslatedTips();

private:
    // Valid only once pageShowsTranslatedTips has created m_window; sendAction and pageCalls both
    // go through it.
    QWebEnginePage* page() const { return m_window->webView()->page(); }
    void sendAction(const QString& action, const QJsonObject& data);
    QList<StatusCall> pageCalls();

    // Started once for the whole run and reset in init, so rows share the process but not its
    // state.
    std::unique_ptr<StorefrontProcess> m_storefront;
    std::unique_ptr<TempAppDir> m_appDir;
    std::unique_ptr<TarvoSDKKFWinApp> m_window;
    std::unique_ptr<QTranslator> m_translator;
    // The game record as the storefront lists it, sent unchanged as the data of the downGame
    // action.
    QJsonObject m_game;
};

void TestTranslatedPage::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_storefront = std::make_unique<StorefrontProcess>();
    QVERIFY2(m_storefront->start(), qPrintable(m_storefront->errorString()));
    m_game = m_storefront->listedGame(kProductId);
    QVERIFY(!m_game.isEmpty());
}

void TestTranslatedPage::init()
{
    QVERIFY(m_storefront->reset());
    m_appDir = std::make_unique<TempAppDir>();
    useClientAppDir(*m_appDir, m_storefront->baseUrl().toString(), QStringLiteral("Lang Center"));
    CredentialStore::clearCredentials();
}

void TestTranslatedPage::cleanup()
{
    // The window is destroyed while the translator is still installed; removeTranslator runs only
    // if a row got as far as creating one.
    m_window.reset();
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
    m_translator.reset();
    CredentialStore::clearCredentials();
    forgetClientAppDir();
    m_appDir.reset();
}

void TestTranslatedPage::sendAction(const QString& action, const QJsonObject& data)
{
    // QVERIFY here returns only from this helper, so after a failed send the calling test still
    // goes on to its next step.
    QVERIFY(sendPageAction(page(), action, data));
}

QList<StatusCall> TestTranslatedPage::pageCalls()
{
    return recordedStatusCalls(page());
}

void TestTranslatedPage::pageShowsTranslatedTips_data()
{
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("signingIn");
    QTest::addColumn<QString>("started");
    QTest::addColumn<QString>("downloading");
    QTest::addColumn<QString>("downloaded");

    // Signing-in, start and completion texts are compared whole, but progress tips only as a
    // prefix, since they end in a percentage: "Downloading 42%" matches the English row.
    QTest::newRow("English") << "en"
                             << "Signing in"
                             << "Download"
                             << "Downloading "
                             << "Ready to install";
    QTest::newRow("Chinese") << "zh" << QStringLiteral("正在登录") << QStringLiteral("开始下载")
                             << QStringLiteral("正在下载 ") << QStringLiteral("准备安装");
}

void TestTranslatedPage::pageShowsTranslatedTips()
{
    QFETCH(QString, lang);
    QFETCH(QString, signingIn);
    QFETCH(QString, started);
    QFETCH(QString, downloading);
    QFETCH(QString, downloaded);

    // As the client's start does it, from the catalogue the build put beside the client.
    m_translator = std::make_unique<QTranslator>();
    // Loads Translation_<lang>.qm from the build's binary directory, e.g. Translation_zh.qm for
    // the Chinese row; a missing catalogue fails the row before any window exists.
    QVERIFY(m_translator->load(QStringLiteral(GC_BIN_DIR "/Translation_") + lang + QStringLiteral(".qm")));
    QCoreApplication::installTranslator(m_translator.get());

    // Created after the translator is installed, so any text the window builds at construction
    // comes out in the row's language.
    m_window = std::make_unique<TarvoSDKKFWinApp>();
    // The spy is attached before startMainPage, so a mainPageLoaded emitted during the start is
    // still counted.
    QSignalSpy loaded(m_window.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    m_window->startMainPage(QString(), QString());
    m_window->show();
    QStringList loadingTitles;
    // Only LoginWait windows among the top-level widgets count, and exactly one, titled in the
    // row's language, must be open right after the start.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<LoginWait*>(widget))
            loadingTitles << widget->windowTitle();
    }
    QCOMPARE(loadingTitles, QStringList{signingIn});
    QVERIFY(loaded.wait(30000));
    // Recording needs the loaded page, so it follows the wait for mainPageLoaded.
    QVERIFY(recordStatusCalls(page()));

    // A limit the page sets keeps the download running long enough to show its progress.
    sendAction(QStringLiteral("updateSystemConf"), {{"key", "downloadLimitRate"}, {"val", "32"}});
    // downloadLimit 1 follows the rate; setting it back to 0 later is what lifts the limit.
    sendAction(QStringLiteral("updateSystemConf"), {{"key", "downloadLimit"}, {"val", "1"}});
    // Waits until the client's own settings show the limit before the download starts, so the
    // first progress reports are already throttled.
    QTRY_COMPARE(QApi::instance()->systemConf(QStringLiteral("downloadLimit")), QStringLiteral("1"));
    sendAction(QStringLiteral("downGame"), m_game);
    // At least three calls: the start and two or more progress reports.
    QTRY_VERIFY_WITH_TIMEOUT(pageCalls().size() >= 3, 60000);
    const QList<StatusCall> calls = pageCalls();
    // The first call carries the start tip; every later call up to here must be a progress report
    // with status 1.
    QCOMPARE(calls.first().tips, started);
    for (int i = 1; i < calls.size(); ++i) {
        QCOMPARE(calls.at(i).status, QStringLiteral("1"));
        QVERIFY2(calls.at(i).tips.startsWith(downloading) && calls.at(i).tips.endsWith(QLatin1Char('%')),
                 qPrintable(calls.at(i).tips));
    }
    // Size of the original package; a smaller saved file shows the download was still under way
    // while the limit held.
    const qint64 total = QFile(StorefrontProcess::sampleCatalogue() + QLatin1Char('/') + kPackage).size();
    QVERIFY(QFileInfo(TaskManager::instance()->getTask(kProductId).value("savePath")).size() < total);

    // Lifted by the page: the download completes and the page is told so in its language.
    sendAction(QStringLiteral("updateSystemConf"), {{"key", "downloadLimit"}, {"val", "0"}});
    // Returns the first recorded call with status 2 or 3; a default StatusCall, with an empty
    // status, means neither has arrived yet.
    const auto ended = [this] {
        const QList<StatusCall> now = pageCalls();
        for (const StatusCall& call : now) {
            if (call.status == QLatin1String("2") || call.status == QLatin1String("3"))
                return call;
        }
        return StatusCall{};
    };
    QTRY_VERIFY_WITH_TIMEOUT(!ended().status.isEmpty(), 60000);
    // A status of 3 also ends the wait, so a download that ends any other way fails here rather
    // than as a timeout.
    QCOMPARE(ended().status, QStringLiteral("2"));
    QCOMPARE(ended().tips, downloaded);
    // Equal hashes show the saved file holds the whole package byte for byte.
    QCOMPARE(fileHash(TaskManager::instance()->getTask(kProductId).value("savePath")),
             fileHash(StorefrontProcess::sampleCatalogue() + QLatin1Char('/') + kPackage));
}

QTEST_MAIN(TestTranslatedPage)
#include "tst_translated_page.moc"
