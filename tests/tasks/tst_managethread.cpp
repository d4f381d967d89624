/*
 * Runs the download pipeline of ManageThread against a local storefront process on loopback,
 * serving real files from the sample catalogue. The server starts once for the whole run. Before
 * each test, init() resets the server's faults and counters, makes a fresh application directory
 * and rebuilds the QApi and TaskManager singletons. startManager() records every status report and
 * error the manager emits into m_reports and m_errors. A test then drives createTask, pauseTask or
 * deleteDownLoadTask, finds outcomes by their index in m_reports, and checks the task row, the
 * file's SHA-256 against the catalogue, and the server's per-path request statistics.
 */
#include "StorefrontProcess.h"
#include "TempAppDir.h"
#include "app/QApi.h"
#include "tasks/ManageThread.h"
#include "tasks/TaskManager.h"
#include "tasks/TransferText.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// A product as the tests use it: the id the manager keys tasks, folders and reports by, the path
// the server serves it at, and the catalogue file that holds the bytes the download must end up
// with.
struct Game
{
    QString productId;
    QString path; // on the storefront
    QString file; // in the sample catalogue
};

// The three base products each have their own server path, so each product's request statistics
// are kept apart.
const Game kStarMiner{QStringLiteral("1001"), QStringLiteral("/files/1001/star-miner-1.0.0.zip"),
                      QStringLiteral("star-miner-1.0.0.zip")};
const Game kKnightsTale{QStringLiteral("1002"), QStringLiteral("/files/1002/knights-tale-1.0.0.zip"),
                        QStringLiteral("knights-tale-1.0.0.zip")};
const Game kDeepEcho{QStringLiteral("1003"), QStringLiteral("/files/1003/deep-echo-1.0.0.zip"),
                     QStringLiteral("deep-echo-1.0.0.zip")};
// Two more products for the queue, served from files the catalogue already has.
const Game kFourth{QStringLiteral("1006"), QStringLiteral("/files/1002/knights-tale-1.1.0.zip"),
                   QStringLiteral("knights-tale-1.1.0.zip")};
// Served at the same path as kStarMiner, so the server's statistics for that path add up the
// requests of both products.
const Game kFifth{QStringLiteral("1007"), QStringLiteral("/files/1001/star-miner-1.0.0.zip"),
                  QStringLiteral("star-miner-1.0.0.zip")};
// Shares its path and file with kDeepEcho, so the statistics for that path cover both products.
const Game kSixth{QStringLiteral("1008"), QStringLiteral("/files/1003/deep-echo-1.0.0.zip"),
                  QStringLiteral("deep-echo-1.0.0.zip")};

// Slow enough to act in the middle of a transfer of a few MB, fast enough to finish in seconds.
constexpr int kThrottle = 600 * 1024;

// Returns an empty array when the file cannot be opened. An empty array is a prefix of any data,
// so a missing file passes the `startsWith` prefix checks below but fails every hash comparison
// against real data.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Hex digest, so a failing QCOMPARE prints two short strings instead of two whole files.
QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// The expected bytes, read straight from the catalogue directory the server serves from.
QByteArray original(const Game& game)
{
    return readFile(StorefrontProcess::sampleCatalogue() + QLatin1Char('/') + game.file);
}

// One status report as the page would receive it.
struct Seen
{
    QString productId;
    // Left at -1 until a report fills it; every report the handler records sets it.
    int status = -1;
    QString tips;
    QString rate;
    // The progress checks require two decimals here, e.g. "12.50".
    QString runRate;
    bool showDisable = false;
    // In the fresh download it is compared with TransferText::sizeRate(received, total) and must
    // end in "/" plus the total size. Without a Content-Length it must be a bare size such as
    // "812.0KB".
    QString sizeRate;
};

// The ranges of successive attempts start further on each time. The HTTP layer may send a request a second
// time by itself (when it sees the server's close before reading the answer), so neighbours may repeat.
void checkRangesAdvance(const QJsonArray& ranges, int attempts)
{
    // Captures the start offset of a closed range. An open range such as "bytes=N-" does not match
    // and fails the check.
    static const QRegularExpression range(QStringLiteral("^bytes=(\\d+)-\\d+$"));
    QStringList distinct;
    // Only adjacent duplicates are dropped. For example, ["", "", "bytes=716800-S",
    // "bytes=1433600-S"] collapses to three entries, matching three attempts.
    for (const QJsonValue& value : ranges) {
        if (distinct.isEmpty() || distinct.last() != value.toString())
            distinct << value.toString();
    }
    // `attempts` is the number of createTask calls that led to the download, so each call must
    // have produced exactly one distinct request.
    QCOMPARE(distinct.size(), attempts);
    // The first attempt sends no Range header, which the server records as an empty string.
    QCOMPARE(distinct.first(), QString());
    qint64 previous = 0;
    // `previous` starts at 0, so even the first resume must begin past byte 0, and each later
    // start must be strictly greater than the one before.
    for (int i = 1; i < distinct.size(); ++i) {
        const QRegularExpressionMatch match = range.match(distinct.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(distinct.at(i)));
        QVERIFY(match.captured(1).toLongLong() > previous);
        previous = match.captured(1).toLongLong();
    }
}

} // namespace

// Lets Game be a QTest data column and pass through QFETCH.
Q_DECLARE_METATYPE(Game)

class TestManageThread;
// Drives one case as a user would, up to the step whose outcome the test checks, or checks what is particular to it.
using Scenario = std::function<void(TestManageThread&)>;
// Same for Scenario; a default-constructed (empty) Scenario is how a row says there is nothing
// extra to check.
Q_DECLARE_METATYPE(Scenario)

// The task manager thread and the download flow against the local storefront on loopback, with real files.
class TestManageThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void freshDownloadIsByteIdentical();
    void pauseThenResumeContinuesWithRange_data();
    void pauseThenResumeContinuesWithRange();
    void faultEndsIdenticalOrFailsClearly_data();
    void faultEndsIdenticalOrFailsClearly();
    void createTaskOnExistingRecord_data();
    void createTaskOnExistingRecord();
    void fourthDownloadWaitsForAFreeSlot();
    void pausedProductQueuedBehindThreeContinuesItsFile();
    void quitWithTwoActiveStoresBothPaused();
    void secondCreateWhileRunningStartsNoTransfer();
    void deleteWhileDownloadingStaysDeleted();
    void resumesAfterTheProcessWasKilled();
    void freeSpaceCheck_data();
    void freeSpaceCheck();
    void everyCaseEndsSettled_data();
    void everyCaseEndsSettled();

private:
    // A running task manager whose reports are recorded; `configure` runs before its thread starts.
    ManageThread* startManager(const std::function<void(ManageThread&)>& configure = {});
    // An empty `address` means the game's own path on the server. A non-empty one replaces it, as
    // a fresh or signed link from the page would.
    void create(const Game& game, const QString& url = QString());
    QString url(const Game& game) const { return m_server->url(game.path).toString(); }
    // Index of the first report after `from` for the product with one of the statuses; -1 on time-out.
    int waitForReport(const QString& productId, const QList<int>& statuses, int from = 0, int timeoutMs = 60000);
    QList<Seen> reportsFor(const QString& productId) const;
    // Reads the record through the TaskManager singleton by product id. A product with no record
    // gives an empty "nowStatus", which the rows with no record compare against.
    TaskRecord row(const Game& game) { return TaskManager::instance()->getTask(game.productId); }
    // Waits until the product's partial file holds at least `bytes`; returns its path.
    QString waitForPartialFile(const Game& game, qint64 bytes);
    // A path the server has never been asked for yields an empty object, so its "requests" reads
    // as 0.
    QJsonObject pathStats(const QString& path) const;
    // How many answers with this status the server has finished for the path. It counts an answer once it has
    // sent it, so the order of the statuses is not that of the requests.
    int answers(const QString& path, int status) const;
    void stopManager();
    // Downloads a part of the game, pauses it and waits for the pause; m_from is then past the pause.
    void pauseHalfway(const Game& game);
    // The validator the storefront gives the game's file now; leaves the server's counters as they were before.
    QString currentValidator(const Game& game);
    // Makes the task store refuse these statements ("INSERT", "UPDATE") on the task table, as a full disk would.
    bool refuseStoreWrites(const QStringList& statements);
    // A download that ended as a kill or a delete leaves it: the whole file on disk, the row at `status`.
    void leaveCompleteFile(const Game& game, int status, const QString& validator);

    // Started once in initTestCase and shared by every test. Each test starts from init's reset of
    // its faults and counters.
    std::unique_ptr<StorefrontProcess> m_server;
    // Recreated for each test and destroyed last in cleanup, after everything that works inside it
    // has been stopped or reset.
    std::unique_ptr<TempAppDir> m_appDir;
    // Owned here. It may only be destroyed once its thread has finished; see stopManager.
    std::unique_ptr<ManageThread> m_manager;
    // Only appended during a test and cleared in init, so an index taken earlier keeps pointing at
    // the same report. Tests read it right after createTask, pauseTask or deleteDownLoadTask
    // without waiting, expecting those calls' reports to be there already. Reports from the
    // transfers arrive while the test waits.
    QList<Seen> m_reports;
    // Each entry is "productId:error", which the checks match with startsWith(productId + ":").
    QStringList m_errors;
    // Counts calls to the free-space probe installed by freeSpaceCheck; reset by that test before
    // starting.
    int m_probes = 0;
    // What that probe answers for paths inside the application directory.
    qint64 m_freeBytes = 0;
    int m_from = 0; // the first report that counts for the outcome of a case
};

