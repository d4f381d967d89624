/*
 * Installs, starts, updates, repairs and removes games from the storefront page in the real main
 * window, using the real archiver and patcher, and checks both the page's status calls and the
 * files on disk. initTestCase starts one storefront and loads every catalogue version into
 * m_catalogue, which game() searches. init resets the storefront, installs 7z and hpatchz into a
 * fresh application folder and points the client at that storefront. Each test opens its own
 * window. pageCalls narrows the recorded calls to one product, waitForCall and countCalls search
 * that list by status and tips, and publish, setFaults and requestsFor let a test steer the server
 * and count its downloads.
 */
#include "PageEvaluate.h"
#include "StorefrontPage.h"
#include "StorefrontProcess.h"
#include "TempAppDir.h"
#include "account/CredentialStore.h"
#include "app/CTool.h"
#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/main/TarvoSDKKFWinApp.h"
#include "tasks/ManageThread.h"
#include "tasks/TaskManager.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QtTest>

#include <memory>

namespace {

// These ids must match the sample catalogue; initTestCase checks the first four. kHostile exists
// only in the catalogue that hostileArchiveWritesNothingOutside builds.
const QString kStarMiner = QStringLiteral("1001");
const QString kKnightsTale = QStringLiteral("1002");
const QString kDeepEcho = QStringLiteral("1003");
const QString kLanternPath = QStringLiteral("1009"); // the installer game
const QString kHostile = QStringLiteral("9901");

// Returns an empty array when the file cannot be opened.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One call of the page's changeDownLoadStatus, in its argument order.

// The launch parameters the sample game wrote into ran.txt beside itself.
QStringList launchArguments(const QString& ranFile)
{
    // Each line starting with "arg=" adds the text after those four characters, in file order; for
    // example "arg=lang=en" gives "lang=en". Other lines are ignored, and a missing file gives an
    // empty list.
    QStringList arguments;
    for (const QString& line : QString::fromUtf8(readFile(ranFile)).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("arg=")))
            arguments << line.mid(4);
    }
    return arguments;
}

} // namespace

// Games installed, started, updated, repaired and removed from the storefront page in the real main window, with
// the real helper programs, against the local storefront. The page's own actions drive the client; what the page
// receives through changeDownLoadStatus and what lands on disk are checked.
class TestInstallEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void zipGameInstallsOnceAndStarts_data();
    void zipGameInstallsOnceAndStarts();
    void updateToVersionTwo_data();
    void updateToVersionTwo();
    void repairRestoresDeletedFile();
    void chosenFolderKeepsUsersFile_data();
    void chosenFolderKeepsUsersFile();
    void installerGame_data();
    void installerGame();
    void quitDuringUnpackThenUnpackAgain();
    void hostileArchiveWritesNothingOutside();

private:
    // Can be called again with another host, as the hostile-archive test does to point the client
    // at a second storefront.
    void writeConfig(const QString& apiHost);
    void openWindow();
    QWebEnginePage* page() const { return m_window->webView()->page(); }
    void sendAction(const QString& action, const QJsonObject& data);
    // Indices in this filtered list are the ones waitForCall and countCalls use.
    QList<StatusCall> pageCalls(const QString& productId);
    // Index of the product's first call from `from` on with this status (and tips, unless empty); -1 on time-out.
    int waitForCall(const QString& productId, const QString& status, const QString& tips = QString(), int from = 0,
                    int timeoutMs = 120000);
    // Matches status and tips exactly; unlike waitForCall, empty tips match only calls whose tips
    // are empty.
    int countCalls(const QString& productId, const QString& status, const QString& tips);
    // The catalogue's descriptor of a game version, as the page sends it with "downGame".
    QJsonObject game(const QString& productId, const QString& versionNo = QStringLiteral("1")) const;
    // Downloads the game from the page and waits until the page is told that it can be started.
    void installFromPage(const QString& productId);
    // The default install folder inside the application folder; after a user-chosen path the game
    // lands elsewhere.
    QString installDir(const QString& productId) const;
    // Number of requests the storefront saw for a path; toInt gives 0 when the path was never
    // requested.
    int requestsFor(const QString& path) const;

    std::unique_ptr<StorefrontProcess> m_storefront;
    std::unique_ptr<TempAppDir> m_appDir;
    std::unique_ptr<TarvoSDKKFWinApp> m_window;
    QJsonArray m_catalogue; // every version
};

