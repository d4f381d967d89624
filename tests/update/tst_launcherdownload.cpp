/*
 * Tests LauncherDownload against a StorefrontProcess server that is started once for the class and
 * serves a 3 MiB random file whose MD5 the fixture records. Before each test the server is reset
 * and a fresh temporary app folder is created. Each test calls updateMainexe with an address and
 * an MD5, checks the Request value returned at once, and waits on the finished signal, whose
 * argument 0 is the success flag and argument 1 a message. It then inspects the update file and
 * folder on disk. Server faults come through setFaults, and the per-path request count from the
 * server's stats shows whether the network was asked. ScriptedServer supplies raw replies the
 * storefront never sends.
 */
#include "StorefrontProcess.h"
#include "update/LauncherDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

#include <memory>

class TestLauncherDownload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void downloadsOnceThenFindsItInPlace_data();
    void downloadsOnceThenFindsItInPlace();
    void badDownloadIsNotKept_data();
    void badDownloadIsNotKept();
    void followsRedirects();
    void olderUpdateAndLeftoversAreReplaced();
    void secondRequestWhileRunning();
    void refusesWhatIsNoProgramAddress_data();
    void refusesWhatIsNoProgramAddress();
    void liarsAnswerIsNotFollowed_data();
    void liarsAnswerIsNotFollowed();
    void linkedUpdateFolderIsNotFollowed();
    void fullDiskKeepsNothing();
    void closingWhileDownloadingKeepsNothing();