void TestManageThread::initTestCase()
{
    // Makes QStandardPaths use test locations, so the run does not touch the user's own.
    QStandardPaths::setTestModeEnabled(true);
    // A server that fails to start ends the whole run, with the server's reason as the message.
    m_server = std::make_unique<StorefrontProcess>(StorefrontProcess::sampleCatalogue());
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    // kFifth and kSixth reuse files already covered by this list, so an empty catalogue file is
    // caught before any download is compared with it.
    for (const Game& game : {kStarMiner, kKnightsTale, kDeepEcho, kFourth})
        QVERIFY2(!original(game).isEmpty(), qPrintable(game.file));
}

void TestManageThread::init()
{
    // Clears faults and counters left by the previous test. Checks such as exactly one request per
    // path depend on this.
    QVERIFY(m_server->reset());
    m_appDir = std::make_unique<TempAppDir>();
    QVERIFY(m_appDir->isValid());
    // The override must be set before the singletons are rebuilt, so that the new QApi and the
    // task store both resolve their paths inside this test's directory.
    QApi::setApplicationDirOverride(m_appDir->path());
    QApi::resetInstance();
    TaskManager::resetInstance();
    m_reports.clear();
    m_errors.clear();
}

void TestManageThread::cleanup()
{
    // The manager's thread works with the task store and the application directory, so it is
    // stopped before either is reset or removed.
    stopManager();
    TaskManager::resetInstance();
    // Clears the override and rebuilds QApi before the directory goes away, so no instance keeps
    // pointing into a deleted directory.
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
    m_appDir.reset();
}

void TestManageThread::stopManager()
{
    // Tests that never started a manager leave nothing to stop.
    if (!m_manager)
        return;
    // A thread that has already finished, as in the quit test, only needs to be destroyed.
    if (m_manager->isRunning()) {
        m_manager->wantManageThreadQuit();
        // QTRY keeps the event loop running while it waits, so reports queued by the finishing
        // thread are still delivered into m_reports.
        QTRY_VERIFY_WITH_TIMEOUT(m_manager->isFinished(), 30000);
    }
    // Destroying a QThread that is still running is a fatal error in Qt, hence the wait above.
    m_manager.reset();
}

ManageThread* TestManageThread::startManager(const std::function<void(ManageThread&)>& configure)
{
    m_manager = std::make_unique<ManageThread>();
    // These cases are about the downloads: a finished one waits at 2 instead of being installed.
    m_manager->setInstallsDownloads(false);
    // Runs before start(), so settings such as the stall timeout or the free-space probe are
    // already in place when the thread begins its work.
    if (configure)
        configure(*m_manager);
    // Every report must carry the action "downGame". A failing QCOMPARE in this lambda marks the
    // test failed and returns from the lambda only, so the report is then not recorded.
    connect(m_manager.get(), &ManageThread::updateDownloadTaskStatus, this,
            [this](const QString& action, const QString& id, int status, const QString& tips, const QString& rate,
                   const QString& runRate, bool showDisable, const QString& sizeRate) {
                QCOMPARE(action, QStringLiteral("downGame"));
                m_reports << Seen{id, status, tips, rate, runRate, showDisable, sizeRate};
            });
    connect(m_manager.get(), &ManageThread::updateDownloadTaskError, this,
            [this](const QString& id, const QString& error) { m_errors << id + QLatin1Char(':') + error; });
    // Reports can arrive from here on; callers connect any extra spies after this returns.
    m_manager->start();
    return m_manager.get();
}

void TestManageThread::create(const Game& game, const QString& address)
{
    // Only the id, name and address vary between tests. The remaining arguments are the same fixed
    // values for every task made here.
    m_manager->createTask(game.productId, QStringLiteral("Game ") + game.productId,
                          address.isEmpty() ? url(game) : address, QStringLiteral("APP_PATH/start.sh"), QString(),
                          QString(), QStringLiteral("1"), QString(), QStringLiteral("1"), QStringLiteral("1.0.0"));
}

// Each pass rescans from `from`, so a report that arrived before the call still counts. qWait(10)
// runs the event loop, which is how queued reports reach m_reports while waiting. Callers pass a
// found index plus one to look past an outcome they have already handled.
int TestManageThread::waitForReport(const QString& productId, const QList<int>& statuses, int from, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        for (int i = from; i < m_reports.size(); ++i) {
            if (m_reports.at(i).productId == productId && statuses.contains(m_reports.at(i).status))
                return i;
        }
        if (timer.elapsed() > timeoutMs)
            return -1;
        QTest::qWait(10);
    }
}

QList<Seen> TestManageThread::reportsFor(const QString& productId) const
{
    QList<Seen> result;
    for (const Seen& seen : m_reports) {
        if (seen.productId == productId)
            result << seen;
    }
    return result;
}

QString TestManageThread::waitForPartialFile(const Game& game, qint64 bytes)
{
    // Only the first regular file in the product's folder is looked at. A folder that does not
    // exist yet lists no files, so the loop keeps waiting for the download to create it.
    const QDir dir(ManageThread::gamesDirectory(game.productId));
    QString path;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 30000) {
        const QFileInfoList files = dir.entryInfoList(QDir::Files);
        if (!files.isEmpty() && files.first().size() >= bytes)
            return files.first().absoluteFilePath();
        QTest::qWait(10);
    }
    // An empty path means 30 s passed without the file reaching `bytes`; callers verify the result
    // is not empty.
    return QString();
}

QJsonObject TestManageThread::pathStats(const QString& path) const
{
    // Missing keys at any level yield empty objects rather than errors.
    return m_server->stats().value(QStringLiteral("paths")).toObject().value(path).toObject();
}

int TestManageThread::answers(const QString& path, int status) const
{
    int count = 0;
    // For example, statuses [200, 206, 200] give answers(path, 200) == 2 and answers(path, 206) ==
    // 1.
    for (const QJsonValue& value : pathStats(path).value(QStringLiteral("statuses")).toArray())
        count += value.toInt() == status ? 1 : 0;
    return count;
}

void TestManageThread::pauseHalfway(const Game& game)
{
    // With the throttle the transfer is still running when 300 KB are on disk, so the pause lands
    // mid-file.
    QVERIFY(m_server->setFaults({{"throttle", kThrottle}}));
    create(game);
    QVERIFY(!waitForPartialFile(game, 300 * 1024).isEmpty());
    m_manager->pauseTask(game.productId);
    // Searches from 0, which only works on a fresh m_reports, as at the start of a scenario.
    const int paused = waitForReport(game.productId, {ManageThread::Paused});
    QVERIFY(paused >= 0);
    // The next createTask must meet a stopped task, not a second create on a running one, so this
    // waits until the pipeline has let go of the product.
    QTRY_VERIFY(!m_manager->runningProducts().contains(game.productId));
    // Calls QVERIFY only return from this method, so callers check QTest::currentTestFailed()
    // before going on.
    m_from = paused + 1;
}

QString TestManageThread::currentValidator(const Game& game)
{
    // A full GET made with the server's own request helper. Only the etag header of the answer is
    // kept.
    const QString validator = QString::fromLatin1(m_server->request("GET", game.path).headers.value("etag"));
    // The reset wipes this extra request from the statistics and clears any faults. An empty
    // result means the reset failed.
    if (!m_server->reset())
        return QString();
    return validator;
}