void TestInstallEndToEnd::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Set before any game is launched, so every sample game started as a child process inherits
    // it.
    qputenv("SAMPLE_GAME_NO_WINDOW", "1");
    m_storefront = std::make_unique<StorefrontProcess>();
    QVERIFY2(m_storefront->start(), qPrintable(m_storefront->errorString()));
    // game() needs the version 2 entries too, so the whole catalogue is loaded once here.
    m_catalogue = m_storefront->request("GET", "/api/catalogue?all=1").json().value("data").toArray();
    for (const QString& productId : {kStarMiner, kKnightsTale, kDeepEcho, kLanternPath})
        QVERIFY2(!game(productId).isEmpty(), qPrintable(productId));
    // updateToVersionTwo relies on version 2 of kKnightsTale offering a patch URL.
    QVERIFY(!game(kKnightsTale, "2").value("patch").toObject().value("url").toString().isEmpty());
}

void TestInstallEndToEnd::init()
{
    QVERIFY(m_storefront->reset());
    m_appDir = std::make_unique<TempAppDir>();
    // hpatchz is needed for updates that arrive as patches.
    QVERIFY(m_appDir->installPrograms({"7z", "hpatchz"}));
    writeConfig(m_storefront->baseUrl().toString());
    CredentialStore::clearCredentials();
}

void TestInstallEndToEnd::cleanup()
{
    m_window.reset();
    // installerGame sets this variable; clearing it here keeps it from reaching the next test even
    // when that test fails.
    qunsetenv("SAMPLE_INSTALLER_FAIL");
    CredentialStore::clearCredentials();
    forgetClientAppDir();
    m_appDir.reset();
}

void TestInstallEndToEnd::writeConfig(const QString& apiHost)
{
    // Archives are kept, so that updates can come as patches.
    useClientAppDir(*m_appDir, apiHost, QStringLiteral("E2E Center"), QStringLiteral(R"("useHidiffz":"1")"));
}

void TestInstallEndToEnd::openWindow()
{
    m_window = std::make_unique<TarvoSDKKFWinApp>();
    QSignalSpy loaded(m_window.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    m_window->startMainPage(QString(), QString());
    m_window->show();
    // Waits up to 60 s for the main page.
    QVERIFY(loaded.wait(60000));
    QVERIFY(m_window->manageThread() && m_window->manageThread()->isRunning());
    QVERIFY(recordStatusCalls(page()));
}

void TestInstallEndToEnd::sendAction(const QString& action, const QJsonObject& data)
{
    QVERIFY(sendPageAction(page(), action, data));
}

QList<StatusCall> TestInstallEndToEnd::pageCalls(const QString& productId)
{
    QList<StatusCall> calls = recordedStatusCalls(page());
    // Erase-remove keeps only the calls for productId, in their original order.
    calls.erase(std::remove_if(calls.begin(), calls.end(),
                               [&productId](const StatusCall& call) { return call.productId != productId; }),
                calls.end());
    return calls;
}

// Polls every 50 ms and rereads the list each time; empty tips match any tips. `from` is an index
// into the product's filtered list, so it must come from pageCalls(productId).size(), not from the
// unfiltered list.
int TestInstallEndToEnd::waitForCall(const QString& productId, const QString& status, const QString& tips, int from,
                                     int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QList<StatusCall> calls = pageCalls(productId);
        for (int i = from; i < calls.size(); ++i) {
            if (calls.at(i).status == status && (tips.isEmpty() || calls.at(i).tips == tips))
                return i;
        }
        QTest::qWait(50);
    }
    return -1;
}

int TestInstallEndToEnd::countCalls(const QString& productId, const QString& status, const QString& tips)
{
    int n = 0;
    for (const StatusCall& call : pageCalls(productId))
        n += call.status == status && call.tips == tips ? 1 : 0;
    return n;
}

// Linear search comparing productId and versionNo as strings; returns an empty object when nothing
// matches.
QJsonObject TestInstallEndToEnd::game(const QString& productId, const QString& versionNo) const
{
    for (const QJsonValue& value : m_catalogue) {
        const QJsonObject entry = value.toObject();
        if (entry.value("productId").toString() == productId && entry.value("versionNo").toString() == versionNo)
            return entry;
    }
    return {};
}

