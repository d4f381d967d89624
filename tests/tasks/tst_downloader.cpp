/*
 * Tests DownloadThread, the worker that fetches one game file over HTTP and resumes partial files,
 * against a real storefront process serving a generated random file and against CannedServer,
 * which replays hand-written answers. initTestCase writes the file and its catalogue entry and
 * starts the server once; init resets the server and gives each test a fresh output folder and
 * network manager. run drives one transfer through an event loop and gathers every signal into an
 * Outcome. The pure parts, request building, file naming and the progress slot with an injected
 * clock, are tested directly without a network.
 */
#include "StorefrontProcess.h"
#include "tasks/DownloadFileName.h"
#include "tasks/DownloadThread.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

using Events = QList<QPair<qint64, qint64>>; // (clock in ms, bytes received by this transfer)
// Registered so Events can be a QTest data column.
Q_DECLARE_METATYPE(Events)

namespace {

// 3,150,049 bytes; with drops every 300,000 bytes it takes 11 transfers to complete.
constexpr qint64 kGameSize = 3 * 1024 * 1024 + 4321;
const QString kProductId = QStringLiteral("101");
// The storefront's path for the package of product 101, as the catalogue entry names it.
const QString kFilePath = QStringLiteral("/files/101/game.bin");

QByteArray sha256(const QByteArray& data)
{
    // Hex digests keep a failing comparison readable instead of printing megabytes of bytes.
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing file reads as empty, so a comparison fails rather than the test stopping
    // elsewhere.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A failing check here returns only from this helper; the calling test goes on and fails at a
    // later comparison.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// One finished transfer as the task manager sees it.
struct Outcome
{
    // run sets "twice" when a second ending signal arrives, so a test expecting one ending fails.
    QString signal; // "finish", "abort", "error" or "timeout"
    QList<QVariant> arguments;
    QList<QList<QVariant>> progress;
    // Kept index for index with progress, so entry i is the file size when report i arrived.
    QList<qint64> sizeOnDiskAtProgress;
    QStringList fileErrors;
    QList<QList<QVariant>> remoteFile; // remoteFileKnown: total, validator, and the size on disk at that moment

    // The error message is the third argument of workRunErrored; other endings give an empty
    // string.
    QString message() const { return signal == QLatin1String("error") ? arguments.value(2).toString() : QString(); }
};

// Answers the first requests with the given bytes, one answer each, for answers the real storefront never gives.
// Requests beyond the answers get none.
class CannedServer : public QObject
{
public:
    explicit CannedServer(const QByteArray& answer)
        : CannedServer(QList<QByteArray>{answer})
    {}
    // Listens on any free loopback port; url() reports it.
    explicit CannedServer(const QList<QByteArray>& answers)
        : m_answers(answers)
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // One buffer per connection, shared with the lambda, so a request split over
                // several reads is joined.
                auto received = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                    *received += socket->readAll();
                    // Only the headers are awaited; request bodies are not read.
                    if (!received->contains("\r\n\r\n"))
                        return;
                    m_requests << *received;
                    received->clear();
                    // A request beyond the answers is still recorded, so requests() counts it, but
                    // it gets no reply and its connection stays open.
                    if (m_requests.size() > m_answers.size())
                        return;
                    // The nth request overall gets the nth answer, whichever connection it came
                    // on.
                    socket->write(m_answers.at(m_requests.size() - 1));
                    // Closing right after the answer is what ends a body that has no length.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // The server answers any path the same way; this URL only gives the worker a file name.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/game.bin").arg(m_server.serverPort()); }
    // The first request, or an empty array when none came.
    QByteArray request() const { return m_requests.value(0); }
    QList<QByteArray> requests() const { return m_requests; }

private:
    QTcpServer m_server;
    QList<QByteArray> m_answers;
    QList<QByteArray> m_requests;
};

} // namespace

class TestDownloader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rangeHeader_data();
    void rangeHeader();
    void commandLines_data();
    void commandLines();
    void progressAndSpeed_data();
    void progressAndSpeed();

    void freshDownload();
    void resumeFromPartialFile_data();
    void resumeFromPartialFile();
    void faults_data();
    void faults();
    void fileAlreadyComplete();
    void serverAnswers_data();
    void serverAnswers();
    void abortReportsCallbackType_data();
    void abortReportsCallbackType();
    void unwritableFileFails();

    void fileNameFromUrl_data();
    void fileNameFromUrl();
    void fileNameFromContentDisposition_data();
    void fileNameFromContentDisposition();
    void ifRangeHeader_data();
    void ifRangeHeader();
    void answerIsRecordedBeforeItsBytes_data();
    void answerIsRecordedBeforeItsBytes();
    void serverNamesTheFile_data();
    void serverNamesTheFile();
    void fileChangedOnTheServer_data();
    void fileChangedOnTheServer();
    void resumeAfterTheFileChanged_data();
    void resumeAfterTheFileChanged();
    void completeFileIsNotFetchedAgain_data();
    void completeFileIsNotFetchedAgain();
    void bodyWithoutLength_data();
    void bodyWithoutLength();

private:
    // A fixed file name in this test's own output folder, so tests can prepare and inspect the
    // file without a chooser.
    QString savePath() const { return m_output->filePath(QStringLiteral("20240101000000_game.bin")); }
    QString gameUrl() const { return m_server->url(kFilePath).toString(); }
    std::unique_ptr<DownloadThread> makeWorker(const QString& url, qint64 offset);
    // timeoutMs bounds the whole transfer; onFirstProgress runs once, inside the first progress
    // report; validator is handed to start along with the stored total.
    Outcome run(DownloadThread* worker, const QString& totalSize, int timeoutMs = 60000,
                const std::function<void(DownloadThread*)>& onFirstProgress = {}, const QString& validator = QString());
    QJsonObject pathStats(const QString& path) const;