bool TestManageThread::refuseStoreWrites(const QStringList& statements)
{
    const QString name = QStringLiteral("refusing");
    bool ok = false;
    {
        // A separate, named connection to the store's SQLite file, so the manager's own
        // connections are left as they are.
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(m_appDir->filePath(QStringLiteral("Data/db/download.db")));
        ok = database.open();
        for (const QString& statement : statements) {
            QSqlQuery query(database);
            // For "INSERT" this creates trigger refuse_insert BEFORE INSERT on the task table,
            // aborting with the message the checks later find in m_errors. Because of the `ok &&`,
            // no further statement runs after a failure.
            ok = ok && query.exec(QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %2 ON tsdk_download_task "
                                                 "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                                      .arg(statement.toLower(), statement));
        }
        // The handle goes out of scope at the end of this block, before removeDatabase. Qt warns
        // when a connection is removed while a handle to it still exists.
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

void TestManageThread::leaveCompleteFile(const Game& game, int status, const QString& validator)
{
    TaskManager* store = TaskManager::instance();
    // The row is written straight into the store, before any manager runs, as a killed or deleted
    // download would have left it.
    QVERIFY(store->insertDownloadTask(game.productId, "Game " + game.productId, url(game), "APP_PATH/start.sh", "", "",
                                      "1", "", "1", "1.0.0"));
    const QString id = row(game).value("id");
    const QByteArray bytes = original(game);
    // The file goes into the product's games folder under a timestamped prefix plus the catalogue
    // name, the same shape of name the manager gives its own files.
    const QString path =
        m_appDir->writeFile("Data/download/games/" + game.productId + "/20240501120000_" + game.file, bytes);
    // Recorded progress equals the total size, so the row describes a transfer that received every
    // byte.
    QVERIFY(store->setProgress(id, bytes.size(), bytes.size(), path));
    QVERIFY(store->setRemoteFile(id, bytes.size(), validator));
    // The status is set last, after the progress and the remote file data it comes with.
    QVERIFY(store->setStatusById(id, status));
}

void TestManageThread::freshDownloadIsByteIdentical()
{
    startManager();
    create(kStarMiner);
    // Waiting for Failed as well ends the wait at once on a failure, instead of running into the
    // 60 s time-out.
    const int done = waitForReport(kStarMiner.productId, {ManageThread::Downloaded, ManageThread::Failed});
    QVERIFY(done >= 0);
    QCOMPARE(m_reports.at(done).status, int(ManageThread::Downloaded));

    const QByteArray expected = original(kStarMiner);
    const TaskRecord record = row(kStarMiner);
    QCOMPARE(record.value("nowStatus"), QStringLiteral("2"));
    // The saved name is some prefix, then "_" and the catalogue file name, inside the product's
    // games folder.
    QVERIFY(record.value("savePath").startsWith(ManageThread::gamesDirectory(kStarMiner.productId) + "/"));
    QVERIFY(record.value("savePath").endsWith("_star-miner-1.0.0.zip"));
    QCOMPARE(sha256(readFile(record.value("savePath"))), sha256(expected));
    QCOMPARE(record.value("downSize"), QString::number(expected.size()));
    QCOMPARE(record.value("totalSize"), QString::number(expected.size()));

    // What the page sees: started, progress with texts that agree with each other, almost done, downloaded.
    const QList<Seen> seen = reportsFor(kStarMiner.productId);
    // At least the start report, the "almost done" report and the final one.
    QVERIFY(seen.size() >= 3);
    QCOMPARE(seen.first().status, 1);
    QCOMPARE(seen.first().tips, QStringLiteral("kaishixiazai"));
    QCOMPARE(seen.first().rate, QStringLiteral("0"));
    QCOMPARE(seen.last().status, 2);
    QCOMPARE(seen.last().tips, QStringLiteral("zhunbeianzhuang"));
    QCOMPARE(seen.last().rate, QStringLiteral("100"));
    // The report just before the final one shows rate "100.00" and the full size over the full
    // size.
    const Seen& almost = seen.at(seen.size() - 2);
    QCOMPARE(almost.tips, QStringLiteral("jijiangwancheng"));
    QCOMPARE(almost.rate, QStringLiteral("100.00"));
    QCOMPARE(almost.sizeRate, TransferText::sizeRate(expected.size(), expected.size()));
    double previous = 0;
    // Covers every report between the first and the last, including the "almost done" one. That is
    // why the tips check below skips it.
    for (int i = 1; i < seen.size() - 1; ++i) {
        const Seen& progress = seen.at(i);
        QCOMPARE(progress.status, 1);
        QVERIFY(!progress.showDisable);
        QVERIFY2(QRegularExpression("^\\d+\\.\\d\\d$").match(progress.runRate).hasMatch(),
                 qPrintable(progress.runRate));
        if (progress.tips != QLatin1String("jijiangwancheng"))
            QCOMPARE(progress.tips, "zhengzaixiazai__" + progress.rate + "%");
        // The percentage never goes down from one report to the next.
        QVERIFY(progress.rate.toDouble() >= previous);
        previous = progress.rate.toDouble();
        QVERIFY2(progress.sizeRate.endsWith("/" + TransferText::size(expected.size())), qPrintable(progress.sizeRate));
    }

    const QJsonObject stats = pathStats(kStarMiner.path);
    // One request with no Range header: the download was not restarted or split.
    QCOMPARE(stats.value("requests").toInt(), 1);
    QCOMPARE(stats.value("ranges").toArray().first().toString(), QString());
}

void TestManageThread::pauseThenResumeContinuesWithRange_data()
{
    QTest::addColumn<QString>("resumePath");
    QTest::newRow("same address") << kStarMiner.path;
    // Storefront links may expire; the page then sends a new one for the rest of the file.
    QTest::newRow("new address") << QStringLiteral("/cdn") + kStarMiner.path;
}

void TestManageThread::pauseThenResumeContinuesWithRange()
{
    QFETCH(QString, resumePath);
    QVERIFY(m_server->setFaults({{"throttle", kThrottle}}));
    startManager();
    create(kStarMiner);
    QVERIFY(!waitForPartialFile(kStarMiner, 300 * 1024).isEmpty());
    m_manager->pauseTask(kStarMiner.productId);
    const int paused = waitForReport(kStarMiner.productId, {ManageThread::Paused});
    QVERIFY(paused >= 0);
    // A pause reports rate "keep" rather than a number.
    QCOMPARE(m_reports.at(paused).tips, QStringLiteral("yizanting"));
    QCOMPARE(m_reports.at(paused).rate, QStringLiteral("keep"));
    // Waiting until nothing runs means the file is no longer growing when its size is read below.
    QTRY_VERIFY(m_manager->runningProducts().isEmpty());

    const QByteArray expected = original(kStarMiner);
    TaskRecord record = row(kStarMiner);
    // A paused row is stored as "4".
    QCOMPARE(record.value("nowStatus"), QStringLiteral("4"));
    const QByteArray partial = readFile(record.value("savePath"));
    QVERIFY(partial.size() > 0 && partial.size() < expected.size());
    // The recorded progress equals what is actually on disk, which the resume relies on to pick
    // its start offset.
    QCOMPARE(record.value("downSize"), QString::number(partial.size()));
    QVERIFY(expected.startsWith(partial));

    QVERIFY(m_server->setFaults({{"throttle", 0}}));
    // Creating the task again is how the page resumes it, here possibly with a new address.
    create(kStarMiner, m_server->url(resumePath).toString());
    const int resumed = waitForReport(kStarMiner.productId, {ManageThread::Downloading}, paused + 1);
    QVERIFY(resumed >= 0);
    QCOMPARE(m_reports.at(resumed).tips, QStringLiteral("jijiangkaishi"));
    // The resume report shows the percentage already on disk, computed by
    // TransferText::percent(partial, total).
    QCOMPARE(m_reports.at(resumed).rate, TransferText::percent(partial.size(), expected.size()));
    const int done = waitForReport(kStarMiner.productId, {ManageThread::Downloaded, ManageThread::Failed}, resumed + 1);
    QVERIFY(done >= 0);
    QCOMPARE(m_reports.at(done).status, int(ManageThread::Downloaded));

    record = row(kStarMiner);
    QCOMPARE(sha256(readFile(record.value("savePath"))), sha256(expected));
    // The row keeps the address of the resume, not the first one.
    QCOMPARE(record.value("url"), m_server->url(resumePath).toString());
    const QJsonArray ranges = pathStats(resumePath).value("ranges").toArray();
    QVERIFY(!ranges.isEmpty());
    // For example, 400000 bytes on disk of a 2000000-byte file give "bytes=400000-2000000".
    QCOMPARE(ranges.last().toString(), QStringLiteral("bytes=%1-%2").arg(partial.size()).arg(expected.size()));
}

void TestManageThread::faultEndsIdenticalOrFailsClearly_data()
{
    QTest::addColumn<QVariantMap>("faults");
    QTest::addColumn<bool>("partialFirst"); // pause once mid-way before the fault is switched on
    QTest::addColumn<bool>("failsFirst");   // the first attempt must end as failed (3)
    QTest::addColumn<bool>("clearAfterFailure");
    QTest::addColumn<int>("stallTimeoutMs");
    // Every attempt asks for the rest from where the file stood, never for bytes already on disk.
    QTest::addColumn<bool>("rangesAdvance");

    // Every response is cut after 700 KB: each new attempt continues where the last one stopped.
    QTest::newRow("drop repeatedly") << QVariantMap{{"drop-after", 700 * 1024}} << false << true << false << 0 << true;
    // The server answers a resume with the whole file. The download must still end byte-identical,
    // and the ranges are not checked.
    QTest::newRow("range ignored") << QVariantMap{{"ignore-range", true}} << true << false << false << 0 << false;
    // The first attempt must fail. The server is then reset so the next attempt succeeds.
    QTest::newRow("server error") << QVariantMap{{"fail-500", true}} << false << true << true << 0 << false;
    QTest::newRow("server error after part") << QVariantMap{{"fail-500", true}} << true << true << true << 0 << false;
    // Plain redirects must not cause a failure, neither on a fresh download nor on a resume.
    QTest::newRow("redirect") << QVariantMap{{"redirect", true}} << false << false << false << 0 << false;
    QTest::newRow("redirect on resume") << QVariantMap{{"redirect", true}} << true << false << false << 0 << false;
    // The server stalls for 4000 ms while the manager gives up after 800 ms, so the first attempt
    // must fail on the manager's own time-out.
    QTest::newRow("stall") << QVariantMap{{"stall-ms", 4000}} << false << true << true << 800 << false;
    QTest::newRow("stall on resume") << QVariantMap{{"stall-ms", 4000}} << true << true << true << 800 << false;
}

void TestManageThread::faultEndsIdenticalOrFailsClearly()
{
    QFETCH(QVariantMap, faults);
    QFETCH(bool, partialFirst);
    QFETCH(bool, failsFirst);
    QFETCH(bool, clearAfterFailure);
    QFETCH(int, stallTimeoutMs);

    QFETCH(bool, rangesAdvance);

    const QByteArray expected = original(kDeepEcho);
    // The stall timeout is only set for the stall rows, before the thread starts, so the other
    // rows keep the manager's default.
    startManager([&](ManageThread& manager) {
        if (stallTimeoutMs > 0)
            manager.setStallTimeout(stallTimeoutMs);
    });

    int from = 0;
    // Leaves a paused partial file at 400 KB or more, so the fault then meets a resume rather than
    // a fresh download.
    if (partialFirst) {
        QVERIFY(m_server->setFaults({{"throttle", kThrottle}}));
        create(kDeepEcho);
        QVERIFY(!waitForPartialFile(kDeepEcho, 400 * 1024).isEmpty());
        m_manager->pauseTask(kDeepEcho.productId);
        from = waitForReport(kDeepEcho.productId, {ManageThread::Paused}) + 1;
        QVERIFY(from > 0);
        // The throttle is lifted before the row's faults are switched on.
        QVERIFY(m_server->setFaults({{"throttle", 0}}));
    }
    QVERIFY(m_server->setFaults(faults));

    bool failed = false;
    // Each attempt is a new createTask. At most 20 are tried before the test gives up.
    for (int attempt = 0; attempt < 20; ++attempt) {
        create(kDeepEcho);
        const int end = waitForReport(kDeepEcho.productId, {ManageThread::Downloaded, ManageThread::Failed}, from);
        QVERIFY(end >= 0);
        // The next wait starts after this outcome, so each attempt gets its own Downloaded or
        // Failed report.
        from = end + 1;
        const QString savePath = row(kDeepEcho).value("savePath");
        const QFileInfoList files = QDir(ManageThread::gamesDirectory(kDeepEcho.productId)).entryInfoList(QDir::Files);
        if (m_reports.at(end).status == ManageThread::Downloaded) {
            // Rows that must fail first only pass here after at least one failed attempt.
            QVERIFY2(!failsFirst || failed, "the first attempt should have failed");
            QCOMPARE(sha256(readFile(savePath)), sha256(expected));
            if (rangesAdvance)
                checkRangesAdvance(pathStats(kDeepEcho.path).value("ranges").toArray(), attempt + 1);
            return;
        }
        // A failure is clear and leaves nothing but a prefix of the real file.
        failed = true;
        QCOMPARE(row(kDeepEcho).value("nowStatus"), QStringLiteral("3"));
        QCOMPARE(m_reports.at(end).tips, QStringLiteral("xiazaichucuo"));
        // The error signal may arrive after the Failed report, so this waits for it.
        QTRY_VERIFY(!m_errors.isEmpty() && m_errors.last().startsWith(kDeepEcho.productId + ":"));
        // Every file left in the folder must be a start of the real file, never foreign or shifted
        // bytes.
        for (const QFileInfo& file : files)
            QVERIFY2(expected.startsWith(readFile(file.absoluteFilePath())), qPrintable(file.fileName()));
        // Removing the fault lets the next attempt succeed.
        if (clearAfterFailure)
            QVERIFY(m_server->reset());
    }
    QFAIL("the download never completed");
}

void TestManageThread::createTaskOnExistingRecord_data()
{
    QTest::addColumn<QString>("productId");
    QTest::addColumn<QString>("storedStatus"); // "" for no record
    QTest::addColumn<bool>("fileOnDisk");
    QTest::addColumn<bool>("installDir");
    QTest::addColumn<bool>("versionFile");
    QTest::addColumn<int>("reported"); // -1: nothing
    QTest::addColumn<QString>("tips");
    // Whether the call ends in a real transfer that must finish byte-identical.
    QTest::addColumn<bool>("downloads");

    const QString id = kStarMiner.productId;
    // With a downloaded row and its file on disk, the manager reports 2 and fetches nothing.
    QTest::newRow("downloaded, file kept") << id << "2" << true << false << false << 2 << "zhunbeianzhuang" << false;
    // The "9" row with its file kept also only reports 2.
    QTest::newRow("unpack failed, file kept") << id << "9" << true << false << false << 2 << "zhunbeianzhuang" << false;
    // The game is started (with nothing installed to start, that is all that happens).
    QTest::newRow("installed, file kept") << id << "5" << true << false << false << 5 << "zhengzaiqidong__" << false;
    // A version file next to the install folder makes the manager report 5 and emit
    // clearAutoUpdateKey, with no transfer.
    QTest::newRow("installed, version file") << id << "6" << false << true << true << 5 << "qidongyouxi" << false;
    // An install folder alone, without a version file, leads to a fresh download.
    QTest::newRow("install folder without version")
        << id << "6" << false << true << false << 1 << "kaishixiazai" << true;
    QTest::newRow("record without file or folder")
        << id << "6" << false << false << false << 1 << "kaishixiazai" << true;
    QTest::newRow("no record") << id << "" << false << false << false << 1 << "kaishixiazai" << true;
    // Ids that are not plain numbers are refused: no report, no row, no folder and no request.
    QTest::newRow("product id not a number") << "1 or 1=1"
                                             << "" << false << false << false << -1 << "" << false;
    QTest::newRow("product id a path") << "../1001"
                                       << "" << false << false << false << -1 << "" << false;
}

void TestManageThread::createTaskOnExistingRecord()
{
    QFETCH(QString, productId);
    QFETCH(QString, storedStatus);
    QFETCH(bool, fileOnDisk);
    QFETCH(bool, installDir);
    QFETCH(bool, versionFile);
    QFETCH(int, reported);
    QFETCH(QString, tips);
    QFETCH(bool, downloads);

    // The records are in place before the pipeline looks at the queue.
    TaskManager* store = TaskManager::instance();
    if (!storedStatus.isEmpty()) {
        QVERIFY(store->insertDownloadTask(productId, "Game", url(kStarMiner), "APP_PATH/start.sh", "", "", "1", "", "1",
                                          "1.0.0"));
        const QString id = store->getTask(productId).value("id");
        QString savePath;
        if (fileOnDisk) {
            savePath = m_appDir->writeFile("Data/download/games/" + productId + "/20240501120000_game.zip",
                                           original(kStarMiner));
        }
        // With no file, savePath is empty and QFileInfo gives size 0 for it.
        QVERIFY(store->setFinished(id, storedStatus.toInt(), QFileInfo(savePath).size(), savePath));
    }
    const QString install = QApi::instance()->installPath(productId);
    if (installDir)
        QVERIFY(QDir().mkpath(install));
    if (versionFile) {
        QString dir = install;
        // The version file goes in the folder that contains "install", not inside it. writeFile
        // takes a path relative to the application directory.
        dir.remove(QLatin1String("/install"));
        m_appDir->writeFile(QDir(m_appDir->path()).relativeFilePath(dir + "/version.data"),
                            R"({"versionNo":"1","versionName":"1.0.0","baseVersionNo":"0"})");
    }

    startManager();
    // Connected before createTask, so an emission during the call is counted.
    QSignalSpy upToDate(m_manager.get(), &ManageThread::clearAutoUpdateKey);
    m_manager->createTask(productId, "Game", url(kStarMiner), "APP_PATH/start.sh", "", "", "1", "", "1", "1.0.0");
    if (reported < 0) {
        QVERIFY(m_reports.isEmpty());
        QVERIFY(!store->taskExists(productId));
        QVERIFY(!QFileInfo::exists(m_appDir->filePath("Data/download/games/1001")));
        // Gives any request that might have been sent time to reach the server before its counter
        // is read.
        QTest::qWait(200);
        QCOMPARE(pathStats(kStarMiner.path).value("requests").toInt(), 0);
        return;
    }
    QVERIFY(!m_reports.isEmpty());
    // The first report, available right after createTask returns, decides which case the manager
    // took.
    QCOMPARE(m_reports.first().status, reported);
    QCOMPARE(m_reports.first().tips, tips);
    if (downloads) {
        QVERIFY(waitForReport(productId, {ManageThread::Downloaded, ManageThread::Failed}) >= 0);
        // Only this product downloads here, so the last report is its outcome.
        QCOMPARE(m_reports.last().status, int(ManageThread::Downloaded));
        QCOMPARE(sha256(readFile(row(kStarMiner).value("savePath"))), sha256(original(kStarMiner)));
        return;
    }
    // Cases that do not download report once and nothing more.
    QCOMPARE(m_reports.size(), 1);
    QCOMPARE(upToDate.count(), versionFile ? 1 : 0);
    if (versionFile)
        QCOMPARE(row(kStarMiner).value("nowStatus"), QStringLiteral("5"));
    // Nothing was handed to the pipeline meanwhile.
    QTest::qWait(300);
    QVERIFY(m_manager->runningProducts().isEmpty());
    QCOMPARE(pathStats(kStarMiner.path).value("requests").toInt(), 0);
}

void TestManageThread::fourthDownloadWaitsForAFreeSlot()
{
    // At 200 KB/s, three transfers are still going while the rest of the test runs.
    QVERIFY(m_server->setFaults({{"throttle", 200 * 1024}}));
    startManager();
    for (const Game& game : {kStarMiner, kKnightsTale, kDeepEcho, kFourth, kFifth})
        create(game);

    // A copy taken before any waiting, so only the five reports from the createTask calls are in
    // it.
    const QList<Seen> queued = m_reports;
    QCOMPARE(queued.size(), 5);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(queued.at(i).tips, QStringLiteral("kaishixiazai"));
    QCOMPARE(queued.at(3).tips, QStringLiteral("dengdaixiazai"));
    QCOMPARE(queued.at(4).tips, QStringLiteral("dengdaixiazai"));
    for (const Seen& seen : queued)
        QCOMPARE(seen.status, 1);

    // Exactly three transfers run at once, while the fourth and fifth stay queued.
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->activeCount(), 3, 10000);
    // Starting at index 5 skips the five reports from the createTask calls, so this finds a report
    // from the running transfer.
    QVERIFY(waitForReport(kDeepEcho.productId, {ManageThread::Downloading}, 5) >= 0);
    // Queued rows stay at "0" until a slot is free.
    QCOMPARE(row(kFourth).value("nowStatus"), QStringLiteral("0"));
    QCOMPARE(row(kFifth).value("nowStatus"), QStringLiteral("0"));
    QVERIFY(!m_manager->runningProducts().contains(kFourth.productId));

    // One ends: the oldest waiting product takes its place, the newer one keeps waiting.
    m_manager->pauseTask(kKnightsTale.productId);
    QVERIFY(waitForReport(kKnightsTale.productId, {ManageThread::Paused}) >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(row(kFourth).value("nowStatus"), QStringLiteral("1"), 10000);
    QVERIFY(waitForReport(kFourth.productId, {ManageThread::Downloading}, 5) >= 0);
    QCOMPARE(m_manager->activeCount(), 3);
    QCOMPARE(row(kFifth).value("nowStatus"), QStringLiteral("0"));
    QVERIFY(!m_manager->runningProducts().contains(kFifth.productId));
}

void TestManageThread::pausedProductQueuedBehindThreeContinuesItsFile()
{
    QVERIFY(m_server->setFaults({{"throttle", kThrottle}}));
    startManager();
    create(kStarMiner);
    QVERIFY(!waitForPartialFile(kStarMiner, 300 * 1024).isEmpty());
    m_manager->pauseTask(kStarMiner.productId);
    QVERIFY(waitForReport(kStarMiner.productId, {ManageThread::Paused}) >= 0);
    // The size on disk at the pause; the later resume must start exactly here.
    const qint64 partial = QFileInfo(row(kStarMiner).value("savePath")).size();

    // Three other downloads fill every slot before the paused product is asked for again.
    QVERIFY(m_server->setFaults({{"throttle", 200 * 1024}}));
    for (const Game& game : {kKnightsTale, kDeepEcho, kFourth})
        create(game);
    QTRY_COMPARE_WITH_TIMEOUT(m_manager->activeCount(), 3, 10000);
    const int before = m_reports.size();
    create(kStarMiner);
    // Even with a partial file, the paused product queues like any other while no slot is free.
    QCOMPARE(m_reports.at(before).tips, QStringLiteral("dengdaixiazai"));
    QCOMPARE(row(kStarMiner).value("nowStatus"), QStringLiteral("0"));

    // Lifting the throttle and pausing one product frees a slot. The queued product then continues
    // its file rather than starting over.
    QVERIFY(m_server->setFaults({{"throttle", 0}}));
    m_manager->pauseTask(kKnightsTale.productId);
    // The other downloads go on meanwhile: the report that counts is this product's own end.
    const int end = waitForReport(kStarMiner.productId, {ManageThread::Downloaded, ManageThread::Failed}, before + 1);
    QVERIFY(end >= 0);
    QCOMPARE(m_reports.at(end).status, int(ManageThread::Downloaded));
    const QByteArray expected = original(kStarMiner);
    QCOMPARE(sha256(readFile(row(kStarMiner).value("savePath"))), sha256(expected));
    // The last range for this path starts at the partial size, so no byte already on disk was
    // requested again.
    QCOMPARE(pathStats(kStarMiner.path).value("ranges").toArray().last().toString(),
             QStringLiteral("bytes=%1-%2").arg(partial).arg(expected.size()));
}

void TestManageThread::quitWithTwoActiveStoresBothPaused()
{
    QVERIFY(m_server->setFaults({{"throttle", 200 * 1024}}));
    startManager();
    create(kStarMiner);
    create(kKnightsTale);
    // Starting at index 2 skips the two reports from the createTask calls, so both products are
    // seen actually transferring.
    QVERIFY(waitForReport(kStarMiner.productId, {ManageThread::Downloading}, 2) >= 0);
    QVERIFY(waitForReport(kKnightsTale.productId, {ManageThread::Downloading}, 2) >= 0);
    QCOMPARE(m_manager->activeCount(), 2);

    // What the store holds at the moment the thread reports that it has finished.
    QStringList statusesAtFinish;
    // finished is emitted in the finishing thread and delivered to this lambda in the test's
    // thread. By then the thread has finished, so the rows must already be saved as paused.
    connect(m_manager.get(), &QThread::finished, this, [&] {
        statusesAtFinish = QStringList{row(kStarMiner).value("nowStatus"), row(kKnightsTale).value("nowStatus")};
    });
    m_manager->wantManageThreadQuit();
    QTRY_VERIFY_WITH_TIMEOUT(m_manager->isFinished(), 20000);
    QTRY_VERIFY(!statusesAtFinish.isEmpty());
    // Both stored "4": the quit paused every active transfer before the thread finished.
    QCOMPARE(statusesAtFinish, QStringList({"4", "4"}));

    for (const Game& game : {kStarMiner, kKnightsTale}) {
        const TaskRecord record = row(game);
        // Each row's progress equals the bytes on disk, and those bytes are a start of the real
        // file, so a later resume can continue from them.
        QCOMPARE(record.value("downSize"), QString::number(QFileInfo(record.value("savePath")).size()));
        QVERIFY(original(game).startsWith(readFile(record.value("savePath"))));
        QCOMPARE(reportsFor(game.productId).last().tips, QStringLiteral("yizanting"));
    }
    // A task manager that is quitting takes no new work.
    create(kDeepEcho);
    QVERIFY(!TaskManager::instance()->taskExists(kDeepEcho.productId));
}

void TestManageThread::secondCreateWhileRunningStartsNoTransfer()
{
    QVERIFY(m_server->setFaults({{"throttle", kThrottle}}));
    startManager();
    create(kStarMiner);
    // Index 1 skips the start report, so this waits for real progress.
    const int progress = waitForReport(kStarMiner.productId, {ManageThread::Downloading}, 1);
    QVERIFY(progress >= 0);

    const int before = m_reports.size();
    // A second create on a running product only reports its current state at once: a progress or
    // "almost done" report.
    create(kStarMiner);
    QVERIFY(m_reports.size() > before);
    QCOMPARE(m_reports.at(before).status, int(ManageThread::Downloading));
    QVERIFY(m_reports.at(before).tips.startsWith("zhengzaixiazai__") ||
            m_reports.at(before).tips == QLatin1String("jijiangwancheng"));

    QVERIFY(m_server->setFaults({{"throttle", 0}}));
    QVERIFY(waitForReport(kStarMiner.productId, {ManageThread::Downloaded}, before) >= 0);
    // One request in total: the second create did not start another transfer.
    QCOMPARE(pathStats(kStarMiner.path).value("requests").toInt(), 1);
    QCOMPARE(sha256(readFile(row(kStarMiner).value("savePath"))), sha256(original(kStarMiner)));
}

void TestManageThread::deleteWhileDownloadingStaysDeleted()
{
    QVERIFY(m_server->setFaults({{"throttle", kThrottle}}));
    startManager();
    create(kStarMiner);
    QVERIFY(waitForReport(kStarMiner.productId, {ManageThread::Downloading}, 1) >= 0);

    // The delete report is emitted during the call, so it is already the last entry.
    m_manager->deleteDownLoadTask(kStarMiner.productId);
    const int deleted = m_reports.size() - 1;
    QCOMPARE(m_reports.at(deleted).status, int(ManageThread::NotDownloaded));
    QTRY_VERIFY(m_manager->runningProducts().isEmpty());
    // The row is kept with status "6" rather than removed.
    QCOMPARE(row(kStarMiner).value("nowStatus"), QStringLiteral("6"));
    // After the pipeline has dropped the transfer, no late progress report for it follows the
    // delete.
    QCOMPARE(m_reports.size(), deleted + 1);

    // Asked for again, it is fetched again.
    QVERIFY(m_server->setFaults({{"throttle", 0}}));
    create(kStarMiner);
    // Searching after the delete report ignores everything from the first attempt.
    QVERIFY(waitForReport(kStarMiner.productId, {ManageThread::Downloaded}, deleted + 1) >= 0);
    QCOMPARE(sha256(readFile(row(kStarMiner).value("savePath"))), sha256(original(kStarMiner)));
}

void TestManageThread::resumesAfterTheProcessWasKilled()
{
    QVERIFY(m_server->setFaults({{"throttle", 300 * 1024}}));
    QProcess driver;
    // A helper executable next to the test runs the manager in its own process for one product. It
    // is given the application directory, the id and the address.
    driver.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/managethread_driver"));
    driver.setArguments({m_appDir->path(), kDeepEcho.productId, url(kDeepEcho)});
    // The helper's stderr goes straight to the test's output. Its stdout stays readable here and
    // carries tab-separated report lines.
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start();
    QVERIFY2(driver.waitForStarted(), qPrintable(driver.errorString()));

    // Killed (SIGKILL) once it has written a good part of the file.
    QVERIFY(!waitForPartialFile(kDeepEcho, 600 * 1024).isEmpty());
    QVERIFY(driver.readAllStandardOutput().contains("report\t1003\t1\tkaishixiazai"));
    // QProcess::kill sends SIGKILL on Unix, so the helper gets no chance to save anything at exit.
    driver.kill();
    QVERIFY(driver.waitForFinished(10000));
    QCOMPARE(driver.exitStatus(), QProcess::CrashExit);

    const QByteArray expected = original(kDeepEcho);
    TaskRecord record = row(kDeepEcho);
    // The killed run leaves its row at "1" with the total already known, and a partial file that
    // is a start of the real file.
    QCOMPARE(record.value("nowStatus"), QStringLiteral("1"));
    QCOMPARE(record.value("totalSize"), QString::number(expected.size()));
    const QByteArray partial = readFile(record.value("savePath"));
    QVERIFY(partial.size() > 0 && partial.size() < expected.size());
    QVERIFY(expected.startsWith(partial));

    QVERIFY(m_server->setFaults({{"throttle", 0}}));
    startManager();
    create(kDeepEcho);
    // The new manager's first report is the same resume report a paused download gets.
    QCOMPARE(m_reports.first().tips, QStringLiteral("jijiangkaishi"));
    QVERIFY(waitForReport(kDeepEcho.productId, {ManageThread::Downloaded, ManageThread::Failed}) >= 0);
    QCOMPARE(m_reports.last().status, int(ManageThread::Downloaded));
    record = row(kDeepEcho);
    QCOMPARE(sha256(readFile(record.value("savePath"))), sha256(expected));

    const QJsonObject stats = pathStats(kDeepEcho.path);
    // The resume continues from the bytes the killed process left, not from zero.
    QCOMPARE(stats.value("ranges").toArray().last().toString(),
             QStringLiteral("bytes=%1-%2").arg(partial.size()).arg(expected.size()));
}

void TestManageThread::freeSpaceCheck_data()
{
    QTest::addColumn<double>("freeTimesSize");
    QTest::addColumn<bool>("warns");
    QTest::addColumn<bool>("checksOnce");

    // Free space given as a multiple of the file size: 1.5 times warns, 3 times is enough but
    // keeps being checked, 10 times is checked only once.
    QTest::newRow("short") << 1.5 << true << false;
    QTest::newRow("enough, checked on") << 3.0 << false << false;
    QTest::newRow("plenty, checked once") << 10.0 << false << true;
}

void TestManageThread::freeSpaceCheck()
{
    QFETCH(double, freeTimesSize);
    QFETCH(bool, warns);
    QFETCH(bool, checksOnce);

    m_probes = 0;
    // For example, a 2000000-byte file and factor 1.5 give 3000000 free bytes.
    m_freeBytes = qint64(freeTimesSize * original(kStarMiner).size());
    QVERIFY(m_server->setFaults({{"throttle", kThrottle}}));
    startManager([this](ManageThread& manager) {
        // Installed before the thread starts. Paths outside this test's directory get -1.
        manager.setFreeSpaceProbe([this](const QString& path) {
            ++m_probes;
            return path.startsWith(m_appDir->path()) ? m_freeBytes : qint64(-1);
        });
        // As the main window does: a space warning pauses the download.
        connect(&manager, &ManageThread::spaceWarn, &manager, &ManageThread::pauseTask);
    });
    // Connected after start but before createTask, so any warning about this product is counted.
    QSignalSpy warnings(m_manager.get(), &ManageThread::spaceWarn);
    create(kStarMiner);

    // A warning ends the transfer as paused, through the connection above; otherwise the download
    // completes.
    const int end = waitForReport(kStarMiner.productId, {ManageThread::Downloaded, ManageThread::Paused});
    QVERIFY(end >= 0);
    if (warns) {
        QCOMPARE(warnings.count(), 1);
        QCOMPARE(warnings.first().first().toString(), kStarMiner.productId);
        QCOMPARE(m_reports.at(end).status, int(ManageThread::Paused));
        // No progress reached the page: only the start and the pause.
        QCOMPARE(reportsFor(kStarMiner.productId).size(), 2);
    } else {
        QCOMPARE(warnings.count(), 0);
        QCOMPARE(m_reports.at(end).status, int(ManageThread::Downloaded));
        // More than start, "almost done" and final: at least one progress report reached the page.
        QVERIFY(reportsFor(kStarMiner.productId).size() > 3);
        if (checksOnce)
            QCOMPARE(m_probes, 1);
        else
            QVERIFY(m_probes > 1);
    }
}

void TestManageThread::everyCaseEndsSettled_data()
{
    QTest::addColumn<Game>("game");
    QTest::addColumn<Scenario>("scenario");
    QTest::addColumn<int>("status"); // the outcome reported
    QTest::addColumn<QString>("tips");
    QTest::addColumn<QString>("stored"); // nowStatus of the row at the end; "" for no row
    // The file the product's folder holds at the end, its only one: "original" or "size"/"same-size" (the game as
    // the storefront's replace-file switch serves it), "prefix" (none, or the start of the original), "" (none).
    QTest::addColumn<QString>("served");
    QTest::addColumn<Scenario>("check");

    // An empty check is skipped by everyCaseEndsSettled.
    const Scenario nothing;
    // Pauses DeepEcho halfway, optionally clears the recorded validator, then has the server serve
    // a changed file at the same path before resuming.
    const auto replaced = [](const QString& mode, bool keepValidator) {
        return [mode, keepValidator](TestManageThread& t) {
            t.startManager();
            t.pauseHalfway(kDeepEcho);
            // A failed QVERIFY inside pauseHalfway only returns from that method, so the scenario
            // stops here itself.
            if (QTest::currentTestFailed())
                return;
            if (!keepValidator) {
                // As a row an older client wrote: no validator to send.
                const TaskRecord record = t.row(kDeepEcho);
                // The total size is kept; only the validator is blanked.
                QVERIFY(TaskManager::instance()->setRemoteFile(record.value("id"),
                                                               record.value("totalSize").toLongLong(), QString()));
            }
            QVERIFY(t.m_server->setFaults({{"throttle", 0}, {"replace-file", mode}}));
            t.create(kDeepEcho);
        };
    };
    // Checks how the resume met the changed file. With a validator, a ranged request carrying it
    // must get the whole new file as a 200. Without one, the ranged request got a 206 and a
    // request with no Range followed for the whole file.
    const auto resumedAfterChange = [](bool withValidator) {
        return [withValidator](TestManageThread& t) {
            const QJsonObject stats = t.pathStats(kDeepEcho.path);
            const QJsonArray ranges = stats.value("ranges").toArray();
            const QJsonArray ifRanges = stats.value("ifRanges").toArray();
            const qint64 size = original(kDeepEcho).size();
            // The resume asked for the rest of the old file; the new one came whole.
            QCOMPARE(ranges.last().toString().isEmpty(), !withValidator);
            // The resume is the last request with a validator, and the one before the final full
            // request without one.
            const int resume = withValidator ? ranges.size() - 1 : ranges.size() - 2;
            QVERIFY(QRegularExpression(QStringLiteral("^bytes=\\d+-%1$").arg(size))
                        .match(ranges.at(resume).toString())
                        .hasMatch());
            QCOMPARE(ifRanges.at(resume).toString().isEmpty(), !withValidator);
            // The two 200 answers are the first, paused transfer and the whole new file. The
            // server counts an answer only after sending it, hence the QTRY.
            QTRY_COMPARE(t.answers(kDeepEcho.path, 200), 2);
            QTRY_COMPARE(t.answers(kDeepEcho.path, 206), withValidator ? 0 : 1);
            const QString validator = TaskManager::instance()->validator(t.row(kDeepEcho).value("id"));
            QVERIFY(!validator.isEmpty());
            // After the change, the row stores the new file's validator, not the one that was
            // sent.
            if (withValidator)
                QVERIFY(validator != ifRanges.at(resume).toString());
        };
    };
    QTest::newRow("file replaced by another size")
        << kDeepEcho << Scenario(replaced("size", true)) << 2 << "zhunbeianzhuang"
        << "2"
        << "size" << Scenario(resumedAfterChange(true));
    QTest::newRow("file replaced at the same size")
        << kDeepEcho << Scenario(replaced("same-size", true)) << 2 << "zhunbeianzhuang"
        << "2"
        << "same-size" << Scenario(resumedAfterChange(true));
    QTest::newRow("file replaced by another size, no validator recorded")
        << kDeepEcho << Scenario(replaced("size", false)) << 2 << "zhunbeianzhuang"
        << "2"
        << "size" << Scenario(resumedAfterChange(false));

    // An address with a query of more than 300 characters, including escaped characters. The task
    // must take its file name from the path alone.
    QTest::newRow("signed link with a long query")
        << kStarMiner << Scenario([](TestManageThread& t) {
               t.startManager();
               t.create(kStarMiner, t.url(kStarMiner) + "?Expires=1700000000&Signature=" + QString(300, 'S') +
                                        "%2F%3D&Key-Pair-Id=APKAEXAMPLE");
           })
        << 2 << "zhunbeianzhuang"
        << "2"
        << "original" << Scenario([](TestManageThread& t) {
               const TaskRecord record = t.row(kStarMiner);
               QCOMPARE(record.value("fileName"), kStarMiner.file);
               // The saved name is 14 digits, "_" and the file name, without any part of the
               // query.
               QVERIFY2(QRegularExpression("^\\d{14}_star-miner-1\\.0\\.0\\.zip$")
                            .match(QFileInfo(record.value("savePath")).fileName())
                            .hasMatch(),
                        qPrintable(record.value("savePath")));
           });

    // Fills the three slots first, so StarMiner is queued when it is paused.
    QTest::newRow("pausing a download that waits for a slot") << kStarMiner << Scenario([](TestManageThread& t) {
        QVERIFY(t.m_server->setFaults({{"throttle", 200 * 1024}}));
        t.startManager();
        for (const Game& game : {kKnightsTale, kDeepEcho, kFourth})
            t.create(game);
        QTRY_COMPARE_WITH_TIMEOUT(t.m_manager->activeCount(), 3, 10000);
        t.create(kStarMiner);
        QCOMPARE(t.m_reports.last().tips, QStringLiteral("dengdaixiazai"));
        // Pausing a queued product reports the pause at once and stores "4" without any transfer.
        t.m_manager->pauseTask(kStarMiner.productId);
        QCOMPARE(t.m_reports.last().productId, kStarMiner.productId);
        QCOMPARE(t.m_reports.last().status, int(ManageThread::Paused));
        QCOMPARE(t.m_reports.last().tips, QStringLiteral("yizanting"));
        QCOMPARE(t.row(kStarMiner).value("nowStatus"), QStringLiteral("4"));

        // A slot frees: it goes to the row behind the paused one, which stays paused.
        t.create(kFifth);
        t.m_manager->pauseTask(kKnightsTale.productId);
        QVERIFY(t.waitForReport(kFifth.productId, {ManageThread::Downloading}, t.m_reports.size()) >= 0);
        QVERIFY(!t.m_manager->runningProducts().contains(kStarMiner.productId));
        QCOMPARE(t.row(kStarMiner).value("nowStatus"), QStringLiteral("4"));
        // The paused product never started, so its folder is missing or empty.
        QVERIFY(!QFileInfo::exists(ManageThread::gamesDirectory(kStarMiner.productId)) ||
                QDir(ManageThread::gamesDirectory(kStarMiner.productId)).isEmpty());

        // Asked for again, it downloads.
        QVERIFY(t.m_server->setFaults({{"throttle", 0}}));
        for (const Game& game : {kDeepEcho, kFourth, kFifth})
            t.m_manager->pauseTask(game.productId);
        QTRY_VERIFY_WITH_TIMEOUT(t.m_manager->runningProducts().isEmpty(), 20000);
        // Only reports from this point count for the outcome, the final Downloaded of the new
        // request.
        t.m_from = t.m_reports.size();
        t.create(kStarMiner);
    }) << 2 << "zhunbeianzhuang"
                                                              << "2"
                                                              << "original" << nothing;

    QTest::newRow("answer without Content-Length")
        << kDeepEcho << Scenario([](TestManageThread& t) {
               // The server sends no Content-Length, so the manager cannot know the total size
               // during the transfer.
               QVERIFY(t.m_server->setFaults({{"no-length", true}, {"throttle", kThrottle}}));
               t.startManager();
               t.create(kDeepEcho);
               const QString partial = t.waitForPartialFile(kDeepEcho, 300 * 1024);
               QVERIFY(!partial.isEmpty());
               // Recorded when the transfer started: a pause or a kill finds the file again.
               QCOMPARE(t.row(kDeepEcho).value("savePath"), partial);
               QVERIFY(t.waitForReport(kDeepEcho.productId, {ManageThread::Downloading}, 1) >= 0);
               t.m_manager->pauseTask(kDeepEcho.productId);
               const int paused = t.waitForReport(kDeepEcho.productId, {ManageThread::Paused});
               QVERIFY(paused >= 0);
               // Bytes received, without a percentage or a made-up total.
               for (int i = 1; i < paused; ++i) {
                   const Seen& seen = t.m_reports.at(i);
                   QCOMPARE(seen.rate, QStringLiteral("keep"));
                   QVERIFY2(QRegularExpression("^\\d+(\\.\\d)?(Byte|KB|MB|GB)$").match(seen.sizeRate).hasMatch(),
                            qPrintable(seen.sizeRate));
                   QCOMPARE(seen.tips, "zhengzaixiazai__" + seen.sizeRate);
               }
               // No total was invented: the row keeps 0.
               QCOMPARE(t.row(kDeepEcho).value("totalSize"), QStringLiteral("0"));
               QVERIFY(t.m_server->setFaults({{"throttle", 0}}));
               t.m_from = t.m_reports.size();
               t.create(kDeepEcho);
           })
        << 2 << "zhunbeianzhuang"
        << "2"
        << "original" << Scenario([](TestManageThread& t) {
               // The resume asked an open range "bytes=N-", since no end was known, and got one
               // 206 for it. There were two requests in all.
               const QJsonObject stats = t.pathStats(kDeepEcho.path);
               QVERIFY(QRegularExpression("^bytes=\\d+-$")
                           .match(stats.value("ranges").toArray().last().toString())
                           .hasMatch());
               QTRY_COMPARE(t.answers(kDeepEcho.path, 206), 1);
               QCOMPARE(stats.value("requests").toInt(), 2);
           });

    // The triggers go in after the manager has started and before the task is created, so the
    // store refuses that product's writes only.
    const auto storeRefuses = [](const QStringList& statements) {
        return [statements](TestManageThread& t) {
            t.startManager();
            QVERIFY(t.refuseStoreWrites(statements));
            t.create(kStarMiner);
        };
    };
    const auto failedClearly = [](bool reportedStarting) {
        return [reportedStarting](TestManageThread& t) {
            const QList<Seen> seen = t.reportsFor(kStarMiner.productId);
            // Refusing the first insert leaves only the failure report. Refusing only updates
            // leaves the start report and then the failure.
            QCOMPARE(seen.size(), reportedStarting ? 2 : 1);
            if (reportedStarting)
                QCOMPARE(seen.first().tips, QStringLiteral("kaishixiazai"));
            QCOMPARE(t.m_errors.size(), 1);
            QVERIFY2(t.m_errors.first().startsWith(kStarMiner.productId + ":") &&
                         t.m_errors.first().contains("database or disk is full"),
                     qPrintable(t.m_errors.first()));
            // A task the store could not save never reaches the server.
            QCOMPARE(t.pathStats(kStarMiner.path).value("requests").toInt(), 0);
            QVERIFY(t.m_manager->runningProducts().isEmpty());
        };
    };
    // No row remains and no file is left.
    QTest::newRow("task store refuses the new task")
        << kStarMiner << Scenario(storeRefuses({"INSERT", "UPDATE"})) << 3 << "wufabaocunrenwu"
        << ""
        << "" << Scenario(failedClearly(false));
    // The insert succeeds, so the row stays at "0" when the update to start it is refused.
    QTest::newRow("task store refuses the start")
        << kStarMiner << Scenario(storeRefuses({"UPDATE"})) << 3 << "wufabaocunrenwu"
        << "0"
        << "" << Scenario(failedClearly(true));

    const auto completeOnDisk = [](int status, bool withValidator) {
        return [status, withValidator](TestManageThread& t) {
            // The validator is taken from the server before the manager starts. currentValidator
            // resets the counters, so the checks see only the manager's requests.
            t.leaveCompleteFile(kStarMiner, status, withValidator ? t.currentValidator(kStarMiner) : QString());
            t.startManager();
            t.create(kStarMiner);
        };
    };
    const auto notFetchedAgain = [](bool withValidator) {
        return [withValidator](TestManageThread& t) {
            const QJsonObject stats = t.pathStats(kStarMiner.path);
            const qint64 size = original(kStarMiner).size();
            // A single request starting at the end of the file, e.g. "bytes=2000000-" for 2000000
            // bytes. Its only answer is 416, and the file on disk is kept as complete.
            QCOMPARE(stats.value("ranges").toArray(), QJsonArray{QStringLiteral("bytes=%1-").arg(size)});
            QTRY_COMPARE(t.answers(kStarMiner.path, 416), 1);
            QCOMPARE(t.pathStats(kStarMiner.path).value("statuses").toArray(), QJsonArray{416});
            // If-Range is sent only when the row holds a validator.
            QCOMPARE(stats.value("ifRanges").toArray().first().toString().isEmpty(), !withValidator);
        };
    };
    QTest::newRow("complete file left by a kill before the finish")
        << kStarMiner << Scenario(completeOnDisk(ManageThread::Downloading, false)) << 2 << "zhunbeianzhuang"
        << "2"
        << "original" << Scenario(notFetchedAgain(false));
    QTest::newRow("complete file of a deleted task, with its validator")
        << kStarMiner << Scenario(completeOnDisk(ManageThread::NotDownloaded, true)) << 2 << "zhunbeianzhuang"
        << "2"
        << "original" << Scenario(notFetchedAgain(true));

    QTest::newRow("pause and delete as a slot frees")
        << kStarMiner << Scenario([](TestManageThread& t) {
               QVERIFY(t.m_server->setFaults({{"throttle", 200 * 1024}}));
               t.startManager();
               // StarMiner and kFifth queue behind three running downloads.
               for (const Game& game : {kKnightsTale, kDeepEcho, kFourth, kStarMiner, kFifth})
                   t.create(game);
               QTRY_COMPARE_WITH_TIMEOUT(t.m_manager->activeCount(), 3, 10000);
               t.m_manager->pauseTask(kKnightsTale.productId);
               // The pipeline takes the oldest waiting row now, while the two waiting rows are paused and deleted.
               QVERIFY(t.waitForReport(kKnightsTale.productId, {ManageThread::Paused}) >= 0);
               t.m_from = t.m_reports.size();
               // Issued right after the slot frees, while the pipeline may already be taking
               // StarMiner as the oldest queued row.
               t.m_manager->pauseTask(kStarMiner.productId);
               t.m_manager->deleteDownLoadTask(kFifth.productId);
               // A product added after the pause and the delete must end up with the freed slot
               // instead.
               t.create(kSixth);
               QVERIFY(t.waitForReport(kSixth.productId, {ManageThread::Downloading}, t.m_from) >= 0);
               QTRY_VERIFY_WITH_TIMEOUT(!t.m_manager->runningProducts().contains(kStarMiner.productId) &&
                                            !t.m_manager->runningProducts().contains(kFifth.productId),
                                        10000);
           })
        << 4 << "yizanting"
        << "4"
        << "prefix" << Scenario([](TestManageThread& t) {
               // The deleted row stays at "6". Each of the two products' last report matches what
               // was done to it.
               QCOMPARE(TaskManager::instance()->getTask(kFifth.productId).value("nowStatus"), QStringLiteral("6"));
               QCOMPARE(t.reportsFor(kStarMiner.productId).last().status, int(ManageThread::Paused));
               QCOMPARE(t.reportsFor(kFifth.productId).last().status, int(ManageThread::NotDownloaded));
               // The freed slot goes to the next waiting product once the pipeline thread has seen the abort.
               QTRY_VERIFY_WITH_TIMEOUT(t.m_manager->runningProducts().contains(kSixth.productId), 10000);
           });
}

void TestManageThread::everyCaseEndsSettled()
{
    QFETCH(Game, game);
    QFETCH(Scenario, scenario);
    QFETCH(int, status);
    QFETCH(QString, tips);
    QFETCH(QString, stored);
    QFETCH(QString, served);
    QFETCH(Scenario, check);

    // Scenarios may move m_from past reports that do not count, so each row starts it from 0.
    m_from = 0;
    scenario(*this);
    // A failed check inside a scenario only returns from the lambda, so the outcome checks are
    // skipped here.
    if (QTest::currentTestFailed())
        return;
    // The first report with the row's status after m_from is the outcome.
    const int end = waitForReport(game.productId, {status}, m_from);
    QVERIFY(end >= 0);
    QCOMPARE(m_reports.at(end).tips, tips);
    QCOMPARE(row(game).value("nowStatus"), stored);

    // Nothing in the product's folder but the file of its row: no orphan, no copy.
    const TaskRecord record = row(game);
    const QFileInfoList files = QDir(ManageThread::gamesDirectory(game.productId)).entryInfoList(QDir::Files);
    // No file at all, e.g. when the store refused the task.
    if (served.isEmpty()) {
        QVERIFY(files.isEmpty());
    } else if (served == QLatin1String("prefix")) {
        // A pause may leave a partial file or none. Any file must be the row's own and a start of
        // the real file.
        QVERIFY(files.size() <= 1);
        if (!files.isEmpty()) {
            QCOMPARE(files.first().absoluteFilePath(), record.value("savePath"));
            QVERIFY(original(game).startsWith(readFile(record.value("savePath"))));
        }
    } else {
        // "size" and "same-size" name the server's replace-file modes. replacedFile gives the
        // bytes the server serves in that mode.
        const QByteArray expected = served == QLatin1String("original")
                                        ? original(game)
                                        : StorefrontProcess::replacedFile(original(game), served);
        // Exactly one file, the row's, with the expected bytes, and a progress and total equal to
        // its size.
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first().absoluteFilePath(), record.value("savePath"));
        QCOMPARE(sha256(readFile(record.value("savePath"))), sha256(expected));
        QCOMPARE(record.value("downSize"), QString::number(expected.size()));
        QCOMPARE(record.value("totalSize"), QString::number(expected.size()));
    }
    if (check)
        check(*this);
}

// Runs the tests with a QCoreApplication and no GUI.
QTEST_GUILESS_MAIN(TestManageThread)
#include "tst_managethread.moc"
