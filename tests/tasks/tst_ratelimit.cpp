#include "StorefrontProcess.h"
#include "TempAppDir.h"
#include "app/QApi.h"
#include "tasks/DownloadRateLimit.h"
#include "tasks/DownloadThread.h"
#include "tasks/ManageThread.h"
#include "tasks/TaskManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

struct Phase
{
    qint64 kibPerSecond; // 0: no limit
    qint64 durationMs;
};
using Phases = QList<Phase>;

constexpr qint64 kGameSize = 3 * 1024 * 1024 + 777;
// Bytes a file may hold in memory before they reach the disk.
constexpr qint64 kFileBuffer = 16 * 1024;
const QString kFilePath = QStringLiteral("/files/301/game.bin");

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 fileSize(const QString& path)
{
    return QFileInfo(path).size();
}

// What the bucket may hold at a rate, as the limiter sizes it.
qint64 capacityAt(qint64 bytesPerSecond)
{
    return qMax(bytesPerSecond * DownloadRateLimit::kBurstMs / 1000, DownloadRateLimit::kMinGrantBytes);
}

// The debug lines of every thread, for the points at which the pipeline has taken a new setting.
QMutex g_logMutex;
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    {
        QMutexLocker lock(&g_logMutex);
        g_log << message;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

int logCount(const QString& text)
{
    QMutexLocker lock(&g_logMutex);
    return int(std::count_if(g_log.cbegin(), g_log.cend(), [&text](const QString& line) { return line == text; }));
}

// A transfer whose server always has more: its reply buffer fills up again as soon as it was read from.
struct FakeTransfer
{
    std::unique_ptr<QObject> key = std::make_unique<QObject>();
    qint64 buffered = 0;
    qint64 moved = 0;      // over the whole run
    qint64 shortTakes = 0; // requests granted less than asked for
};

} // namespace

Q_DECLARE_METATYPE(Phases)

// The download rate limit: its rule on a fake clock, a transfer from the local storefront under it, and the task
// pipeline following the settings while it downloads.
class TestRateLimit : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rateFromSettings_data();
    void rateFromSettings();
    void sharedRate_data();
    void sharedRate();
    void waitingTransfersTakeTurns();
    void transferFollowsTheLimit_data();
    void transferFollowsTheLimit();
    void pipelineFollowsTheSettings();

private:
    QString savePath() const { return m_output->filePath(QStringLiteral("20240101000000_game.bin")); }

    QTemporaryDir m_catalogue;
    QByteArray m_game;
    std::unique_ptr<StorefrontProcess> m_server;
    std::unique_ptr<QTemporaryDir> m_output;
};

void TestRateLimit::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_catalogue.isValid());
    QRandomGenerator generator(20240612);
    m_game.resize(int(kGameSize));
    generator.fillRange(reinterpret_cast<quint32*>(m_game.data()), m_game.size() / 4);
    QFile game(m_catalogue.filePath(QStringLiteral("game.bin")));
    QVERIFY(game.open(QIODevice::WriteOnly));
    QCOMPARE(game.write(m_game), kGameSize);
    game.close();
    QFile entry(m_catalogue.filePath(QStringLiteral("game.json")));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    entry.write(R"({"productId":"301","productName":"Limited game","package":"game.bin"})");
    entry.close();
    m_server = std::make_unique<StorefrontProcess>(m_catalogue.path());
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    g_previousHandler = qInstallMessageHandler(recordMessage);
}

void TestRateLimit::cleanupTestCase()
{
    qInstallMessageHandler(g_previousHandler);
}

void TestRateLimit::init()
{
    QVERIFY(m_server->reset());
    m_output = std::make_unique<QTemporaryDir>();
    QVERIFY(m_output->isValid());
    QMutexLocker lock(&g_logMutex);
    g_log.clear();
}

void TestRateLimit::cleanup()
{
    m_output.reset();
}