    // Holds game.bin and game.json, the catalogue the storefront is started with.
    QTemporaryDir m_catalogue;
    QByteArray m_game;
    std::unique_ptr<StorefrontProcess> m_server;
    // Recreated for every test in init, so no file outlives its test.
    std::unique_ptr<QTemporaryDir> m_output;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

void TestDownloader::initTestCase()
{
    QVERIFY(m_catalogue.isValid());
    // A fixed seed gives the same bytes on every run, so failures reproduce.
    QRandomGenerator generator(20240611);
    m_game.resize(static_cast<int>(kGameSize));
    generator.fillRange(reinterpret_cast<quint32*>(m_game.data()), m_game.size() / 4);
    writeFile(m_catalogue.filePath(QStringLiteral("game.bin")), m_game);
    QFile entry(m_catalogue.filePath(QStringLiteral("game.json")));
    QVERIFY(entry.open(QIODevice::WriteOnly));
    // Names product 101 and its package, which the storefront then serves under kFilePath.
    entry.write(R"({"productId":"101","productName":"Test game","package":"game.bin"})");
    entry.close();

    // One server process for the whole test case; init resets it before each test.
    m_server = std::make_unique<StorefrontProcess>(m_catalogue.path());
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
}

void TestDownloader::init()
{
    // Clears faults, counters and recorded ranges from the test before, so pathStats sees only
    // this test's requests.
    QVERIFY(m_server->reset());
    m_output = std::make_unique<QTemporaryDir>();
    QVERIFY(m_output->isValid());
    m_network = std::make_unique<QNetworkAccessManager>();
}

void TestDownloader::cleanup()
{
    // The network manager goes first, before the output folder and its files are removed.
    m_network.reset();
    m_output.reset();
}

std::unique_ptr<DownloadThread> TestDownloader::makeWorker(const QString& url, qint64 offset)
{
    auto worker = std::make_unique<DownloadThread>();
    // Task id "7" and an empty install command, which the worker turns into its default installer
    // line, as freshDownload checks.
    worker->setTaskInfo(QStringLiteral("7"), kProductId, url, savePath(), QString(), QStringLiteral("APP_PATH/run"));
    // The offset is what the file on disk already holds; the worker resumes from it.
    worker->setStartOffset(offset);
    return worker;
}

Outcome TestDownloader::run(DownloadThread* worker, const QString& totalSize, int timeoutMs,
                            const std::function<void(DownloadThread*)>& onFirstProgress, const QString& validator)
{
    Outcome outcome;
    QEventLoop loop;
    // Every ending signal goes through here; the first records its name, a later one turns the
    // outcome into "twice".
    auto end = [&outcome, &loop](const char* signal, const QList<QVariant>& arguments) {
        if (!outcome.signal.isEmpty())
            outcome.signal = QStringLiteral("twice");
        else
            outcome.signal = QLatin1String(signal);
        outcome.arguments = arguments;
        loop.quit();
    };
    connect(worker, &DownloadThread::workFinish, &loop,
            [&](QString id, QString pid, qlonglong size, QString path, QString install, QString start) {
                end("finish", {id, pid, size, path, install, start});
            });
    connect(worker, &DownloadThread::workAbort, &loop, [&](QString id, QString pid, qlonglong size, int type) {
        end("abort", {id, pid, size, type});
    });
    connect(worker, &DownloadThread::workRunErrored, &loop, [&](QString id, QString pid, QString message) {
        end("error", {id, pid, message});
    });
    connect(worker, &DownloadThread::downLoadFileError, &loop,
            [&](QString, QString message) { outcome.fileErrors << message; });
    connect(worker, &DownloadThread::remoteFileKnown, &loop, [&](QString, QString, qlonglong total, QString validator) {
        // Records the file's size at the moment the remote size and validator became known, before
        // any byte of that answer is written.
        outcome.remoteFile << QList<QVariant>{total, validator, QFileInfo(worker->savePath()).size()};
    });
    connect(worker, &DownloadThread::notifyManageDownloadProgressSlot, &loop,
            [&](QString id, QString pid, qlonglong rec, qlonglong all, QString path, QString rate, bool writeDB) {
                outcome.progress << QList<QVariant>{id, pid, rec, all, path, rate, writeDB};
                // The file size is read at the report's own path, which is the chosen path when
                // the server names the file.
                outcome.sizeOnDiskAtProgress << QFileInfo(path).size();
                // Only the first report triggers the callback, so a test can act mid-transfer
                // exactly once.
                if (outcome.progress.size() == 1 && onFirstProgress)
                    onFirstProgress(worker);
            });

    worker->start(m_network.get(), totalSize, validator);
    // If no ending signal comes in time, the outcome becomes "timeout" and the loop stops.
    QTimer::singleShot(timeoutMs, &loop, [&] {
        outcome.signal = QStringLiteral("timeout");
        loop.quit();
    });
    loop.exec();
    // Anything reported after the end would reach the task manager too.
    QCoreApplication::processEvents();
    return outcome;
}

QJsonObject TestDownloader::pathStats(const QString& path) const
{
    // The server's statistics hold, per request path, lists such as ranges, statuses and ifRanges,
    // and counters such as requests and bytes.
    return m_server->stats().value(QStringLiteral("paths")).toObject().value(path).toObject();
}

void TestDownloader::rangeHeader_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("totalSize");
    QTest::addColumn<QByteArray>("range");

    QTest::newRow("fresh download") << qint64(0) << "5000" << QByteArray();
    // With a usable total the range is closed at the total: offset 1000 of 5000 asks
    // bytes=1000-5000.
    QTest::newRow("resume up to the total itself") << qint64(1000) << "5000" << QByteArray("bytes=1000-5000");
    // Without a usable total the rest is asked for open-ended; a whole file on disk is answered with 416 and its
    // size instead of being fetched again.
    QTest::newRow("total unknown") << qint64(1000) << "0" << QByteArray("bytes=1000-");
    QTest::newRow("total empty") << qint64(1000) << "" << QByteArray("bytes=1000-");
    QTest::newRow("total not a number") << qint64(1000) << "5k" << QByteArray("bytes=1000-");
    // Once the offset reaches or passes the total, the open form is used, the same as when the
    // total is unknown.
    QTest::newRow("nothing left") << qint64(5000) << "5000" << QByteArray("bytes=5000-");
    QTest::newRow("more on disk than the total") << qint64(6000) << "5000" << QByteArray("bytes=6000-");
    // Offsets and totals past 32 bits are written out in full.
    QTest::newRow("beyond 4 GiB") << qint64(4294967296LL) << "6442450944" << QByteArray("bytes=4294967296-6442450944");
}

void TestDownloader::rangeHeader()
{
    QFETCH(qint64, offset);
    QFETCH(QString, totalSize);
    QFETCH(QByteArray, range);

    // buildRequest is static, so the headers are checked without any network.
    const QNetworkRequest request = DownloadThread::buildRequest(QStringLiteral("http://h/f.zip"), offset, totalSize);
    QCOMPARE(request.rawHeader("Range"), range);
    QCOMPARE(request.hasRawHeader("Range"), !range.isEmpty());
    // Qt follows a redirect only when it does not lower the security of the scheme.
    QCOMPARE(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(),
             int(QNetworkRequest::NoLessSafeRedirectPolicy));
    // Identity encoding keeps byte counts and ranges about the file itself rather than a
    // compressed form.
    QCOMPARE(request.rawHeader("Accept-Encoding"), QByteArray("identity"));
}

void TestDownloader::commandLines_data()
{
    QTest::addColumn<QString>("installcmd");
    QTest::addColumn<QString>("startcmd");
    QTest::addColumn<QString>("expectedInstall");
    QTest::addColumn<QString>("expectedStart");

    // APP_PATH is replaced by the current working directory, as the expectations below show.
    const QString cwd = QDir::currentPath();
    // An empty install command gets the default line "start /wait SAVE /qn", with SAVE swapped for
    // the save path in the test; an empty start command stays empty.
    QTest::newRow("default installer") << ""
                                       << ""
                                       << "start /wait SAVE /qn"
                                       << "";
    QTest::newRow("APP_PATH everywhere") << "APP_PATH/setup --to APP_PATH"
                                         << "APP_PATH/run" << cwd + "/setup --to " + cwd << cwd + "/run";
    // Only the exact upper-case placeholder is replaced, and FILENAME is left as it is.
    QTest::newRow("placeholder is case-sensitive") << "app_path/setup"
                                                   << "App_Path/run FILENAME"
                                                   << "app_path/setup"
                                                   << "App_Path/run FILENAME";
}

void TestDownloader::commandLines()
{
    QFETCH(QString, installcmd);
    QFETCH(QString, startcmd);
    QFETCH(QString, expectedInstall);
    QFETCH(QString, expectedStart);

    DownloadThread worker;
    worker.setTaskInfo(QStringLiteral("1"), kProductId, QStringLiteral("http://h/g.bin"), savePath(), installcmd,
                       startcmd);
    expectedInstall.replace(QLatin1String("SAVE"), savePath());
    QCOMPARE(worker.installcmd(), expectedInstall);
    QCOMPARE(worker.startcmd(), expectedStart);
}