void TestInstallEndToEnd::installFromPage(const QString& productId)
{
    // Starting from the current count means an earlier ready call for the same game cannot satisfy
    // the wait.
    const int from = pageCalls(productId).size();
    sendAction(QStringLiteral("downGame"), game(productId));
    QVERIFY2(waitForCall(productId, "5", "qidongyouxi", from) >= 0, qPrintable(productId + " was not installed"));
}

QString TestInstallEndToEnd::installDir(const QString& productId) const
{
    return m_appDir->filePath("Data/download/games/" + productId + "/install");
}

int TestInstallEndToEnd::requestsFor(const QString& path) const
{
    // The stats JSON is nested as paths, then the path, then requests; any missing level yields 0.
    return m_storefront->stats().value("paths").toObject().value(path).toObject().value("requests").toInt();
}

void TestInstallEndToEnd::zipGameInstallsOnceAndStarts_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QStringList>("userArguments");
    QTest::newRow("signed out") << false << QStringList();
    // The signed-in row expects three extra launch arguments, the last with an empty username.
    QTest::newRow("signed in") << true << QStringList{"authToken=e2e-token", "uid=10001", "username="};
}

void TestInstallEndToEnd::zipGameInstallsOnceAndStarts()
{
    QFETCH(bool, signedIn);
    QFETCH(QStringList, userArguments);
    openWindow();
    // Signed in before installing, so the later launch carries the token and uid.
    if (signedIn)
        m_window->setUserInfo("10001", "demo", "演示玩家", "", "e2e-token");
    installFromPage(kStarMiner);

    // Downloaded, then unpacking with progress, then ready once.
    const QList<StatusCall> calls = pageCalls(kStarMiner);
    const int downloaded = waitForCall(kStarMiner, "2", "zhunbeianzhuang");
    QVERIFY(downloaded >= 0);
    const int ready = waitForCall(kStarMiner, "5", "qidongyouxi");
    // The first call after the download starts the unpack, with showDisable "1".
    QCOMPARE(calls.at(downloaded + 1).status, QStringLiteral("7"));
    QCOMPARE(calls.at(downloaded + 1).tips, QStringLiteral("kaishijiaye__"));
    QCOMPARE(calls.at(downloaded + 1).showDisable, QStringLiteral("1"));
    // Between the start of the unpack and ready, each call is either "keep" with a rate below 100
    // or "zhengzaiyanzheng__".
    for (int i = downloaded + 2; i < ready; ++i) {
        QCOMPARE(calls.at(i).status, QStringLiteral("7"));
        QVERIFY2(calls.at(i).tips == "keep" || calls.at(i).tips == "zhengzaiyanzheng__", qPrintable(calls.at(i).tips));
        QVERIFY2(calls.at(i).tips != "keep" || calls.at(i).rate.toDouble() < 100, qPrintable(calls.at(i).rate));
    }
    // Ready is reported exactly once for one install.
    QCOMPARE(countCalls(kStarMiner, "5", "qidongyouxi"), 1);
    // version.data holds exactly this JSON after a first install.
    QCOMPARE(CTool::readTextFile(m_appDir->filePath("Data/download/games/1001/version.data")),
             QStringLiteral(R"({"versionNo":"1","versionName":"1.0.0","baseVersionNo":"1"})"));
    const TaskRecord record = TaskManager::instance()->getTask(kStarMiner);
    QCOMPARE(record.value("nowStatus"), QStringLiteral("5"));
    QCOMPARE(record.value("versionNo"), QStringLiteral("1"));
    // The unpacked start script keeps its executable bit.
    QVERIFY(QFileInfo(installDir(kStarMiner) + "/start.sh").isExecutable());

    const QString ran = installDir(kStarMiner) + "/ran.txt";
    // APP_PATH in startcmd stands for the game's install folder, where start.sh was just checked.
    sendAction(QStringLiteral("startApp"),
               QJsonObject{{"productId", kStarMiner}, {"startcmd", "APP_PATH/start.sh"}, {"platform", "1"}});
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ran).isFile(), 60000);
    // For example, process id 4242 gives "productCode=e2e4242".
    const QString productCode = QStringLiteral("productCode=e2e%1").arg(QCoreApplication::applicationPid());
    // The four fixed arguments come first, in this order, followed by the row's user arguments.
    QCOMPARE(launchArguments(ran), QStringList({"channelCode=" + QApi::instance()->channelCode(),
                                                "lang=" + QApi::instance()->lang(), "oversea=0", productCode}) +
                                       userArguments);
    // After the launch the page receives another ready call, strictly after the first.
    QVERIFY(waitForCall(kStarMiner, "5", "qidongyouxi", ready + 1) > ready);
}