void TestRateLimit::rateFromSettings_data()
{
    QTest::addColumn<QString>("limit");
    QTest::addColumn<QString>("rate");
    QTest::addColumn<qint64>("bytesPerSecond");

    QTest::newRow("limit on, 500 KiB/s") << "1"
                                         << "500" << qint64(500 * 1024);
    QTest::newRow("limit on, spaces around the rate") << "1"
                                                      << " 64 " << qint64(64 * 1024);
    QTest::newRow("limit on, a fraction") << "1"
                                          << "0.5" << qint64(512);
    QTest::newRow("limit off keeps the rate unused") << "0"
                                                     << "500" << qint64(0);
    QTest::newRow("switch other than 1") << "true"
                                         << "500" << qint64(0);
    QTest::newRow("empty rate") << "1"
                                << "" << qint64(0);
    QTest::newRow("zero rate") << "1"
                               << "0" << qint64(0);
    QTest::newRow("negative rate") << "1"
                                   << "-20" << qint64(0);
    QTest::newRow("not a number") << "1"
                                  << "fast" << qint64(0);
    QTest::newRow("number with a unit") << "1"
                                        << "500KB" << qint64(0);
    QTest::newRow("not finite") << "1"
                                << "inf" << qint64(0);
    QTest::newRow("beyond any link") << "1"
                                     << "1e300" << qint64(0);
}

void TestRateLimit::rateFromSettings()
{
    QFETCH(QString, limit);
    QFETCH(QString, rate);
    QFETCH(qint64, bytesPerSecond);
    QCOMPARE(DownloadRateLimit::rateFromSettings(limit, rate), bytesPerSecond);
}

void TestRateLimit::sharedRate_data()
{
    QTest::addColumn<int>("transfers");
    QTest::addColumn<Phases>("phases");

    QTest::newRow("one download at 500 KiB/s") << 1 << Phases{{500, 10000}};
    QTest::newRow("three downloads share 500 KiB/s") << 3 << Phases{{500, 10000}};
    QTest::newRow("one download, limit lowered mid-way") << 1 << Phases{{500, 5000}, {100, 5000}};
    QTest::newRow("three downloads, limit raised mid-way") << 3 << Phases{{100, 5000}, {2000, 5000}};
    QTest::newRow("three downloads, limit lifted") << 3 << Phases{{500, 3000}, {0, 2000}};
    QTest::newRow("one download, limit lifted and set again") << 1 << Phases{{200, 3000}, {0, 1000}, {50, 4000}};
    QTest::newRow("three downloads at 1 KiB/s") << 3 << Phases{{1, 12000}};
}

void TestRateLimit::sharedRate()
{
    // The limiter alone, on a fake clock; each transfer's server always has more than the limit lets through.
    QFETCH(int, transfers);
    QFETCH(Phases, phases);
    constexpr qint64 kStepMs = 5;
    constexpr qint64 kReplyBuffer = 64 * 1024;

    qint64 now = 0;
    DownloadRateLimit limit;
    limit.setClock([&now] { return now; });
    std::vector<FakeTransfer> sim(static_cast<size_t>(transfers));
    // What the worker does with its reply: read what the limit grants, chunk by chunk.
    const auto drain = [&limit](FakeTransfer& t) {
        while (t.buffered > 0) {
            const qint64 wanted = qMin<qint64>(t.buffered, 64 * 1024);
            const qint64 granted = limit.take(t.key.get(), wanted);
            QVERIFY(granted >= 0 && granted <= wanted);
            t.shortTakes += granted < wanted ? 1 : 0;
            t.buffered -= granted;
            t.moved += granted;
            if (granted < wanted)
                break;
        }
    };
    for (FakeTransfer& t : sim)
        limit.attach(t.key.get(), [&drain, &t] { drain(t); });

    for (const Phase& phase : phases) {
        const qint64 rate = phase.kibPerSecond * 1024;
        if (QTest::currentTestFailed())
            return;
        std::vector<qint64> before;
        std::vector<qint64> shortBefore;
        for (const FakeTransfer& t : sim) {
            before.push_back(t.moved);
            shortBefore.push_back(t.shortTakes);
        }
        limit.setRate(rate);
        QCOMPARE(limit.rate(), rate);
        if (rate == 0)
            QCOMPARE(limit.waitingCount(), 0); // lifting calls everyone in line back at once

        for (qint64 elapsed = 0; elapsed < phase.durationMs; elapsed += kStepMs) {
            now += kStepMs;
            // New data: the network fills each reply up again and the worker reads it.
            for (FakeTransfer& t : sim) {
                if (t.buffered < kReplyBuffer) {
                    t.buffered = kReplyBuffer;
                    drain(t);
                }
            }
            limit.poll();
        }

        qint64 moved = 0;
        std::vector<qint64> shares;
        for (size_t i = 0; i < sim.size(); ++i) {
            shares.push_back(sim[i].moved - before[i]);
            moved += shares.back();
        }
        const QString where = QStringLiteral("phase at %1 KiB/s: %2 bytes").arg(phase.kibPerSecond).arg(moved);
        if (rate == 0) {
            // No limit: every request is granted whole.
            for (size_t i = 0; i < sim.size(); ++i)
                QCOMPARE(sim[i].shortTakes, shortBefore[i]);
            QCOMPARE(limit.waitingCount(), 0);
            continue;
        }
        // The rate of the phase, give or take a bucket: the one it starts with, and one left over at its end.
        const qint64 expected = rate * phase.durationMs / 1000;
        const qint64 slack = capacityAt(rate) + DownloadRateLimit::kMinGrantBytes;
        QVERIFY2(moved <= expected + slack, qPrintable(where));
        QVERIFY2(moved >= expected - slack, qPrintable(where));
        // Shared evenly: apart from the bucket a phase starts with, which goes to whoever asks first, no transfer
        // gets more than a couple of turns beyond its share.
        for (size_t i = 0; i < sim.size(); ++i) {
            const qint64 share = moved / transfers;
            const qint64 turns = 2 * qMax<qint64>(rate * DownloadRateLimit::kTickMs / 1000, 1024);
            QVERIFY2(qAbs(shares[i] - share) <= capacityAt(rate) + turns + share / 50,
                     qPrintable(where + QStringLiteral(", transfer %1 moved %2").arg(i).arg(shares[i])));
        }
    }
}