void TestDownloader::progressAndSpeed_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<Events>("events");
    QTest::addColumn<QStringList>("speeds");

    constexpr qint64 MiB = 1024 * 1024;
    QTest::newRow("first report has no speed") << qint64(0) << Events{{5000, 3 * MiB}} << QStringList{"0.00"};
    QTest::newRow("no whole second yet keeps 0.00")
        << qint64(0) << Events{{0, 0}, {999, 50 * MiB}} << QStringList{"0.00", "0.00"};
    // 4 MiB in 2,000 ms gives 2.00, so the speed is in MiB per second.
    QTest::newRow("two seconds") << qint64(0) << Events{{0, 0}, {2000, 4 * MiB}} << QStringList{"0.00", "2.00"};
    // From 100 ms to 3,099 ms is 2,999 ms, counted as 2 whole seconds: 3 MiB / 2 = 1.50.
    QTest::newRow("whole seconds only") << qint64(0) << Events{{100, 0}, {3099, 3 * MiB}}
                                        << QStringList{"0.00", "1.50"};
    // Each report divides all bytes so far by the whole seconds since the first report: 9 MiB at
    // 1,500 ms is 1 s, giving 9.00; 12 MiB at 4,000 ms is 4 s, giving 3.00.
    QTest::newRow("later reports keep dividing by the whole time")
        << qint64(0) << Events{{0, 0}, {1000, 1 * MiB}, {1500, 9 * MiB}, {4000, 12 * MiB}}
        << QStringList{"0.00", "1.00", "9.00", "3.00"};
    // Only the 3 MiB received count, not the 10 MiB already on disk: 3 / 2 = 1.50.
    QTest::newRow("resumed bytes on disk do not count")
        << qint64(10 * MiB) << Events{{0, 0}, {2000, 3 * MiB}} << QStringList{"0.00", "1.50"};
}

void TestDownloader::progressAndSpeed()
{
    QFETCH(qint64, offset);
    QFETCH(Events, events);
    QFETCH(QStringList, speeds);

    DownloadThread worker;
    worker.setTaskInfo(QStringLiteral("9"), kProductId, QStringLiteral("http://h/g.bin"), savePath(), {}, {});
    worker.setStartOffset(offset);
    qint64 now = 0;
    // An injected clock replaces real time, so each event sets now before its report and nothing
    // waits.
    worker.setClock([&now] { return now; });
    QSignalSpy spy(&worker, &DownloadThread::notifyManageDownloadProgressSlot);

    constexpr qint64 total = 64 * 1024 * 1024;
    for (const auto& event : events) {
        now = event.first;
        // The progress slot is called directly, with the bytes of this transfer and its total, as
        // the network reply would call it.
        worker.downloadProgressSlot(event.second, total);
    }
    QCOMPARE(spy.size(), events.size());
    for (int i = 0; i < spy.size(); ++i) {
        const QList<QVariant> report = spy.at(i);
        QCOMPARE(report.at(0).toString(), QStringLiteral("9"));
        QCOMPARE(report.at(1).toString(), kProductId);
        // The reports add the offset to both received and total, so they count the whole file.
        QCOMPARE(report.at(2).toLongLong(), events.at(i).second + offset);
        QCOMPARE(report.at(3).toLongLong(), total + offset);
        QCOMPARE(report.at(4).toString(), savePath());
        QCOMPARE(report.at(5).toString(), speeds.at(i));
        // The writeDB flag is set only on the very first report, and only when nothing was on
        // disk.
        QCOMPARE(report.at(6).toBool(), offset == 0 && i == 0);
    }
}

void TestDownloader::freshDownload()
{
    auto worker = makeWorker(gameUrl(), 0);
    // A total of "0" is unknown, so the request carries no Range header.
    const Outcome outcome = run(worker.get(), QStringLiteral("0"));

    QCOMPARE(outcome.signal, QStringLiteral("finish"));
    QCOMPARE(outcome.arguments.at(0).toString(), QStringLiteral("7"));
    QCOMPARE(outcome.arguments.at(1).toString(), kProductId);
    QCOMPARE(outcome.arguments.at(2).toLongLong(), kGameSize);
    QCOMPARE(outcome.arguments.at(3).toString(), savePath());
    // The default installer line for the save path, and the start command with APP_PATH replaced.
    QCOMPARE(outcome.arguments.at(4).toString(), QStringLiteral("start /wait ") + savePath() + QStringLiteral(" /qn"));
    QCOMPARE(outcome.arguments.at(5).toString(), QDir::currentPath() + QStringLiteral("/run"));
    QCOMPARE(sha256(readFile(savePath())), sha256(m_game));

    QVERIFY(!outcome.progress.isEmpty());
    int writes = 0;
    qint64 last = 0;
    for (const auto& report : outcome.progress) {
        writes += report.at(6).toBool() ? 1 : 0;
        QVERIFY(report.at(2).toLongLong() >= last);
        last = report.at(2).toLongLong();
        QCOMPARE(report.at(3).toLongLong(), kGameSize);
    }
    // Exactly one report sets writeDB, and the next check makes sure it is the first.
    QCOMPARE(writes, 1);
    QVERIFY(outcome.progress.first().at(6).toBool());
    // What a report counts is already in the file, should the client be killed right after it.
    for (int i = 0; i < outcome.progress.size(); ++i)
        QVERIFY(outcome.sizeOnDiskAtProgress.at(i) >= outcome.progress.at(i).at(2).toLongLong());
    QCOMPARE(outcome.progress.first().at(5).toString(), QStringLiteral("0.00"));
    QCOMPARE(last, kGameSize);

    const QJsonObject stats = pathStats(kFilePath);
    // One request without a Range header, recorded as an empty string.
    QCOMPARE(stats.value(QStringLiteral("ranges")).toArray(), QJsonArray{QString()});
    // The bytes served equal the file size, so nothing was fetched twice.
    QCOMPARE(stats.value(QStringLiteral("bytes")).toInt(), int(kGameSize));
}

void TestDownloader::resumeFromPartialFile_data()
{
    QTest::addColumn<qint64>("onDisk");

    QTest::newRow("1000 bytes") << qint64(1000);
    QTest::newRow("half") << kGameSize / 2;
    QTest::newRow("all but the last byte") << kGameSize - 1;
}

void TestDownloader::resumeFromPartialFile()
{
    QFETCH(qint64, onDisk);

    // The partial file is a true prefix of the game, so the finished file must hash the same.
    writeFile(savePath(), m_game.left(static_cast<int>(onDisk)));
    auto worker = makeWorker(gameUrl(), onDisk);
    const Outcome outcome = run(worker.get(), QString::number(kGameSize));

    QCOMPARE(outcome.signal, QStringLiteral("finish"));
    QCOMPARE(outcome.arguments.at(2).toLongLong(), kGameSize);
    QCOMPARE(sha256(readFile(savePath())), sha256(m_game));

    const QJsonObject stats = pathStats(kFilePath);
    QCOMPARE(stats.value(QStringLiteral("ranges")).toArray(),
             QJsonArray{QStringLiteral("bytes=%1-%2").arg(onDisk).arg(kGameSize)});
    QCOMPARE(stats.value(QStringLiteral("bytes")).toInt(), int(kGameSize - onDisk));

    QVERIFY(!outcome.progress.isEmpty());
    for (int i = 0; i < outcome.progress.size(); ++i) {
        const QList<QVariant>& report = outcome.progress.at(i);
        QVERIFY(report.at(2).toLongLong() >= onDisk);
        QCOMPARE(report.at(3).toLongLong(), kGameSize);
        // A resumed transfer never sets writeDB.
        QCOMPARE(report.at(6).toBool(), false);
        QVERIFY(outcome.sizeOnDiskAtProgress.at(i) >= report.at(2).toLongLong());
    }
}