void TestInstallEndToEnd::updateToVersionTwo_data()
{
    QTest::addColumn<bool>("brokenPatch");
    QTest::newRow("by patch") << false;
    QTest::newRow("broken patch: cleared and downloaded again") << true;
}

void TestInstallEndToEnd::updateToVersionTwo()
{
    QFETCH(bool, brokenPatch);
    openWindow();
    installFromPage(kKnightsTale);
    const QJsonObject next = game(kKnightsTale, "2");
    // Storefront paths of version 2's patch and full archive, used with requestsFor.
    const QString patchPath = "/files/1002/" + next.value("patch").toObject().value("file").toString();
    const QString zipPath = "/files/1002/" + next.value("package").toString();
    // Version 2 is published only after version 1 is installed.
    QVERIFY(m_storefront->publish(kKnightsTale, "2"));
    if (brokenPatch)
        QVERIFY(m_storefront->setFaults({{"replace-file", "same-size"}, {"fault-path", patchPath}}));

    const int from = pageCalls(kKnightsTale).size();
    // What the page sends for an update when the installed version's archive is kept.
    sendAction(QStringLiteral("updateGame"),
               QJsonObject{{"productId", kKnightsTale},
                           {"versionNo", "2"},
                           {"versionName", "1.1.0"},
                           {"url", next.value("patch").toObject().value("url").toString()}});
    // The update begins with this call in both rows.
    QVERIFY(waitForCall(kKnightsTale, "1", "zhunbeigengxin", from) >= 0);
    int ready = -1;
    if (brokenPatch) {
        // The page is told the game's data are gone, fetches it again, and gets version 2 whole.
        const int cleared = waitForCall(kKnightsTale, "0", "huoquyouxi", from);
        QVERIFY(cleared >= 0);
        ready = waitForCall(kKnightsTale, "5", "qidongyouxi", cleared);
        // The full archive of version 2 is fetched exactly once.
        QCOMPARE(requestsFor(zipPath), 1);
    } else {
        ready = waitForCall(kKnightsTale, "5", "qidongyouxi", from);
        // No full archive was fetched, which shows the update came from the patch.
        QCOMPARE(requestsFor(zipPath), 0);
        // The patch is stored as diffpath_1_2.zip and becomes version 2's kept archive.
        QVERIFY(QFileInfo(m_appDir->filePath("Data/download/games/1002/diffpath_1_2.zip")).isFile());
        QCOMPARE(TaskManager::instance()->zipSavePath(kKnightsTale, "2"),
                 m_appDir->filePath("Data/download/games/1002/diffpath_1_2.zip"));
    }
    QVERIFY(ready >= 0);
    // The patch is fetched once in both rows, including the broken one.
    QCOMPARE(requestsFor(patchPath), 1);
    QCOMPARE(CTool::readTextFile(m_appDir->filePath("Data/download/games/1002/version.data")),
             QStringLiteral(R"({"versionNo":"2","versionName":"1.1.0","baseVersionNo":"2"})"));
    QCOMPARE(TaskManager::instance()->getTask(kKnightsTale).value("versionNo"), QStringLiteral("2"));
    // The files of version 2: its readme, a reworked level and one of the new ones.
    QVERIFY(readFile(installDir(kKnightsTale) + "/README.txt").contains("Changes in this version"));
    QVERIFY(readFile(installDir(kKnightsTale) + "/data/levels/level_05.json").contains("\"revision\": 2"));
    QVERIFY(QFileInfo(installDir(kKnightsTale) + "/data/levels/level_32.json").isFile());
    // Only the archive of version 2 is kept.
    QCOMPARE(QDir(m_appDir->filePath("Data/download/games/1002"))
                 .entryList({"*.zip", "*.patch", "*.package"}, QDir::Files)
                 .size(),
             1);
}