void TestRateLimit::waitingTransfersTakeTurns()
{
    // While one waits in line, another that has new data does not get ahead of it.
    qint64 now = 0;
    DownloadRateLimit limit;
    limit.setClock([&now] { return now; });
    QObject first;
    QObject second;
    QStringList calls;
    limit.attach(&first, [&] { calls << QStringLiteral("first"); });
    limit.attach(&second, [&] { calls << QStringLiteral("second"); });
    limit.setRate(100 * 1024);

    const qint64 bucket = capacityAt(100 * 1024);
    QCOMPARE(limit.take(&first, bucket + 1), bucket); // the full bucket, and in line for the rest
    QVERIFY(limit.isWaiting(&first));
    now += 100;
    QCOMPARE(limit.take(&second, 1000), 0); // behind the first one
    QVERIFY(limit.isWaiting(&second));
    limit.poll();
    QCOMPARE(calls, (QStringList{"first", "second"})); // in line order; neither asked again, so both left the line
    QCOMPARE(limit.waitingCount(), 0);

    // A transfer that is gone leaves the line.
    QCOMPARE(limit.take(&first, 100 * 1024), qint64(100 * 1024 * 100 / 1000));
    {
        QObject gone;
        limit.attach(&gone, [] {});
        QCOMPARE(limit.take(&gone, 1000), 0);
        QCOMPARE(limit.waitingCount(), 2);
    }
    QCOMPARE(limit.waitingCount(), 1);
    QVERIFY(limit.isWaiting(&first));
}

void TestRateLimit::transferFollowsTheLimit_data()
{
    QTest::addColumn<qint64>("onDisk");
    QTest::newRow("fresh download") << qint64(0);
    QTest::newRow("resumed download") << qint64(1024 * 1024 + 17);
}