void TestDownloader::faults_data()
{
    QTest::addColumn<QVariantMap>("faults");
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<int>("stallTimeoutMs"); // 0: the worker's default
    QTest::addColumn<int>("attempts");       // transfers started, each continuing the file, until one finishes
    QTest::addColumn<bool>("completes");
    QTest::addColumn<QString>("servedPath");

    // With "redirect" the storefront sends the client to this path, and its statistics are kept
    // under it.
    const QString cdn = QStringLiteral("/cdn") + kFilePath;
    // Drops every 300,000 bytes need 11 transfers for 3,150,049 bytes; 30 is only an upper bound.
    QTest::newRow("drop after 300000 bytes, resumed until done")
        << QVariantMap{{"drop-after", 300000}} << qint64(0) << 0 << 30 << true << kFilePath;
    // Starting at 123,457 with drops every 1,000,000 bytes, transfers start at 123,457, 1,123,457,
    // 2,123,457 and 3,123,457.
    QTest::newRow("drop during a resume")
        << QVariantMap{{"drop-after", 1000000}} << qint64(123457) << 0 << 30 << true << kFilePath;
    QTest::newRow("drop, one attempt only")
        << QVariantMap{{"drop-after", 300000}} << qint64(0) << 0 << 1 << false << kFilePath;
    // The server answers the resume with the whole file, which replaces the partial one in a
    // single transfer.
    QTest::newRow("range ignored: starts again from 0")
        << QVariantMap{{"ignore-range", true}} << qint64(500000) << 0 << 1 << true << kFilePath;
    QTest::newRow("server error, fresh") << QVariantMap{{"fail-500", true}} << qint64(0) << 0 << 1 << false
                                         << kFilePath;
    QTest::newRow("server error, resume")
        << QVariantMap{{"fail-500", true}} << qint64(500000) << 0 << 1 << false << kFilePath;
    // Two requests per attempt on a loaded machine: a connection lost between them is the network's doing, and
    // the next attempt continues the file, still through the redirect.
    QTest::newRow("redirect, fresh") << QVariantMap{{"redirect", true}} << qint64(0) << 0 << 3 << true << cdn;
    QTest::newRow("redirect, resume keeps the range")
        << QVariantMap{{"redirect", true}} << qint64(777777) << 0 << 3 << true << cdn;
    QTest::newRow("short stall is waited out")
        << QVariantMap{{"stall-ms", 1500}} << qint64(0) << 0 << 1 << true << kFilePath;
    // An 8,000 ms stall against a 1,000 ms stall limit fails; the 1,500 ms stall of the row above
    // is waited out under the worker's default limit.
    QTest::newRow("long stall fails") << QVariantMap{{"stall-ms", 8000}} << qint64(1000) << 1000 << 1 << false
                                      << kFilePath;
}

void TestDownloader::faults()
{
    QFETCH(QVariantMap, faults);
    QFETCH(qint64, onDisk);
    QFETCH(int, stallTimeoutMs);
    QFETCH(int, attempts);
    QFETCH(bool, completes);
    QFETCH(QString, servedPath);

    QVERIFY(m_server->setFaults(faults));
    if (onDisk > 0)
        writeFile(savePath(), m_game.left(static_cast<int>(onDisk)));

    Outcome outcome;
    QStringList ranges;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // Each attempt resumes from whatever the previous one left on disk.
        const qint64 offset = QFileInfo(savePath()).size();
        auto worker = makeWorker(gameUrl(), offset);
        if (stallTimeoutMs > 0)
            worker->setStallTimeout(stallTimeoutMs);
        outcome = run(worker.get(), QString::number(kGameSize));
        // Every attempt must end with finish or error; an abort, a time-out or two endings fail
        // the test here.
        QVERIFY2(outcome.signal == QLatin1String("finish") || outcome.signal == QLatin1String("error"),
                 qPrintable(outcome.signal));
        if (outcome.signal == QLatin1String("finish"))
            break;
        QVERIFY(!outcome.message().isEmpty());
        // Never corrupted: what a failed transfer leaves is the start of the file, and nothing of it is lost.
        const QByteArray partial = readFile(savePath());
        // A failed transfer never shrinks the file below where it started.
        QVERIFY(partial.size() >= offset);
        QVERIFY2(m_game.startsWith(partial), "the partial file is not a prefix of the game");
    }

    if (completes) {
        QVERIFY2(outcome.signal == QLatin1String("finish"), qPrintable(outcome.signal + ": " + outcome.message()));
        QCOMPARE(sha256(readFile(savePath())), sha256(m_game));
        QCOMPARE(outcome.arguments.at(2).toLongLong(), kGameSize);
    } else {
        QCOMPARE(outcome.signal, QStringLiteral("error"));
        QVERIFY(readFile(savePath()).size() >= onDisk);
    }

    const QJsonObject stats = pathStats(servedPath);
    QVERIFY2(!stats.isEmpty(), qPrintable(servedPath));
    // The first request of a resume asks from the bytes on disk to the total; the ignore-range row
    // is left out.
    if (onDisk > 0 && !faults.contains("ignore-range"))
        QCOMPARE(stats.value(QStringLiteral("ranges")).toArray().first().toString(),
                 QStringLiteral("bytes=%1-%2").arg(onDisk).arg(kGameSize));
    // Each resume after a drop asks for exactly what is missing, so no byte is fetched twice. (Qt itself
    // repeats a request whose connection died before it delivered anything; that repeat has the same range.)
    if (completes && faults.contains("drop-after")) {
        qint64 expectedStart = onDisk;
        QString previous = QStringLiteral("none");
        for (const QJsonValue& value : stats.value(QStringLiteral("ranges")).toArray()) {
            const QString range = value.toString();
            // A repeat of the same range is Qt retrying the request, not a new resume.
            if (range == previous)
                continue;
            previous = range;
            // "bytes=300000-3150049" gives mid(6, 12 - 6) = "300000"; an empty range, a request
            // from the start, gives 0.
            const qint64 start = range.isEmpty() ? 0 : range.mid(6, range.indexOf('-') - 6).toLongLong();
            QCOMPARE(start, expectedStart);
            // Each drop delivers exactly drop-after bytes, so the next resume starts that much
            // later.
            expectedStart += faults.value("drop-after").toLongLong();
        }
        // The resumes together reach the end of the file.
        QVERIFY(expectedStart >= kGameSize);
    }
}

void TestDownloader::fileAlreadyComplete()
{
    // The stored total is larger than what the server has, so the whole file on disk is answered with 416.
    writeFile(savePath(), m_game);
    auto worker = makeWorker(gameUrl(), kGameSize);
    // The total is 100 bytes more than the file, so the closed range bytes=3150049-3150149 cannot
    // be met and the server answers 416.
    const Outcome outcome = run(worker.get(), QString::number(kGameSize + 100));

    QCOMPARE(outcome.signal, QStringLiteral("finish"));
    QCOMPARE(outcome.arguments.at(2).toLongLong(), kGameSize);
    QCOMPARE(sha256(readFile(savePath())), sha256(m_game));
    // One request only, answered with 416 and no body.
    QCOMPARE(pathStats(kFilePath).value(QStringLiteral("statuses")).toArray(), QJsonArray{416});
}