void TestInstallEndToEnd::repairRestoresDeletedFile()
{
    openWindow();
    installFromPage(kDeepEcho);
    const QString lost = installDir(kDeepEcho) + "/data/levels/level_03.json";
    // The bytes are kept so the repaired file can be compared with them.
    const QByteArray original = readFile(lost);
    QVERIFY(!original.isEmpty());
    QVERIFY(QFile::remove(lost));

    const int from = pageCalls(kDeepEcho).size();
    QJsonObject descriptor = game(kDeepEcho);
    descriptor.remove("logo");
    sendAction(QStringLiteral("checkLocalGame"), descriptor);
    // The repair goes through unpacking before the ready call.
    QVERIFY(waitForCall(kDeepEcho, "7", "kaishijiaye__", from) >= 0);
    QVERIFY(waitForCall(kDeepEcho, "5", "qidongyouxi", from) >= 0);
    QCOMPARE(readFile(lost), original);
    // From the kept archive: nothing was downloaded again.
    QCOMPARE(requestsFor("/files/1003/" + game(kDeepEcho).value("package").toString()), 1);
}

void TestInstallEndToEnd::chosenFolderKeepsUsersFile_data()
{
    QTest::addColumn<QString>("action");
    // Each row runs one action against a user-chosen folder that already holds the user's files.
    QTest::newRow("clear") << "clearGameData";
    QTest::newRow("update by a full archive") << "updateGame";
    QTest::newRow("clear the archives") << "clearCache";
}