private:
    // Where a finished download must end up; every test compares against this path rather than
    // building its own.
    QString updateFile() const { return LauncherDownload::updateFilePath(m_appDir->path()); }
    QStringList updateFolder() const
    {
        // Hidden entries are listed too, so a dot-named partial file would show up; an empty list
        // means nothing at all was left behind.
        return QDir(LauncherDownload::updateDirPath(m_appDir->path()))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    int launcherRequests() const
    {
        // Walks the server's stats JSON down to the request count for the launcher path; a missing
        // key at any level turns into 0 through toInt's default.
        return m_server->stats()
            .value(QStringLiteral("paths"))
            .toObject()
            .value(QStringLiteral("/update/launcher"))
            .toObject()
            .value(QStringLiteral("requests"))
            .toInt();
    }
    QString url() const { return m_server->url(QStringLiteral("/update/launcher")).toString(); }
    static QByteArray fileBytes(const QString& path)
    {
        QFile file(path);
        // A missing file yields an empty array, so comparing it with m_launcher fails the check
        // instead of aborting the test.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Holds the served file for the whole class run, since the server reads it from this path.
    QTemporaryDir m_serverDir;
    QByteArray m_launcher;
    QString m_md5;
    std::unique_ptr<StorefrontProcess> m_server;
    // Replaced in init so every test starts from an empty app folder; the pointer lets init
    // destroy the old directory and create a new one.
    std::unique_ptr<QTemporaryDir> m_appDir;
};

void TestLauncherDownload::initTestCase()
{
    // Large enough to arrive in many pieces.
    m_launcher.resize(3 * 1024 * 1024 + 17);
    // A fixed seed gives the same bytes on every run. The size is 3145728 + 17 bytes, which leaves
    // a tail shorter than any power-of-two block.
    QRandomGenerator generator(7);
    for (char& byte : m_launcher)
        byte = char(generator.bounded(256));
    const QString path = m_serverDir.filePath(QStringLiteral("launcher"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_launcher) == m_launcher.size());
    file.close();
    // toHex yields lower-case digits, so the upper-case row of the first test really differs from
    // what the server reports.
    m_md5 = QString::fromLatin1(QCryptographicHash::hash(m_launcher, QCryptographicHash::Md5).toHex());

    // The server is told which file to serve through --update-file.
    m_server = std::make_unique<StorefrontProcess>(StorefrontProcess::sampleCatalogue(),
                                                   QStringList{QStringLiteral("--update-file"), path});
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    // What the page would be told to fetch.
    QCOMPARE(m_server->request("GET", "/api/update").json().value("data").toObject().value("md5").toString(), m_md5);
}

void TestLauncherDownload::init()
{
    // Clears the faults set by the previous test; the request counts each test checks start from
    // this point.
    QVERIFY(m_server->reset());
    m_appDir = std::make_unique<QTemporaryDir>();
}

void TestLauncherDownload::downloadsOnceThenFindsItInPlace_data()
{
    QTest::addColumn<bool>("upperCase");
    QTest::newRow("lower-case md5") << false;
    QTest::newRow("upper-case md5") << true;
}

void TestLauncherDownload::downloadsOnceThenFindsItInPlace()
{
    QFETCH(bool, upperCase);
    // Both spellings of the same hash must be accepted as the same file.
    const QString md5 = upperCase ? m_md5.toUpper() : m_md5;
    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    QCOMPARE(download.updateMainexe(url(), md5), LauncherDownload::Request::Started);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(fileBytes(updateFile()), m_launcher);
    QVERIFY(QFileInfo(updateFile()).isExecutable());
    // Only the final file remains: no temporary pieces beside it.
    QCOMPARE(updateFolder(), QStringList{QStringLiteral("launcher")});

    // The same request again, also from a new client run: the file is there, the network is not asked.
    QCOMPARE(download.updateMainexe(url(), md5), LauncherDownload::Request::AlreadyPresent);
    LauncherDownload nextRun(m_appDir->path());
    QCOMPARE(nextRun.updateMainexe(url(), md5), LauncherDownload::Request::AlreadyPresent);
    // Three calls across two objects, yet only one fetch reached the server.
    QCOMPARE(launcherRequests(), 1);
}

void TestLauncherDownload::badDownloadIsNotKept_data()
{
    // Fault names are keys the server understands; an empty map leaves it serving normally.
    QTest::addColumn<QVariantMap>("faults");
    QTest::addColumn<bool>("wrongMd5");
    QTest::newRow("another file than asked for") << QVariantMap{} << true;
    QTest::newRow("cut short") << QVariantMap{{"drop-after", 100000}} << false;
    QTest::newRow("replaced on the server") << QVariantMap{{"replace-file", "same-size"}} << false;
    QTest::newRow("server error") << QVariantMap{{"fail-500", true}} << false;
    QTest::newRow("cut short without a length") << QVariantMap{{"drop-after", 100000}, {"no-length", true}} << false;
}

void TestLauncherDownload::badDownloadIsNotKept()
{
    QFETCH(QVariantMap, faults);
    QFETCH(bool, wrongMd5);
    if (!faults.isEmpty())
        QVERIFY(m_server->setFaults(faults));
    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    const QString md5 = wrongMd5 ? QString(32, QLatin1Char('0')) : m_md5;
    QCOMPARE(download.updateMainexe(url(), md5), LauncherDownload::Request::Started);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    // A failure must carry a non-empty message.
    QVERIFY(!finished.first().at(1).toString().isEmpty());
    QVERIFY(!download.isRunning());
    // Neither the file nor a piece of it: the next start must not hand anything to the updater.
    QVERIFY(!QFile::exists(updateFile()));
    // Not even a partial piece may remain in the update folder.
    QCOMPARE(updateFolder(), QStringList());

    // The page may ask again, and a sound download then succeeds.
    QVERIFY(m_server->reset());
    QCOMPARE(download.updateMainexe(url(), m_md5), LauncherDownload::Request::Started);
    QVERIFY(finished.wait(30000));
    // last() because finished has now fired twice.
    QCOMPARE(finished.last().at(0).toBool(), true);
    QCOMPARE(fileBytes(updateFile()), m_launcher);
}

void TestLauncherDownload::followsRedirects()
{
    QVERIFY(m_server->setFaults({{"redirect", true}}));
    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    // The return value is not checked here; only the outcome after following the redirect matters.
    download.updateMainexe(url(), m_md5);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(fileBytes(updateFile()), m_launcher);
}

void TestLauncherDownload::olderUpdateAndLeftoversAreReplaced()
{
    // An update of another version, and a piece a killed client left behind.
    QVERIFY(QDir().mkpath(LauncherDownload::updateDirPath(m_appDir->path())));
    QFile older(updateFile());
    QVERIFY(older.open(QIODevice::WriteOnly) && older.write("an older launcher") > 0);
    older.close();
    // Named like a temporary piece; after a successful download it must be gone.
    QFile piece(LauncherDownload::updateDirPath(m_appDir->path()) + QStringLiteral("/launcher.AbCdEf"));
    QVERIFY(piece.open(QIODevice::WriteOnly) && piece.write("half a launcher") > 0);
    piece.close();

    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    QCOMPARE(download.updateMainexe(url(), m_md5), LauncherDownload::Request::Started);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(fileBytes(updateFile()), m_launcher);
    // Both the older file and the piece were removed, so only "launcher" remains.
    QCOMPARE(updateFolder(), QStringList{QStringLiteral("launcher")});
}

void TestLauncherDownload::secondRequestWhileRunning()
{
    // Slow enough that both requests reach a running download.
    QVERIFY(m_server->setFaults({{"throttle", 256 * 1024}}));
    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    const QString other = QString(32, QLatin1Char('a'));
    QCOMPARE(download.updateMainexe(url(), other), LauncherDownload::Request::Started);
    // Waits until the server has seen the first request, so the calls below meet a download that
    // is already under way.
    QTRY_COMPARE_WITH_TIMEOUT(launcherRequests(), 1, 10000);

    // The same file again: one download goes on.
    QCOMPARE(download.updateMainexe(url(), other.toUpper()), LauncherDownload::Request::AlreadyRunning);
    // Another file: the running download gives way to it.
    QCOMPARE(download.updateMainexe(url(), m_md5), LauncherDownload::Request::Started);
    // Drops the throttle to 0 so the replacing download can finish within the wait.
    QVERIFY(m_server->setFaults({{"throttle", 0}}));
    QVERIFY(finished.wait(30000));
    // Exactly one emission, for the second download; the first ended silently.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(fileBytes(updateFile()), m_launcher);
    // One request for each started download.
    QCOMPARE(launcherRequests(), 2);
}

void TestLauncherDownload::refusesWhatIsNoProgramAddress_data()
{
    // An empty address is the published one; "good" is the file's MD5.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("md5");
    QTest::newRow("no md5") << QString() << QString();
    QTest::newRow("short md5") << QString() << QStringLiteral("abc");
    QTest::newRow("not hexadecimal") << QString() << QStringLiteral("zz0123456789abcdef0123456789abcd");
    QTest::newRow("file address") << QStringLiteral("file:///etc/passwd") << QStringLiteral("good");
    // A single space is not empty, so it is passed as the address itself.
    QTest::newRow("no address") << QStringLiteral(" ") << QStringLiteral("good");
}

void TestLauncherDownload::refusesWhatIsNoProgramAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, md5);
    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    // Refused is returned synchronously, before any network activity.
    QCOMPARE(download.updateMainexe(address.isEmpty() ? url() : address, md5 == QLatin1String("good") ? m_md5 : md5),
             LauncherDownload::Request::Refused);
    QVERIFY(!download.isRunning());
    QVERIFY(!QFile::exists(updateFile()));
    // Nothing reached the server for any refused row.
    QCOMPARE(launcherRequests(), 0);
}