void TestDownloader::serverAnswers_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("onDisk");
    QTest::addColumn<QString>("totalSize");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QByteArray>("fileAfter"); // "KEEP": the partial file unchanged

    const QByteArray body(100, 'b');
    // A 206 from offset 0 when 1000 was asked is refused, and the partial file is left untouched.
    QTest::newRow("206 from another offset")
        << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/5000\r\nContent-Length: 100\r\n\r\n") +
               body
        << 1000 << "5000"
        << "error" << QByteArray("KEEP");
    // The 100 bytes of 1000-1099 are appended, making a 1,100-byte file, but the transfer still
    // fails because the total is 5000.
    QTest::newRow("206 that stops before the end of the file")
        << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1099/5000\r\n"
                      "Content-Length: 100\r\n\r\n") +
               body
        << 1000 << "5000"
        << "error" << QByteArray(1000, 'p') + body;
    QTest::newRow("206 without Content-Range")
        << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Length: 100\r\n\r\n") + body << 1000 << "5000"
        << "error" << QByteArray("KEEP");
    QTest::newRow("error page") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: text/html\r\n"
                                              "Content-Length: 100\r\n\r\n") +
                                       body
                                << 1000 << "5000"
                                << "error" << QByteArray("KEEP");
    // A 416 saying the file is 5000 bytes while only 1000 are on disk is an error, not completion.
    QTest::newRow("416 while the file is incomplete")
        << QByteArray("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */5000\r\nContent-Length: 0\r\n\r\n")
        << 1000 << "5000"
        << "error" << QByteArray("KEEP");
    QTest::newRow("no content") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 1000 << "5000"
                                << "error" << QByteArray("KEEP");
    // 1000 bytes announced and 100 received is an error, and the 100 bytes stay in the file.
    QTest::newRow("body shorter than announced")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n") + body << 0 << "0"
        << "error" << body;
    // A 206 covering the whole file, 0-99 of 100, is accepted as an answer to a plain request.
    QTest::newRow("206 answering a plain request from 0")
        << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-99/100\r\nContent-Length: 100\r\n\r\n") +
               body
        << 0 << "0"
        << "finish" << body;
    QTest::newRow("body ended by closing")
        << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n") + body << 0 << "0"
        << "finish" << body;
    // A 200 to a ranged request carries the whole file, which replaces the 1000 bytes of 'p'.
    QTest::newRow("200 to a resume replaces the partial file")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") + body << 1000 << "5000"
        << "finish" << body;
}

void TestDownloader::serverAnswers()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, onDisk);
    QFETCH(QString, totalSize);
    QFETCH(QString, signal);
    QFETCH(QByteArray, fileAfter);

    // Filled with 'p' so any byte of the answer, 'b', is told apart from what was on disk.
    const QByteArray partial(onDisk, 'p');
    writeFile(savePath(), partial);
    CannedServer server(answer);
    auto worker = makeWorker(server.url(), onDisk);
    // A shorter limit, since the canned server answers no request beyond its one answer.
    const Outcome outcome = run(worker.get(), totalSize, 20000);

    QCOMPARE(outcome.signal, signal);
    if (signal == QLatin1String("error"))
        QVERIFY(!outcome.message().isEmpty());
    QCOMPARE(readFile(savePath()), fileAfter == "KEEP" ? partial : fileAfter);
    // A Range header is sent only when something is on disk.
    QCOMPARE(server.request().contains("Range: bytes="), onDisk > 0);
}

void TestDownloader::abortReportsCallbackType_data()
{
    QTest::addColumn<int>("callbackType");

    QTest::newRow("pause") << 0;
    QTest::newRow("clearing the game") << 1;
}

void TestDownloader::abortReportsCallbackType()
{
    QFETCH(int, callbackType);

    // Throttling keeps the transfer going long enough for the abort to land before the end.
    QVERIFY(m_server->setFaults({{"throttle", 400000}}));
    auto worker = makeWorker(gameUrl(), 0);
    const Outcome outcome = run(worker.get(), QStringLiteral("0"), 60000, [callbackType](DownloadThread* w) {
        // The callback type is set before the abort and comes back as the fourth argument of
        // workAbort.
        w->setCallbackType(callbackType);
        w->abortTransfer();
    });

    QCOMPARE(outcome.signal, QStringLiteral("abort"));
    QCOMPARE(outcome.arguments.at(3).toInt(), callbackType);
    const QByteArray partial = readFile(savePath());
    // The size the abort reports is the size of the file it left.
    QCOMPARE(outcome.arguments.at(2).toLongLong(), qint64(partial.size()));
    QVERIFY(partial.size() < kGameSize);
    QVERIFY(m_game.startsWith(partial));
    // The file holds at least what the first report counted.
    QVERIFY(partial.size() >= outcome.progress.first().at(2).toLongLong());
}

void TestDownloader::unwritableFileFails()
{
    auto worker = std::make_unique<DownloadThread>();
    // The spy is in place before setTaskInfo, because the failure to open the file is reported by
    // setTaskInfo itself.
    QSignalSpy fileErrors(worker.get(), &DownloadThread::downLoadFileError);
    const QString path = m_output->filePath(QStringLiteral("missing/folder/game.bin"));
    worker->setTaskInfo(QStringLiteral("7"), kProductId, gameUrl(), path, {}, {});
    QCOMPARE(fileErrors.size(), 1);
    // The message text is compared exactly.
    QCOMPARE(fileErrors.first().at(1).toString(), QStringLiteral("无法打开文件"));

    const Outcome outcome = run(worker.get(), QStringLiteral("0"), 20000);
    QCOMPARE(outcome.signal, QStringLiteral("error"));
    QCOMPARE(outcome.message(), QStringLiteral("无法打开文件"));
    QVERIFY(outcome.progress.isEmpty());
    // A failed open leaves no file behind.
    QVERIFY(!QFile::exists(path));
}

