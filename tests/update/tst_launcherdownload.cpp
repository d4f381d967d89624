#include "StorefrontProcess.h"
#include "update/LauncherDownload.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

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

private:
    QString updateFile() const { return LauncherDownload::updateFilePath(m_appDir->path()); }
    QStringList updateFolder() const
    {
        return QDir(LauncherDownload::updateDirPath(m_appDir->path()))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    int launcherRequests() const
    {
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
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_serverDir;
    QByteArray m_launcher;
    QString m_md5;
    std::unique_ptr<StorefrontProcess> m_server;
    std::unique_ptr<QTemporaryDir> m_appDir;
};

void TestLauncherDownload::initTestCase()
{
    // Large enough to arrive in many pieces.
    m_launcher.resize(3 * 1024 * 1024 + 17);
    QRandomGenerator generator(7);
    for (char& byte : m_launcher)
        byte = char(generator.bounded(256));
    const QString path = m_serverDir.filePath(QStringLiteral("launcher"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(m_launcher) == m_launcher.size());
    file.close();
    m_md5 = QString::fromLatin1(QCryptographicHash::hash(m_launcher, QCryptographicHash::Md5).toHex());

    m_server = std::make_unique<StorefrontProcess>(StorefrontProcess::sampleCatalogue(),
                                                   QStringList{QStringLiteral("--update-file"), path});
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    // What the page would be told to fetch.
    QCOMPARE(m_server->request("GET", "/api/update").json().value("data").toObject().value("md5").toString(), m_md5);
}

void TestLauncherDownload::init()
{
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
    const QString md5 = upperCase ? m_md5.toUpper() : m_md5;
    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    QCOMPARE(download.updateMainexe(url(), md5), LauncherDownload::Request::Started);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(fileBytes(updateFile()), m_launcher);
    QVERIFY(QFileInfo(updateFile()).isExecutable());
    QCOMPARE(updateFolder(), QStringList{QStringLiteral("launcher")});

    // The same request again, also from a new client run: the file is there, the network is not asked.
    QCOMPARE(download.updateMainexe(url(), md5), LauncherDownload::Request::AlreadyPresent);
    LauncherDownload nextRun(m_appDir->path());
    QCOMPARE(nextRun.updateMainexe(url(), md5), LauncherDownload::Request::AlreadyPresent);
    QCOMPARE(launcherRequests(), 1);
}

void TestLauncherDownload::badDownloadIsNotKept_data()
{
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
    QVERIFY(!finished.first().at(1).toString().isEmpty());
    QVERIFY(!download.isRunning());
    // Neither the file nor a piece of it: the next start must not hand anything to the updater.
    QVERIFY(!QFile::exists(updateFile()));
    QCOMPARE(updateFolder(), QStringList());

    // The page may ask again, and a sound download then succeeds.
    QVERIFY(m_server->reset());
    QCOMPARE(download.updateMainexe(url(), m_md5), LauncherDownload::Request::Started);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.last().at(0).toBool(), true);
    QCOMPARE(fileBytes(updateFile()), m_launcher);
}

void TestLauncherDownload::followsRedirects()
{
    QVERIFY(m_server->setFaults({{"redirect", true}}));
    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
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
    QFile piece(LauncherDownload::updateDirPath(m_appDir->path()) + QStringLiteral("/launcher.AbCdEf"));
    QVERIFY(piece.open(QIODevice::WriteOnly) && piece.write("half a launcher") > 0);
    piece.close();

    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    QCOMPARE(download.updateMainexe(url(), m_md5), LauncherDownload::Request::Started);
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(fileBytes(updateFile()), m_launcher);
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
    QTRY_COMPARE_WITH_TIMEOUT(launcherRequests(), 1, 10000);

    // The same file again: one download goes on.
    QCOMPARE(download.updateMainexe(url(), other.toUpper()), LauncherDownload::Request::AlreadyRunning);
    // Another file: the running download gives way to it.
    QCOMPARE(download.updateMainexe(url(), m_md5), LauncherDownload::Request::Started);
    QVERIFY(m_server->setFaults({{"throttle", 0}}));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(fileBytes(updateFile()), m_launcher);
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
    QTest::newRow("no address") << QStringLiteral(" ") << QStringLiteral("good");
}

void TestLauncherDownload::refusesWhatIsNoProgramAddress()
{
    QFETCH(QString, address);
    QFETCH(QString, md5);
    LauncherDownload download(m_appDir->path());
    QSignalSpy finished(&download, &LauncherDownload::finished);
    QCOMPARE(download.updateMainexe(address.isEmpty() ? url() : address, md5 == QLatin1String("good") ? m_md5 : md5),
             LauncherDownload::Request::Refused);
    QVERIFY(!download.isRunning());
    QVERIFY(!QFile::exists(updateFile()));
    QCOMPARE(launcherRequests(), 0);
}

QTEST_GUILESS_MAIN(TestLauncherDownload)
#include "tst_launcherdownload.moc"