void TestRateLimit::transferFollowsTheLimit()
{
    // A real transfer from the storefront on a fake clock: the file grows only as the clock allows, follows a
    // changed rate, and completes byte-identical once the limit is lifted.
    QFETCH(qint64, onDisk);
    if (onDisk > 0) {
        QFile partial(savePath());
        QVERIFY(partial.open(QIODevice::WriteOnly));
        partial.write(m_game.left(int(onDisk)));
    }

    qint64 now = 0;
    DownloadRateLimit limit;
    limit.setClock([&now] { return now; });
    qint64 rate = 256 * 1024;
    limit.setRate(rate);
    // The most the file may hold at the current fake time: what it held when the rate was set, the bucket the
    // rate started with, and what the rate brought since.
    qint64 base = onDisk + capacityAt(rate);
    qint64 rateSince = now;
    const auto allowance = [&] { return base + rate * (now - rateSince) / 1000; };

    QNetworkAccessManager network;
    DownloadThread worker;
    worker.setTaskInfo(QStringLiteral("9"), QStringLiteral("301"), m_server->url(kFilePath).toString(), savePath(),
                       QString(), QString());
    worker.setStartOffset(onDisk);
    worker.setRateLimit(&limit);

    QString ended;
    qint64 endSize = -1;
    QList<qint64> reported;
    QList<qint64> onDiskAtReport;
    connect(&worker, &DownloadThread::workFinish, this,
            [&](QString, QString, qlonglong size, QString, QString, QString) {
                ended = QStringLiteral("finish");
                endSize = size;
            });
    connect(&worker, &DownloadThread::workRunErrored, this,
            [&](QString, QString, QString message) { ended = QStringLiteral("error: ") + message; });
    connect(&worker, &DownloadThread::notifyManageDownloadProgressSlot, this,
            [&](QString, QString, qlonglong rec, qlonglong all, QString path, QString, bool) {
                QCOMPARE(all, kGameSize);
                reported << rec;
                onDiskAtReport << fileSize(path);
            });
    worker.start(&network, QString::number(kGameSize));

    // The bucket it starts with, then nothing until the clock moves: it waits in line with data in its reply.
    QTRY_VERIFY_WITH_TIMEOUT(limit.isWaiting(&worker), 30000);
    QVERIFY2(fileSize(savePath()) <= allowance(), qPrintable(QString::number(fileSize(savePath()))));
    QVERIFY(fileSize(savePath()) > onDisk);

    const auto advance = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            now += DownloadRateLimit::kTickMs;
            limit.poll();
            QTRY_VERIFY_WITH_TIMEOUT(limit.isWaiting(&worker), 30000);
            const qint64 size = fileSize(savePath());
            QVERIFY2(size <= allowance(), qPrintable(QStringLiteral("%1 > %2").arg(size).arg(allowance())));
            // Not starved either: at most a bucket, a worthwhile read and the file's write buffer behind what the
            // clock allows.
            QVERIFY2(size >= allowance() - capacityAt(rate) - DownloadRateLimit::kMinGrantBytes - kFileBuffer,
                     qPrintable(QStringLiteral("%1 far below %2").arg(size).arg(allowance())));
        }
    };
    advance(25);
    if (QTest::currentTestFailed())
        return;

    // A lower rate: the file follows it from the change on.
    const qint64 before = allowance();
    rate = 32 * 1024;
    limit.setRate(rate);
    base = qMin(before, fileSize(savePath()) + capacityAt(rate));
    rateSince = now;
    advance(25);
    if (QTest::currentTestFailed())
        return;

    // Lifted: the rest comes at once.
    limit.setRate(0);
    QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
    QCOMPARE(ended, QStringLiteral("finish"));
    QCOMPARE(endSize, kGameSize);
    QCOMPARE(sha256(readFile(savePath())), sha256(m_game));

    // Every report counted bytes that were on disk, and they only grew.
    QVERIFY(!reported.isEmpty());
    qint64 last = onDisk;
    for (int i = 0; i < reported.size(); ++i) {
        QVERIFY(reported.at(i) >= last);
        QVERIFY2(onDiskAtReport.at(i) >= reported.at(i),
                 qPrintable(QStringLiteral("%1 < %2").arg(onDiskAtReport.at(i)).arg(reported.at(i))));
        last = reported.at(i);
    }
    const QJsonObject stats = m_server->stats().value(QStringLiteral("paths")).toObject().value(kFilePath).toObject();
    QCOMPARE(stats.value(QStringLiteral("requests")).toInt(), 1);
    if (onDisk > 0)
        QCOMPARE(stats.value(QStringLiteral("ranges")).toArray().first().toString(),
                 QStringLiteral("bytes=%1-%2").arg(onDisk).arg(kGameSize));
}