void TestDownloader::fileNameFromUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("name");

    const QString a300(300, QLatin1Char('a'));
    QString star100;
    // One encoded character is three UTF-8 bytes, so 100 of them make a 300-byte name.
    for (int i = 0; i < 100; ++i)
        star100 += QStringLiteral("%E6%98%9F");
    QTest::newRow("plain") << "http://h/files/1001/star-miner-1.0.0.zip"
                           << "star-miner-1.0.0.zip";
    QTest::newRow("signed link") << "https://cdn.h/g/game.zip?Expires=1700000000&Signature=ab%2Fc&Key-Pair-Id=K"
                                 << "game.zip";
    QTest::newRow("fragment") << "http://h/g/game.zip#part"
                              << "game.zip";
    QTest::newRow("percent-encoded") << "http://h/g/%E6%98%9F%E9%99%85%20%E7%9F%BF%E5%B7%A5.zip"
                                     << QString::fromUtf8("星际 矿工.zip");
    // The decoded '/' becomes '_', so the name cannot reach another folder.
    QTest::newRow("encoded slash stays in the name") << "http://h/g/a%2Fb.zip"
                                                     << "a_b.zip";
    QTest::newRow("encoded climb out") << "http://h/g/..%2F..%2Fetc%2Fpasswd"
                                       << ".._.._etc_passwd";
    QTest::newRow("reserved characters") << "http://h/g/a%3Ab%2Ac%3Fd%22e%3Cf%3Eg%7Ch%5Ci.zip"
                                         << "a_b_c_d_e_f_g_h_i.zip";
    // Each of %00, %0A and %7F becomes '_', giving a_b__.zip.
    QTest::newRow("control characters") << "http://h/g/a%00b%0A%7F.zip"
                                        << "a_b__.zip";
    QTest::newRow("no file name") << "http://h/files/"
                                  << "download";
    QTest::newRow("only a query") << "http://h/?file=game.zip"
                                  << "download";
    // A name of dots only falls back to "download".
    QTest::newRow("dots only") << "http://h/g/%2E%2E"
                               << "download";
    // The rows expect at most 200 UTF-8 bytes: 196 'a' plus ".zip" is 200.
    QTest::newRow("long name keeps its suffix") << "http://h/g/" + a300 + ".zip" << QString(196, 'a') + ".zip";
    // 65 three-byte characters plus ".zip" are 199 bytes; a 66th would make 202, and no character
    // is split.
    QTest::newRow("long name cut between characters")
        << "http://h/g/" + star100 + ".zip" << QString::fromUtf8("星").repeated(65) + ".zip";
    QTest::newRow("long name without a suffix") << "http://h/g/" + a300 << QString(200, 'a');
    // A 40-character suffix is not kept as one; the name is cut at 200 bytes: 190 'c', '.', and 9
    // 'd'.
    QTest::newRow("suffix too long to be one")
        << "http://h/g/" + QString(190, 'c') + "." + QString(40, 'd') << QString(190, 'c') + "." + QString(9, 'd');
    QTest::newRow("not a URL") << "game.zip"
                               << "game.zip";
}

void TestDownloader::fileNameFromUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, name);

    const QString result = DownloadFileName::fromUrl(url);
    QCOMPARE(result, name);
    // Checked against the constant as well as the expected name.
    QVERIFY(result.toUtf8().size() <= DownloadFileName::kMaxBytes);
    // What comes out is a name, and stays one.
    QCOMPARE(DownloadFileName::sanitize(result), result);
}

void TestDownloader::fileNameFromContentDisposition_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QString>("name"); // "": the header names no usable file

    QTest::newRow("quoted") << QByteArray("attachment; filename=\"game v2.zip\"") << "game v2.zip";
    QTest::newRow("token") << QByteArray("attachment; filename=game.zip") << "game.zip";
    // The extended filename* form wins over filename, whichever comes first.
    QTest::newRow("extended wins") << QByteArray("attachment; filename=\"fallback.zip\"; "
                                                 "filename*=UTF-8''%E6%98%9F%E9%99%85.zip")
                                   << QString::fromUtf8("星际.zip");
    QTest::newRow("extended first") << QByteArray("attachment; filename*=utf-8''new%20one.zip; filename=old.zip")
                                    << "new one.zip";
    // Charset ISO-8859-1 with language "fr": %E9 decodes to é.
    QTest::newRow("Latin-1 extended") << QByteArray("attachment; filename*=ISO-8859-1'fr'caf%E9.zip")
                                      << QString::fromUtf8("café.zip");
    // An extended name in an unknown charset is ignored and the plain filename is used.
    QTest::newRow("unknown charset") << QByteArray("attachment; filename*=KOI8-R''x.zip; filename=y.zip") << "y.zip";
    QTest::newRow("escaped quotes") << QByteArray("attachment; filename=\"say \\\"hi\\\".zip\"") << "say _hi_.zip";
    QTest::newRow("semicolon inside quotes") << QByteArray("attachment; filename=\"a;b.zip\"") << "a;b.zip";
    // Only the last component is kept, whether the separators are backslashes or slashes.
    QTest::newRow("windows path") << QByteArray("attachment; filename=\"..\\\\..\\\\windows\\\\evil.exe\"")
                                  << "evil.exe";
    QTest::newRow("unix path") << QByteArray("attachment; filename=\"/etc/passwd\"") << "passwd";
    // Raw bytes that are valid UTF-8 are read as UTF-8; the next row shows other bytes read as
    // Latin-1.
    QTest::newRow("raw UTF-8") << QByteArray("attachment; filename=\"\xe6\x98\x9f.zip\"")
                               << QString::fromUtf8("星.zip");
    QTest::newRow("raw Latin-1") << QByteArray("attachment; filename=\"caf\xe9.zip\"") << QString::fromUtf8("café.zip");
    QTest::newRow("names in any case") << QByteArray("Attachment; FILENAME=\"a.zip\"") << "a.zip";
    QTest::newRow("reserved characters") << QByteArray("attachment; filename=\"a:b*c?.zip\"") << "a_b_c_.zip";
    // 250 'n' plus ".exe" is cut to 196 'n' plus ".exe", 200 bytes.
    QTest::newRow("long name keeps its suffix")
        << "attachment; filename=\"" + QByteArray(250, 'n') + ".exe\"" << QString(196, 'n') + ".exe";
    // An empty result means the header names no usable file.
    QTest::newRow("no file name") << QByteArray("inline") << "";
    QTest::newRow("empty file name") << QByteArray("attachment; filename=\"\"") << "";
    QTest::newRow("only dots") << QByteArray("attachment; filename=\"..\"") << "";
    QTest::newRow("no header") << QByteArray() << "";
}

void TestDownloader::fileNameFromContentDisposition()
{
    QFETCH(QByteArray, header);
    QFETCH(QString, name);

    QCOMPARE(DownloadFileName::fromContentDisposition(header), name);
}

void TestDownloader::ifRangeHeader_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QString>("validator");
    QTest::addColumn<QByteArray>("ifRange");

    QTest::newRow("resume with an ETag") << qint64(1000) << "\"5f-3a\"" << QByteArray("\"5f-3a\"");
    QTest::newRow("resume with a date") << qint64(1000) << "Wed, 01 May 2024 12:00:00 GMT"
                                        << QByteArray("Wed, 01 May 2024 12:00:00 GMT");
    // No validator means no If-Range header.
    QTest::newRow("resume without a validator") << qint64(1000) << "" << QByteArray();
    // A fresh download never sends If-Range, even with a validator at hand.
    QTest::newRow("fresh download") << qint64(0) << "\"5f-3a\"" << QByteArray();
}

void TestDownloader::ifRangeHeader()
{
    QFETCH(qint64, offset);
    QFETCH(QString, validator);
    QFETCH(QByteArray, ifRange);

    const QNetworkRequest request =
        DownloadThread::buildRequest(QStringLiteral("http://h/f.zip"), offset, QStringLiteral("5000"), validator);
    QCOMPARE(request.rawHeader("If-Range"), ifRange);
    QCOMPARE(request.hasRawHeader("If-Range"), !ifRange.isEmpty());
}