namespace {

// Answers every request on loopback with one fixed reply, `{port}` replaced by its own port.
class ScriptedServer final : public QTcpServer
{
public:
    // The same reply goes to every connection; a "{port}" placeholder lets a redirect point back
    // at this server.
    explicit ScriptedServer(const QByteArray& reply)
        : m_reply(reply)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                // Parented to the server so every socket is destroyed along with it.
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    m_received += socket->readAll();
                    // Waits for the blank line that ends the headers; any request body is ignored.
                    // The buffer is one field shared by all connections.
                    if (!m_received.contains("\r\n\r\n"))
                        return;
                    m_received.clear();
                    ++m_requests;
                    // The port is substituted on every reply because it is only known after
                    // listen.
                    socket->write(QByteArray(m_reply).replace("{port}", QByteArray::number(serverPort())));
                    // Closing right after the reply makes a Content-Length longer than the body
                    // end in a dropped connection.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString url(const char* path) const
    {
        // Valid only after listen, when serverPort has a value.
        return QStringLiteral("http://127.0.0.1:%1%2").arg(serverPort()).arg(QLatin1String(path));
    }
    int requests() const { return m_requests; }

private:
    QByteArray m_reply;
    QByteArray m_received;
    int m_requests = 0;
};

} // namespace

void TestLauncherDownload::liarsAnswerIsNotFollowed_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("announces more than any launcher")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4294967296\r\n\r\nshort");
    QTest::newRow("redirect to a local file")
        << QByteArray("HTTP/1.1 302 Found\r\nLocation: file:///etc/passwd\r\nContent-Length: 0\r\n\r\n");
    QTest::newRow("redirect to itself") << QByteArray(
        "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:{port}/loop\r\nContent-Length: 0\r\n\r\n");
    QTest::newRow("redirect to another scheme")
        << QByteArray("HTTP/1.1 301 Moved\r\nLocation: ftp://127.0.0.1:{port}/launcher\r\nContent-Length: 0\r\n\r\n");
    // Five body bytes against 100000 announced, then the connection closes.
    QTest::newRow("longer length than body") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\nshort");
    // No HTTP status line at all.
    QTest::newRow("not http") << QByteArray("SSH-2.0-OpenSSH_9.2\r\n\r\n");
}