void TestRateLimit::pipelineFollowsTheSettings()
{
    // The task pipeline takes the limit from the settings when it starts and follows every saved change, as the
    // settings page makes them, while downloads run.
    TempAppDir appDir;
    appDir.writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"),
                     R"({"useSound":"1","showAfterCloseGame":"1","laucherAppAfter":"1","closeAction":"0",)"
                     R"("downloadLimit":"1","downloadLimitRate":"16"})");
    QApi::setApplicationDirOverride(appDir.path());
    QApi::resetInstance();
    TaskManager::resetInstance();
    const auto restore = qScopeGuard([] {
        TaskManager::resetInstance();
        QApi::setApplicationDirOverride(QString());
        QApi::resetInstance();
    });

    auto manager = std::make_unique<ManageThread>();
    QMap<QString, QList<int>> statuses;
    QMap<QString, QStringList> speeds;
    connect(manager.get(), &ManageThread::updateDownloadTaskStatus, this,
            [&](const QString&, const QString& productId, int status, const QString&, const QString&,
                const QString& runRate, bool, const QString&) {
                statuses[productId] << status;
                if (status == ManageThread::Downloading && !runRate.isEmpty())
                    speeds[productId] << runRate;
            });
    manager->start();
    const auto create = [&](const QString& productId) {
        manager->createTask(productId, QStringLiteral("Game ") + productId, m_server->url(kFilePath).toString(),
                            QString(), QString(), QString(), QStringLiteral("1"), QString(), QStringLiteral("1"),
                            QStringLiteral("1.0.0"));
    };
    const auto partialSize = [](const QString& productId) {
        const QFileInfoList files = QDir(ManageThread::gamesDirectory(productId)).entryInfoList(QDir::Files);
        return files.isEmpty() ? qint64(0) : files.first().size();
    };
    // At most what 16 KiB/s allow since `since` started, however slow this machine is. (Slower limits would keep
    // the loopback connection's window shut long enough for the storefront to give up on it.)
    const auto checkLimited = [&](const QString& productId, qint64 sizeAtStart, const QElapsedTimer& since) {
        const qint64 size = partialSize(productId);
        const qint64 allowed = sizeAtStart + capacityAt(16 * 1024) + 16 * 1024 * since.elapsed() / 1000;
        QVERIFY2(size <= allowed, qPrintable(QStringLiteral("%1 > %2").arg(size).arg(allowed)));
    };
    const auto downloadedIdentical = [&](const QString& productId) {
        QTRY_VERIFY_WITH_TIMEOUT(statuses[productId].contains(ManageThread::Downloaded) ||
                                     statuses[productId].contains(ManageThread::Failed),
                                 60000);
        QVERIFY(statuses[productId].contains(ManageThread::Downloaded));
        const TaskRecord record = TaskManager::instance()->getTask(productId);
        QCOMPARE(sha256(readFile(record.value(QStringLiteral("savePath")))), sha256(m_game));
        for (const QString& speed : speeds[productId])
            QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d\\d$")).match(speed).hasMatch(), qPrintable(speed));
    };
    const QString limited = QStringLiteral("download rate limit: 16.0 KiB/s");
    const QString lifted = QStringLiteral("download rate limit lifted");

    // Limited by the settings file from the start: progress comes, slowly.
    QElapsedTimer clock;
    clock.start();
    create(QStringLiteral("301"));
    QTRY_VERIFY_WITH_TIMEOUT(speeds[QStringLiteral("301")].size() >= 2 && partialSize(QStringLiteral("301")) > 0,
                             30000);
    checkLimited(QStringLiteral("301"), 0, clock);
    if (QTest::currentTestFailed())
        return;

    // Lifted as the page does it: the download completes.
    QVERIFY(QApi::instance()->setSystemConfFromPage(QStringLiteral("downloadLimit"), QStringLiteral("0")));
    downloadedIdentical(QStringLiteral("301"));
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(logCount(lifted), 1);

    // Limited again while a download runs (the storefront sends slowly, so that it is still running): from the
    // moment the pipeline took the change, its file grows by 16 KiB/s at most.
    QVERIFY(m_server->setFaults({{"throttle", 400 * 1024}}));
    create(QStringLiteral("302"));
    QTRY_VERIFY_WITH_TIMEOUT(partialSize(QStringLiteral("302")) > 64 * 1024, 30000);
    // Timed from the request, which comes before the switch; the size is read after it, and so is at least the
    // size at the switch.
    QElapsedTimer since;
    since.start();
    QVERIFY(QApi::instance()->setSystemConfFromPage(QStringLiteral("downloadLimit"), QStringLiteral("1")));
    QTRY_VERIFY_WITH_TIMEOUT(logCount(limited) == 2, 30000);
    const qint64 atLimit = partialSize(QStringLiteral("302"));
    QVERIFY(atLimit < kGameSize);
    const int speedsAtLimit = speeds[QStringLiteral("302")].size();
    QTRY_VERIFY_WITH_TIMEOUT(speeds[QStringLiteral("302")].size() >= speedsAtLimit + 2, 30000);
    checkLimited(QStringLiteral("302"), atLimit, since);
    if (QTest::currentTestFailed())
        return;

    // Lifted for good: that download completes too.
    QVERIFY(QApi::instance()->setSystemConfFromPage(QStringLiteral("downloadLimit"), QStringLiteral("0")));
    downloadedIdentical(QStringLiteral("302"));

    manager->wantManageThreadQuit();
    QTRY_VERIFY_WITH_TIMEOUT(manager->isFinished(), 30000);
}

QTEST_GUILESS_MAIN(TestRateLimit)
#include "tst_ratelimit.moc"