void TestDownloader::answerIsRecordedBeforeItsBytes_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("onDisk");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("validator");

    const QByteArray body(100, 'b');
    const QByteArray date("Wed, 01 May 2024 12:00:00 GMT");
    QTest::newRow("strong ETag") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\nETag: \"abc\"\r\n"
                                               "Last-Modified: ") +
                                        date + "\r\n\r\n" + body
                                 << 0 << qint64(100) << "\"abc\"";
    // A weak ETag cannot be used in If-Range, so the Last-Modified date is recorded instead.
    QTest::newRow("weak ETag: the date instead") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n"
                                                               "ETag: W/\"abc\"\r\nLast-Modified: ") +
                                                        date + "\r\n\r\n" + body
                                                 << 0 << qint64(100) << QString::fromLatin1(date);
    QTest::newRow("no validator") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n") + body << 0
                                  << qint64(100) << "";
    // A chunked answer has no size, recorded as -1; the chunk "64" is hex for the 100-byte body.
    QTest::newRow("chunked: size unknown") << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n"
                                                         "ETag: \"c\"\r\n\r\n64\r\n") +
                                                  body + "\r\n0\r\n\r\n"
                                           << 0 << qint64(-1) << "\"c\"";
    // The total is taken from Content-Range after the slash, 1100, not from Content-Length.
    QTest::newRow("range: the whole size") << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Length: 100\r\n"
                                                         "Content-Range: bytes 1000-1099/1100\r\nETag: \"r\"\r\n\r\n") +
                                                  body
                                           << 1000 << qint64(1100) << "\"r\"";
}

void TestDownloader::answerIsRecordedBeforeItsBytes()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, onDisk);
    QFETCH(qint64, total);
    QFETCH(QString, validator);

    const QByteArray partial(onDisk, 'p');
    if (onDisk > 0)
        writeFile(savePath(), partial);
    CannedServer server(answer);
    auto worker = makeWorker(server.url(), onDisk);
    // A total of "1100" matches the range row; the other rows start from nothing.
    const Outcome outcome = run(worker.get(), QStringLiteral("1100"), 20000);

    QCOMPARE(outcome.signal, QStringLiteral("finish"));
    // remoteFileKnown fires exactly once per transfer here.
    QCOMPARE(outcome.remoteFile.size(), 1);
    QCOMPARE(outcome.remoteFile.first().at(0).toLongLong(), total);
    QCOMPARE(outcome.remoteFile.first().at(1).toString(), validator);
    // Nothing of the answer was in the file yet.
    QCOMPARE(outcome.remoteFile.first().at(2).toLongLong(), qint64(onDisk));
    // The answer's bytes follow whatever was on disk.
    QCOMPARE(readFile(savePath()), partial + QByteArray(100, 'b'));
    // The progress a chunked answer reports has no total either, until the last report counts what came.
    for (int i = 0; i + 1 < outcome.progress.size(); ++i)
        QCOMPARE(outcome.progress.at(i).at(3).toLongLong(), total);
}

void TestDownloader::serverNamesTheFile_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("onDisk");
    QTest::addColumn<QString>("asked"); // the name handed to the path chooser; "" when it is not asked

    const QByteArray body(100, 'b');
    // The Content-Disposition name goes to the path chooser, and the path it returns is used.
    QTest::newRow("the server's name wins") << "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n"
                                               "Content-Disposition: attachment; filename=\"Star Miner.zip\"\r\n\r\n" +
                                                   body
                                            << 0 << "Star Miner.zip";
    // Folders and reserved characters are removed before the chooser sees the name: "../../x?.zip"
    // becomes "x_.zip".
    QTest::newRow("made safe first") << "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n"
                                        "Content-Disposition: attachment; filename=\"../../x?.zip\"\r\n\r\n" +
                                            body
                                     << 0 << "x_.zip";
    QTest::newRow("no header: the link's name") << "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + body << 0 << "";
    // A resumed transfer never asks for a name and keeps its save path.
    QTest::newRow("a resumed file keeps its name")
        << "HTTP/1.1 206 Partial Content\r\nContent-Length: 100\r\nContent-Range: bytes 1000-1099/1100\r\n"
           "Content-Disposition: attachment; filename=\"other.zip\"\r\n\r\n" +
               body
        << 1000 << "";
}

void TestDownloader::serverNamesTheFile()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, onDisk);
    QFETCH(QString, asked);

    const QByteArray partial(onDisk, 'p');
    if (onDisk > 0)
        writeFile(savePath(), partial);
    CannedServer server(answer);
    auto worker = makeWorker(server.url(), onDisk);
    QStringList names;
    // Records each name asked for and returns a path in the output folder with the same prefix as
    // savePath.
    worker->setPathChooser([&](const QString& name) {
        names << name;
        return m_output->filePath(QStringLiteral("20240101000000_") + name);
    });
    const Outcome outcome = run(worker.get(), QStringLiteral("1100"), 20000);

    QCOMPARE(outcome.signal, QStringLiteral("finish"));
    QCOMPARE(names, asked.isEmpty() ? QStringList() : QStringList{asked});
    const QString path = asked.isEmpty() ? savePath() : m_output->filePath(QStringLiteral("20240101000000_") + asked);
    QCOMPARE(outcome.arguments.at(3).toString(), path);
    QCOMPARE(outcome.arguments.at(4).toString(), QStringLiteral("start /wait ") + path + QStringLiteral(" /qn"));
    QCOMPARE(readFile(path), partial + QByteArray(100, 'b'));
    // Exactly one file: none was made under the name the transfer started with.
    QCOMPARE(QDir(m_output->path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
}

void TestDownloader::fileChangedOnTheServer_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("totalSize");
    QTest::addColumn<QString>("validator");

    const QByteArray body(100, 'b');
    // Content-Range says 6000 while 5000 was stored, so the file changed size.
    QTest::newRow("206 of a file that changed size")
        << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1099/6000\r\n"
                      "Content-Length: 100\r\n\r\n") +
               body
        << "5000"
        << "";
    // The stored total of 1000 equals the bytes on disk, so the resume is open-ended; the reply
    // says 1100, which differs from it.
    QTest::newRow("206 with the size on disk, of a file that changed size")
        << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1099/1100\r\n"
                      "Content-Length: 100\r\n\r\n") +
               body
        << "1000"
        << "";
    // The ETag "new" does not match the stored "old".
    QTest::newRow("206 of another version")
        << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-1099/5000\r\nETag: \"new\"\r\n"
                      "Content-Length: 100\r\n\r\n") +
               body
        << "5000"
        << "\"old\"";
    // The server's file, 900 bytes, is shorter than the 1000 on disk.
    QTest::newRow("416: the server's file is shorter than the partial one")
        << QByteArray("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */900\r\nContent-Length: 0\r\n\r\n")
        << "5000"
        << "";
}

void TestDownloader::fileChangedOnTheServer()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, totalSize);
    QFETCH(QString, validator);

    const QByteArray body(2000, 'n');
    writeFile(savePath(), QByteArray(1000, 'p'));
    // The second answer carries the whole new file, for the plain request that follows a detected
    // change.
    CannedServer server(
        QList<QByteArray>{answer, "HTTP/1.1 200 OK\r\nContent-Length: 2000\r\nETag: \"newest\"\r\n\r\n" + body});
    auto worker = makeWorker(server.url(), 1000);
    const Outcome outcome = run(worker.get(), totalSize, 20000, {}, validator);

    // The partial file was of another version: the file is fetched again, whole, with a plain request.
    QCOMPARE(outcome.signal, QStringLiteral("finish"));
    QCOMPARE(readFile(savePath()), body);
    const QList<QByteArray> requests = server.requests();
    QCOMPARE(requests.size(), 2);
    // "bytes=1000-" matches both the closed and the open form of the first range.
    QVERIFY(requests.first().contains("Range: bytes=1000-"));
    QVERIFY(!requests.last().contains("Range:"));
    QVERIFY(!requests.last().contains("If-Range:"));
    // The new size and validator are what a later resume goes by, and the first report stores them.
    QCOMPARE(outcome.remoteFile.last().at(0).toLongLong(), qint64(body.size()));
    QCOMPARE(outcome.remoteFile.last().at(1).toString(), QStringLiteral("\"newest\""));
    QVERIFY(!outcome.progress.isEmpty());
    // The fresh fetch sets writeDB on its first report, as a new download does.
    QCOMPARE(outcome.progress.first().at(6).toBool(), true);
    QCOMPARE(outcome.progress.last().at(3).toLongLong(), qint64(body.size()));
}