void TestLauncherDownload::liarsAnswerIsNotFollowed()
{
    QFETCH(QByteArray, reply);
    ScriptedServer server(reply);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    // The address itself is acceptable, so the download starts; only the answer must be rejected.
    QCOMPARE(download.updateMainexe(server.url("/launcher"), m_md5), LauncherDownload::Request::Started);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    // Only the row whose tag starts with "announces" checks the wording of the message.
    if (QByteArray(QTest::currentDataTag()).startsWith("announces"))
        QVERIFY2(finished.first().at(1).toString().contains(QLatin1String("announces more than")),
                 qPrintable(finished.first().at(1).toString()));
    QVERIFY(!download.isRunning());
    QVERIFY(!QFile::exists(updateFile()));
    QCOMPARE(updateFolder(), QStringList());
}

void TestLauncherDownload::linkedUpdateFolderIsNotFollowed()
{
    // Whatever "Data/update" points to lies outside Data/ and is not the client's to write or clear.
    QTemporaryDir outside;
    const QString outsideFile = outside.filePath(QStringLiteral("launcher"));
    QFile planted(outsideFile);
    QVERIFY(planted.open(QIODevice::WriteOnly) && planted.write("not the client's") > 0);
    planted.close();
    // Data/ must exist before the link can be created inside it.
    QVERIFY(QDir().mkpath(m_appDir->filePath(QStringLiteral("Data"))));
    // Makes the update folder path a symbolic link to the outside directory.
    QVERIFY(QFile::link(outside.path(), LauncherDownload::updateDirPath(m_appDir->path())));

    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    QCOMPARE(download.updateMainexe(url(), m_md5), LauncherDownload::Request::Started);
    QVERIFY(finished.wait(30000));
    // The download still succeeds, but into a real folder.
    QCOMPARE(finished.first().at(0).toBool(), true);
    // The planted file is untouched, and the outside directory gained no entries.
    QCOMPARE(fileBytes(outsideFile), QByteArray("not the client's"));
    QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("launcher")});
    // After the download, the update path is no longer a link.
    QVERIFY(!QFileInfo(LauncherDownload::updateDirPath(m_appDir->path())).isSymLink());
    QCOMPARE(fileBytes(updateFile()), m_launcher);
}

void TestLauncherDownload::fullDiskKeepsNothing()
{
#ifdef Q_OS_UNIX
    // A file size limit stands in for a full disk: writes past it fail as they would on one.
    rlimit before{};
    // The current limit is saved so it can be restored afterwards.
    QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    // 1 MiB is below the 3 MiB file, so writing fails partway through.
    small.rlim_cur = 1024 * 1024;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    QCOMPARE(download.updateMainexe(url(), m_md5), LauncherDownload::Request::Started);
    const bool ended = finished.wait(30000);
    // Restored before any check that could return early, so later tests are not left with the
    // small limit.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(ended);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY2(finished.first().at(1).toString().contains(QLatin1String("cannot be written")),
             qPrintable(finished.first().at(1).toString()));
    QVERIFY(!QFile::exists(updateFile()));
    QCOMPARE(updateFolder(), QStringList());
#else
    // Other platforms have no file size limit to simulate a full disk.
    QSKIP("needs a file size limit");
#endif
}

void TestLauncherDownload::closingWhileDownloadingKeepsNothing()
{
    QVERIFY(m_server->setFaults({{"throttle", 256 * 1024}}));
    // Held by pointer so it can be destroyed in the middle of the transfer.
    auto download = std::make_unique<LauncherDownload>(m_appDir->path());
    QSignalSpy finished(download.get(), &LauncherDownload::finished);
    QCOMPARE(download->updateMainexe(url(), m_md5), LauncherDownload::Request::Started);
    QTRY_COMPARE_WITH_TIMEOUT(launcherRequests(), 1, 10000);
    // Destroys the object while the throttled transfer is still running.
    download.reset();
    // Destruction emits no finished signal and leaves no file or piece behind.
    QCOMPARE(finished.size(), 0);
    QVERIFY(!QFile::exists(updateFile()));
    QCOMPARE(updateFolder(), QStringList());
}

// Runs with a QCoreApplication only; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_GUILESS_MAIN(TestLauncherDownload)
#include "tst_launcherdownload.moc"