void TestInstallEndToEnd::chosenFolderKeepsUsersFile()
{
    QFETCH(QString, action);
    QTemporaryDir chosen;
    QVERIFY(chosen.isValid());
    // Both files get the same content, so one comparison value serves both.
    const QByteArray mine = "keep me: the user's own notes\n";
    // The user's own files, one of them an archive.
    for (const char* name : {"my-notes.txt", "my-backup.zip"}) {
        QFile file(chosen.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(mine);
    }

    openWindow();
    sendAction(
        QStringLiteral("updateSystemConf"),
        QJsonObject{{"key", "userSelectInstallPath"}, {"val", QString::fromLatin1(chosen.path().toUtf8().toBase64())}});
    // cleanPath removes a trailing separator before comparing; QTRY_COMPARE retries until the
    // setting takes effect.
    QTRY_COMPARE(QDir::cleanPath(QApi::instance()->installPath(kStarMiner)), chosen.path());
    installFromPage(kStarMiner);
    // The game is unpacked straight into the chosen folder, with no install subfolder.
    QVERIFY(QFileInfo(chosen.filePath("start.sh")).isFile());
    QVERIFY(QFileInfo(chosen.filePath("version.data")).isFile());

    const int from = pageCalls(kStarMiner).size();
    if (action == QLatin1String("clearGameData")) {
        sendAction(action, QJsonObject{{"productId", kStarMiner}});
        QVERIFY(waitForCall(kStarMiner, "0", "huoquyouxi", from) >= 0);
        QVERIFY(!QFileInfo::exists(chosen.filePath("version.data")));
        // Clearing the game data also removes its task record.
        QVERIFY(!TaskManager::instance()->taskExists(kStarMiner));
    } else if (action == QLatin1String("clearCache")) {
        // What the settings page asks for: the game's archives go, the installed game stays.
        m_window->clearCache(kStarMiner);
        // No .zip files remain in the client's own folder for the game.
        QCOMPARE(QDir(m_appDir->filePath("Data/download/games/1001")).entryList({"*.zip"}, QDir::Files), QStringList());
        QVERIFY(QFileInfo(chosen.filePath("start.sh")).isFile());
    } else {
        QVERIFY(m_storefront->publish(kStarMiner, "2"));
        const QJsonObject next = game(kStarMiner, "2");
        // A full-archive update: the URL is version 2's package, not its patch.
        sendAction(action, QJsonObject{{"productId", kStarMiner},
                                       {"versionNo", "2"},
                                       {"versionName", "1.1.0"},
                                       {"url", next.value("url").toString()}});
        QVERIFY(waitForCall(kStarMiner, "5", "qidongyouxi", from) >= 0);
        QVERIFY(readFile(chosen.filePath("README.txt")).contains("Changes in this version"));
        // A file that version 2 no longer has is removed from the chosen folder.
        QVERIFY(!QFileInfo::exists(chosen.filePath("assets/textures/tex_018.bin"))); // dropped in version 2
    }
    // The user's files survive all three actions, including my-backup.zip, although it has the
    // same extension as the game archives.
    QCOMPARE(readFile(chosen.filePath("my-notes.txt")), mine);
    QCOMPARE(readFile(chosen.filePath("my-backup.zip")), mine);
    // After clearing, only the user's two files remain; Hidden is included so a leftover dotfile
    // would fail the comparison.
    if (action == QLatin1String("clearGameData"))
        QCOMPARE(QDir(chosen.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name),
                 QStringList({"my-backup.zip", "my-notes.txt"}));
}

void TestInstallEndToEnd::installerGame_data()
{
    // The failing row also covers retrying with the kept installer.
    QTest::addColumn<bool>("fails");
    QTest::newRow("installs") << false;
    QTest::newRow("fails, then installs on a retry") << true;
}

void TestInstallEndToEnd::installerGame()
{
    QFETCH(bool, fails);
    // Set before openWindow, so the installer the client starts inherits it.
    if (fails)
        qputenv("SAMPLE_INSTALLER_FAIL", "1");
    openWindow();
    const int from = pageCalls(kLanternPath).size();
    sendAction(QStringLiteral("downGame"), game(kLanternPath));
    // Waits for the call that starts the installer step.
    QVERIFY(waitForCall(kLanternPath, "2", "zhengzaianzhuang", from) >= 0);
    // The final status and tips to wait for depend on the row.
    const int end = waitForCall(kLanternPath, fails ? "9" : "5", fails ? "anzhuangshibai" : "qidongyouxi", from);
    QVERIFY(end >= 0);
    const TaskRecord record = TaskManager::instance()->getTask(kLanternPath);
    // The installer file is kept in both rows; recheckInstall relies on it.
    QVERIFY(QFileInfo(record.value("savePath")).isFile());
    if (fails) {
        QCOMPARE(record.value("nowStatus"), QStringLiteral("9"));
        // The stored error carries the installer's exit code 3.
        QVERIFY(record.value("errorMessage").contains("exit code 3"));
        QCOMPARE(countCalls(kLanternPath, "5", "qidongyouxi"), 0);
        QVERIFY(!QFileInfo::exists(installDir(kLanternPath) + "/start.sh"));
        // The page's "install again" with the installer that was kept.
        qunsetenv("SAMPLE_INSTALLER_FAIL");
        sendAction(QStringLiteral("recheckInstall"), game(kLanternPath));
        // Must be strictly after the failure call.
        QVERIFY(waitForCall(kLanternPath, "5", "qidongyouxi", end + 1) > end);
    }
    QCOMPARE(TaskManager::instance()->getTask(kLanternPath).value("nowStatus"), QStringLiteral("5"));
    QVERIFY(QFileInfo(installDir(kLanternPath) + "/start.sh").isExecutable());
    QVERIFY(QFileInfo(installDir(kLanternPath) + "/data/levels/level_06.txt").isFile());
}

void TestInstallEndToEnd::quitDuringUnpackThenUnpackAgain()
{
    // An archiver that announces its total and then takes as long as a large game would.
    const QString slow = m_appDir->writeFile("7z", "#!/bin/sh\nprintf '1 files, 0 folders, 0 links, 5 bytes\\n'\n"
                                                   "exec sleep 600\n");
    // Without the owner's execute bit the fake archiver could not be started.
    QVERIFY(QFile::setPermissions(slow, QFile::permissions(slow) | QFileDevice::ExeOwner));
    openWindow();
    sendAction(QStringLiteral("downGame"), game(kStarMiner));
    // Waits until the unpack has begun.
    QVERIFY(waitForCall(kStarMiner, "7", "kaishijiaye__") >= 0);
    ManageThread* manager = m_window->manageThread();
    // Ensures the archiver process is actually running before the window closes.
    QTRY_VERIFY(manager->toolRunning());

    // Closes while the unpack is still running.
    m_window->closeApplication(true);
    QTRY_VERIFY_WITH_TIMEOUT(manager->isFinished(), 90000);
    // Once the manage thread has finished, the archiver is no longer running.
    QVERIFY(!manager->toolRunning());
    // The stored status stays "7".
    QCOMPARE(TaskManager::instance()->getTask(kStarMiner).value("nowStatus"), QStringLiteral("7"));
    // The first window is destroyed before a second one opens.
    m_window.reset();

    // The next start: the page learns of the unfinished unpack by itself, and unpacks again on request.
    QVERIFY(m_appDir->installPrograms({"7z"}));
    openWindow();
    // On the next start the stored status turns from "7" into "9".
    QTRY_COMPARE_WITH_TIMEOUT(TaskManager::instance()->getTask(kStarMiner).value("nowStatus"), QStringLiteral("9"),
                              30000);
    // Selector for the page's retry control on this game's view.
    const QString again = QStringLiteral(".game-view[data-pid=\"1001\"] [data-action=\"recheckInstall\"]");
    // !! turns the query result into a boolean, so toBool reports whether the control exists.
    QTRY_VERIFY_WITH_TIMEOUT(evaluate(page(), QStringLiteral("!!document.querySelector('%1')").arg(again)).toBool(),
                             30000);
    // The script ends with true, so the result confirms that the click ran.
    QVERIFY(evaluate(page(), QStringLiteral("document.querySelector('%1').click(); true").arg(again)).toBool());
    QVERIFY(waitForCall(kStarMiner, "5", "qidongyouxi") >= 0);
    QVERIFY(QFileInfo(installDir(kStarMiner) + "/start.sh").isFile());
}

void TestInstallEndToEnd::hostileArchiveWritesNothingOutside()
{
    // A storefront whose one game is an archive with names that climb out of the install folder.
    QTemporaryDir catalogue;
    QVERIFY(catalogue.isValid());
    QProcess python;
    // Builds a zip with start.sh and three entries whose names leave the folder: one climbing to
    // the parent, one climbing through a subfolder, and one absolute path.
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                             QStringLiteral("import sys, zipfile\n"
                                                            "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                                                            "    z.writestr('start.sh', '#!/bin/sh\\n')\n"
                                                            "    z.writestr('../escaped.txt', 'out')\n"
                                                            "    z.writestr('data/../../../escaped-too.txt', 'out')\n"
                                                            "    z.writestr('/tmp/gc-e2e-absolute.txt', 'out')\n"),
                                             catalogue.filePath("hostile.zip")});
    QVERIFY(python.waitForFinished(60000));
    QCOMPARE(python.exitCode(), 0);
    // A catalogue entry for 9901 that points at the built archive and has an empty installcmd.
    QFile entry(catalogue.filePath("9901.json"));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write(R"({"productId":"9901","productName":"Hostile","platform":"1","package":"hostile.zip",)"
                R"("startcmd":"APP_PATH/start.sh","installcmd":""})");
    entry.close();
    // A second storefront serving only this folder; m_storefront keeps running alongside it.
    StorefrontProcess hostile(catalogue.path());
    QVERIFY2(hostile.start(), qPrintable(hostile.errorString()));
    const QJsonArray games = hostile.request("GET", "/api/catalogue").json().value("data").toArray();
    QCOMPARE(games.size(), 1);
    // The client now talks to the second storefront.
    writeConfig(hostile.baseUrl().toString());

    openWindow();
    sendAction(QStringLiteral("downGame"), games.first().toObject());
    // The unpack of this archive ends in status "9".
    QVERIFY(waitForCall(kHostile, "9", "jieyashibai") >= 0);
    QCOMPARE(TaskManager::instance()->getTask(kHostile).value("nowStatus"), QStringLiteral("9"));
    // None of the three outside targets may exist afterwards.
    QVERIFY(!QFileInfo::exists(m_appDir->filePath("Data/download/games/9901/escaped.txt")));
    QVERIFY(!QFileInfo::exists(m_appDir->filePath("Data/download/escaped-too.txt")));
    QVERIFY(!QFileInfo::exists(QStringLiteral("/tmp/gc-e2e-absolute.txt")));
    // The install folder stays empty, so not even start.sh from the same archive was left behind.
    QCOMPARE(QDir(installDir(kHostile)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    // The game is never reported as ready.
    QCOMPARE(countCalls(kHostile, "5", "qidongyouxi"), 0);
}

// QTEST_MAIN creates the application object; the moc include is needed because the Q_OBJECT class
// is declared in this .cpp.
QTEST_MAIN(TestInstallEndToEnd)
#include "tst_install_e2e.moc"