void TestDownloader::resumeAfterTheFileChanged_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("withValidator");
    QTest::addColumn<int>("requests");

    // With the old validator in If-Range, the server answers with the whole new file in one
    // request.
    QTest::newRow("another size, validator sent") << "size" << true << 1;
    QTest::newRow("same size, validator sent") << "same-size" << true << 1;
    // Without a validator the worker first receives a 206 of the new size, spots the change, and
    // asks again without a range: two requests.
    QTest::newRow("another size, no validator") << "size" << false << 2;
}

void TestDownloader::resumeAfterTheFileChanged()
{
    QFETCH(QString, mode);
    QFETCH(bool, withValidator);
    QFETCH(int, requests);

    // A full GET learns the current ETag; reset then clears the statistics that GET added.
    const StorefrontProcess::Reply before = m_server->request("GET", kFilePath);
    const QString oldValidator = QString::fromLatin1(before.headers.value("etag"));
    QVERIFY(!oldValidator.isEmpty());
    QVERIFY(m_server->reset());
    // In this mode the server sends replacedFile's bytes under a new validator, as the checks
    // below expect.
    QVERIFY(m_server->setFaults({{"replace-file", mode}}));

    constexpr qint64 onDisk = 500000;
    writeFile(savePath(), m_game.left(static_cast<int>(onDisk)));
    auto worker = makeWorker(gameUrl(), onDisk);
    const Outcome outcome =
        run(worker.get(), QString::number(kGameSize), 60000, {}, withValidator ? oldValidator : QString());

    const QByteArray served = StorefrontProcess::replacedFile(m_game, mode);
    QCOMPARE(outcome.signal, QStringLiteral("finish"));
    QCOMPARE(sha256(readFile(savePath())), sha256(served));
    QCOMPARE(outcome.arguments.at(2).toLongLong(), qint64(served.size()));
    QCOMPARE(outcome.remoteFile.last().at(0).toLongLong(), qint64(served.size()));
    const QString newValidator = outcome.remoteFile.last().at(1).toString();
    QVERIFY(!newValidator.isEmpty() && newValidator != oldValidator);

    const QJsonObject stats = pathStats(kFilePath);
    // One or two requests, as the data row says.
    QCOMPARE(stats.value(QStringLiteral("requests")).toInt(), requests);
    const QJsonArray ranges = stats.value(QStringLiteral("ranges")).toArray();
    QCOMPARE(ranges.first().toString(), QStringLiteral("bytes=%1-%2").arg(onDisk).arg(kGameSize));
    QCOMPARE(stats.value(QStringLiteral("ifRanges")).toArray().first().toString(),
             withValidator ? oldValidator : QString());
    if (requests == 2)
        QCOMPARE(ranges.last().toString(), QString());
}

void TestDownloader::completeFileIsNotFetchedAgain_data()
{
    QTest::addColumn<QString>("totalSize");
    QTest::addColumn<bool>("withValidator");

    QTest::newRow("total and validator recorded") << QString::number(kGameSize) << true;
    QTest::newRow("total recorded") << QString::number(kGameSize) << false;
    QTest::newRow("total unknown") << "0" << false;
}

void TestDownloader::completeFileIsNotFetchedAgain()
{
    QFETCH(QString, totalSize);
    QFETCH(bool, withValidator);

    QString validator;
    if (withValidator) {
        validator = QString::fromLatin1(m_server->request("GET", kFilePath).headers.value("etag"));
        QVERIFY(m_server->reset());
    }
    writeFile(savePath(), m_game);
    auto worker = makeWorker(gameUrl(), kGameSize);
    const Outcome outcome = run(worker.get(), totalSize, 60000, {}, validator);

    QCOMPARE(outcome.signal, QStringLiteral("finish"));
    QCOMPARE(outcome.arguments.at(2).toLongLong(), kGameSize);
    QCOMPARE(sha256(readFile(savePath())), sha256(m_game));
    const QJsonObject stats = pathStats(kFilePath);
    // Every row sends the open form bytes=3150049-, since an offset equal to the total is treated
    // like an unknown total.
    QCOMPARE(stats.value(QStringLiteral("ranges")).toArray(), QJsonArray{QStringLiteral("bytes=%1-").arg(kGameSize)});
    // A single 416 and no body transferred, with or without a validator.
    QCOMPARE(stats.value(QStringLiteral("statuses")).toArray(), QJsonArray{416});
}

void TestDownloader::bodyWithoutLength_data()
{
    QTest::addColumn<qint64>("onDisk");
    QTest::addColumn<QString>("totalSize");
    QTest::addColumn<QString>("range");
    QTest::addColumn<qint64>("reportedTotal");

    // A fresh download with no length reports -1 as the total until the last report.
    QTest::newRow("fresh: no total anywhere") << qint64(0) << "0" << QString() << qint64(-1);
    // Resumes report the full size as the total even though the server sends no length.
    QTest::newRow("resume of a file of unknown size")
        << qint64(123457) << "0" << QStringLiteral("bytes=123457-") << kGameSize;
    QTest::newRow("resume with a total") << qint64(123457) << QString::number(kGameSize)
                                         << QStringLiteral("bytes=123457-%1").arg(kGameSize) << kGameSize;
}

void TestDownloader::bodyWithoutLength()
{
    QFETCH(qint64, onDisk);
    QFETCH(QString, totalSize);
    QFETCH(QString, range);
    QFETCH(qint64, reportedTotal);

    // Slow enough for reports before the last.
    QVERIFY(m_server->setFaults({{"no-length", true}, {"throttle", 4000000}}));
    if (onDisk > 0)
        writeFile(savePath(), m_game.left(static_cast<int>(onDisk)));
    auto worker = makeWorker(gameUrl(), onDisk);
    const Outcome outcome = run(worker.get(), totalSize);

    QCOMPARE(outcome.signal, QStringLiteral("finish"));
    QCOMPARE(sha256(readFile(savePath())), sha256(m_game));
    QCOMPARE(outcome.arguments.at(2).toLongLong(), kGameSize);
    // More than one report is needed for the loop below to check anything.
    QVERIFY(outcome.progress.size() > 1);
    // Without a length the total is unknown until the end, when the network layer counts what came.
    for (int i = 0; i + 1 < outcome.progress.size(); ++i)
        QCOMPARE(outcome.progress.at(i).at(3).toLongLong(), reportedTotal);
    // The last report counts every byte of the file, the offset included.
    QCOMPARE(outcome.progress.last().at(2).toLongLong(), kGameSize);
    QCOMPARE(outcome.progress.last().at(3).toLongLong(), kGameSize);
    // Exactly one request, carrying the range the row expects.
    QCOMPARE(pathStats(kFilePath).value(QStringLiteral("ranges")).toArray(), QJsonArray{range});
}

// A QCoreApplication main, so the test needs no display.
QTEST_GUILESS_MAIN(TestDownloader)
#include "tst_downloader.moc"
