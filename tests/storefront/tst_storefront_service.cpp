/*
 * Runs end-to-end checks against storefront server processes started through StorefrontProcess.
 * One is a test server over a generated catalogue with stub pages and an update file; the other
 * runs over the build's sample catalogue. initTestCase writes the fixtures into a temporary
 * directory and starts both, and init calls reset() on both before every test function and data
 * row, so each starts from the state reset() restores. Requests go either through get(), which
 * uses Qt's network stack and collects body, status and lower-cased headers, or through
 * StorefrontProcess::request, whose Reply the tests read directly. Expected bytes come from the
 * same seeded generator that wrote the files, so bodies are compared byte for byte.
 */
#include "StorefrontProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

namespace {

// Size of the test package in bytes. The range table spells out its expected Content-Range strings
// with 100000 and 99999, so changing this value means editing those rows too.
constexpr qint64 payloadSize = 100000;
// URL path under which the test server serves the package of product 9001 written by
// writeTestCatalogue; the range, fault and resume tests all aim at it.
const QString payloadPath = QStringLiteral("/files/9001/payload.bin");
// Upper bound for one request in get() and for the header wait in faultHoldsTheBodyBack. When
// get() exceeds it, only a warning is printed and whatever arrived is returned, so the caller's
// checks report the failure.
constexpr int downloadTimeoutMs = 60000;

using Headers = QMap<QByteArray, QByteArray>;

// Result of one request made through get(). status is 0 when the reply carried no HTTP status,
// because toInt() of an empty attribute gives 0. finalUrl differs from the requested URL only
// after a redirect that Qt followed.
struct Download
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    Headers headers; // names in lower case
    QUrl finalUrl;
};

// Deterministic filler: the same size and seed always give the same bytes, because a
// QRandomGenerator seeded with a fixed value yields a fixed sequence. Files are written from it
// and downloads are later compared against the copy kept in memory. bounded(256) gives 0 to 255,
// one value per byte. The size is narrowed to int, so it must stay below 2 GiB.
QByteArray pseudoRandomBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(static_cast<int>(size), Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (char& byte : bytes)
        byte = static_cast<char>(generator.bounded(256));
    return bytes;
}

// Creates missing parent directories, then truncates and writes the file. Returns true only if the
// file opened and every byte was written. The mkpath result is ignored, so a failure there shows
// up as a failed open.
bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Serialises an object as indented JSON text, the form in which the catalogue files are written.
QByteArray jsonText(const QJsonObject& object)
{
    return QJsonDocument(object).toJson();
}

// Builds an application/x-www-form-urlencoded body. Each name and value is percent-encoded, and
// pairs are joined with '&' in list order, keeping duplicates. Example: {{"a b","1&2"},{"c",""}}
// gives a%20b=1%262&c= and an empty list gives an empty body.
QByteArray formEncoded(const QList<QPair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [name, value] : fields) {
        // The separator goes before every pair but the first, so the body never starts with '&'
        // and never has two in a row.
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// Same encoding as formEncoded, returned as a QString to append after '?' in a request path. The
// percent-encoded result is pure ASCII, so Latin-1 decoding loses nothing.
QString query(const QList<QPair<QString, QString>>& fields)
{
    return QString::fromLatin1(formEncoded(fields));
}

// Resident memory of a process in kB, from the kernel's status file.
qint64 residentKb(qint64 pid)
{
    // Returns -1 when the status file cannot be opened, for instance once the process has exited
    // or where /proc does not exist, and also when no VmRSS line matches.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // MultilineOption lets ^ match at every line start, since VmRSS is not the first line of the
    // file. The expression is static, so it is compiled once for the many samples taken during the
    // large download.
    static const QRegularExpression vmRss(QStringLiteral("^VmRSS:\\s+(\\d+) kB"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = vmRss.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

QJsonObject pathStats(const StorefrontProcess& server, const QString& path)
{
    return server.stats().value("paths").toObject().value(path).toObject();
}

} // namespace

// Qt Test fixture. Each _data slot supplies rows to the slot of the same name without the suffix,
// and init runs before every test function and before each of its rows, so state changed by one
// row does not leak into the next.
class TestStorefrontService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void catalogueListsTheSampleGames();
    void unpublishedVersionIsListedOncePublished();
    void sampleFilesDownloadByteIdentical_data();
    void sampleFilesDownloadByteIdentical();
    void rangedDownload_data();
    void rangedDownload();
    void ifRangeAgainstAnotherVersionSendsTheWholeFile_data();
    void ifRangeAgainstAnotherVersionSendsTheWholeFile();
    void resumeAfterADroppedConnectionFetchesEveryByteOnce();
    void faultSwitch_data();
    void faultSwitch();
    void redirectIsFollowedByQt();
    void countedFaultsAreUsedUp();
    void replacedFileIsANewVersion_data();
    void replacedFileIsANewVersion();
    void bodyWithoutLength_data();
    void bodyWithoutLength();
    void faultHoldsTheBodyBack_data();
    void faultHoldsTheBodyBack();
    void faultFromTheCommandLine_data();
    void faultFromTheCommandLine();
    void badFaultSettingIsRefused_data();
    void badFaultSettingIsRefused();
    void routes_data();
    void routes();
    void oauthLogin_data();
    void oauthLogin();
    void passwordLogin_data();
    void passwordLogin();
    void phoneLogin_data();
    void phoneLogin();
    void qrLogin();
    void qrCodeImage();
    void messageList();
    void messageActions_data();
    void messageActions();
    void launcherUpdate();
    void noLauncherUpdatePublished();
    void largeFileStreamsWithFlatMemory();

private:
    // Defaults: no extra headers and redirects not followed, so a 302 reaches the caller as is.
    Download get(const QUrl& url, const Headers& headers = {}, bool followRedirects = false);
    QString writeTestCatalogue(const QString& name);

    // Holds every fixture file: catalogue, stub web root, secret file, update file and the large
    // sparse file. By default it is removed when the fixture is destroyed.
    QTemporaryDir m_dir;
    // Bytes of payload.bin as written: the expected body of every test-server download of
    // payloadPath.
    QByteArray m_payload;
    // Bytes of update.bin, which the test server serves as the launcher update.
    QByteArray m_update;
    // Directory of the test catalogue; faultFromTheCommandLine starts extra servers over it.
    QString m_catalogue;
    // One manager for every Qt-side request in the fixture, both in get() and in the tests that
    // drive replies themselves.
    QNetworkAccessManager m_network;
    std::unique_ptr<StorefrontProcess> m_server;  // the test catalogue, stub pages, an update file
    std::unique_ptr<StorefrontProcess> m_samples; // the sample catalogue of the build
};

// Performs one GET and waits for it synchronously. Body chunks are appended on readyRead, and the
// remainder is read after finished. Redirects are followed only when asked, and then only to
// targets no less safe than the source. Headers are stored under lower-case names so lookups match
// whatever case the server used; for a repeated header name, the last value wins because
// QMap::insert replaces.
Download TestStorefrontService::get(const QUrl& url, const Headers& headers, bool followRedirects)
{
    QNetworkRequest request(url);
    for (auto it = headers.begin(); it != headers.end(); ++it)
        request.setRawHeader(it.key(), it.value());
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, followRedirects
                                                                       ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                       : QNetworkRequest::ManualRedirectPolicy);
    // The reply is owned here and deleted on return. The lambda captures result and reply by
    // reference. It only runs from the event loop, which get() spins only inside the wait below,
    // so both are alive whenever it fires.
    std::unique_ptr<QNetworkReply> reply(m_network.get(request));
    Download result;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&result, &reply] { result.body += reply->readAll(); });
    // If the reply has already finished, its finished signal was emitted before any spy could see
    // it, and waiting would always time out; the spy is then skipped.
    if (!reply->isFinished()) {
        QSignalSpy finished(reply.get(), &QNetworkReply::finished);
        if (!finished.wait(downloadTimeoutMs))
            qWarning("no answer from %s", qPrintable(url.toString()));
    }
    // Collects bytes that arrived without a handled readyRead, such as those still buffered when
    // finished was emitted.
    result.body += reply->readAll();
    // Stays 0 when no HTTP response was received, which the status checks then report.
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.finalUrl = reply->url();
    for (const QNetworkReply::RawHeaderPair& header : reply->rawHeaderPairs())
        result.headers.insert(header.first.toLower(), header.second);
    return result;
}

// Writes one catalogue directory for product 9001 and returns its path. The package named in the
// JSON matches the file written beside it, and together with the product id it forms payloadPath.
// The writeFile results are not checked here; a failed write surfaces as failing downloads.
QString TestStorefrontService::writeTestCatalogue(const QString& name)
{
    const QString dir = m_dir.filePath(name);
    writeFile(QDir(dir).filePath("payload.bin"), m_payload);
    writeFile(QDir(dir).filePath("9001.json"), jsonText({{"productId", "9001"},
                                                         {"productName", "Range Test"},
                                                         {"package", "payload.bin"},
                                                         {"startcmd", "APP_PATH/start.sh"},
                                                         {"versionNo", "1"},
                                                         {"versionName", "1.0.0"}}));
    return dir;
}

// Runs once before all tests. It builds the payload (seed 9001, 100000 bytes) and the update (seed
// 42, 54321 bytes), writes the catalogue, stub web root, a file outside the web root and the
// update file, then starts both servers. The sample server gets no --update-file argument, which
// noLauncherUpdatePublished relies on.
void TestStorefrontService::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_payload = pseudoRandomBytes(payloadSize, 9001);
    m_update = pseudoRandomBytes(54321, 42);
    m_catalogue = writeTestCatalogue("catalogue");

    // Stub pages, so that routing is checked without depending on the real ones.
    const QString www = m_dir.filePath("www");
    QVERIFY(writeFile(www + "/main.html", "<p>stub main page</p>"));
    QVERIFY(writeFile(www + "/oauth.html", "<p>stub sign-in page</p>"));
    QVERIFY(writeFile(www + "/error.html", "<p>stub error page</p>"));
    QVERIFY(writeFile(www + "/static/app.js", "// stub script\n"));
    QVERIFY(writeFile(www + "/h5/game/index.html", "<p>stub h5 game</p>"));
    // Lies beside www, not inside it. The routes rows that climb out with .. must never return its
    // text.
    QVERIFY(writeFile(m_dir.filePath("secret.txt"), "not for the web"));
    QVERIFY(writeFile(m_dir.filePath("update.bin"), m_update));

    // --www points the server at the stub pages and --update-file at the update; the routes and
    // launcherUpdate tests depend on both.
    m_server = std::make_unique<StorefrontProcess>(
        m_catalogue, QStringList{"--www", www, "--update-file", m_dir.filePath("update.bin")});
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));
    m_samples = std::make_unique<StorefrontProcess>(StorefrontProcess::sampleCatalogue());
    QVERIFY2(m_samples->start(), qPrintable(m_samples->errorString()));
}

// A failed reset fails the current row, so a server that cannot return to its start state stops
// the row before its checks run on stale state.
void TestStorefrontService::init()
{
    QVERIFY(m_server->reset());
    QVERIFY(m_samples->reset());
}

// Every listed sample game must carry all thirteen fields as strings and a logo under the server's
// base URL. PC games (platform "1") point at /files/<productId>/<package>, report the package
// file's size and start with APP_PATH/start.sh. H5 games (platform "3") have an empty url and an
// h5url that the server actually serves. Games with any other platform value are checked only for
// fields and logo.
void TestStorefrontService::catalogueListsTheSampleGames()
{
    const StorefrontProcess::Reply reply = m_samples->request("GET", "/api/catalogue");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.json().value("status").toInt(), 1);
    const QJsonArray games = reply.json().value("data").toArray();

    const QStringList fields{"productId",  "productName", "logo",        "platform", "url",  "package",    "startcmd",
                             "installcmd", "versionNo",   "versionName", "h5url",    "size", "description"};
    const QString base = m_samples->baseUrl().toString();
    int pcGames = 0;
    int h5Games = 0;
    for (const QJsonValue& value : games) {
        const QJsonObject game = value.toObject();
        for (const QString& field : fields)
            QVERIFY2(game.value(field).isString(), qPrintable(game.value("productId").toString() + " lacks " + field));
        QVERIFY(game.value("logo").toString().startsWith(base + "/"));
        if (game.value("platform").toString() == "1") {
            ++pcGames;
            QCOMPARE(game.value("url").toString(),
                     base + "/files/" + game.value("productId").toString() + "/" + game.value("package").toString());
            const QFileInfo package(
                QDir(StorefrontProcess::sampleCatalogue()).filePath(game.value("package").toString()));
            // The size is compared as text, so the catalogue must report the byte count as a
            // decimal string equal to the file size on disk.
            QCOMPARE(game.value("size").toString(), QString::number(package.size()));
            QCOMPARE(game.value("startcmd").toString(), QString("APP_PATH/start.sh"));
        } else if (game.value("platform").toString() == "3") {
            ++h5Games;
            QCOMPARE(game.value("url").toString(), QString());
            QVERIFY(game.value("h5url").toString().startsWith(base + "/h5/"));
            // request() takes a path, so only the path part of the absolute h5url is requested.
            QCOMPARE(m_samples->request("GET", QUrl(game.value("h5url").toString()).path()).status, 200);
        }
    }
    // At least three PC games and exactly one H5 game are required.
    QVERIFY(pcGames >= 3);
    QCOMPARE(h5Games, 1);
}

// Product 1002 has versions 1 and 2 in the sample catalogue. The plain listing shows only the
// published one, while ?all=1 shows every version. Publishing version 2 swaps the listing, and
// reset() brings back version 1, showing that init's reset also undoes publishing.
void TestStorefrontService::unpublishedVersionIsListedOncePublished()
{
    // Collects versionNo from every listed entry with the given productId, so a product listed
    // twice would show as two entries and fail the comparison.
    auto versionOf = [this](const QString& query, const QString& productId) {
        QStringList versions;
        for (const QJsonValue& value :
             m_samples->request("GET", "/api/catalogue" + query).json().value("data").toArray()) {
            if (value.toObject().value("productId").toString() == productId)
                versions << value.toObject().value("versionNo").toString();
        }
        return versions;
    };
    QCOMPARE(versionOf("", "1002"), QStringList{"1"});
    QCOMPARE(versionOf("?all=1", "1002"), (QStringList{"1", "2"}));
    // Version 7 does not exist, so publish must refuse it.
    QVERIFY(!m_samples->publish("1002", "7"));
    QVERIFY(m_samples->publish("1002", "2"));
    QCOMPARE(versionOf("", "1002"), QStringList{"2"});
    QVERIFY(m_samples->reset());
    QCOMPARE(versionOf("", "1002"), QStringList{"1"});
}

// Builds one row for each listed package and one for each logo from every version (?all=1), so
// unpublished versions are downloaded too. Entries without a package get only a logo row. The
// expected file is looked up by file name in the sample catalogue directory, so packages and logos
// must lie at its top level.
void TestStorefrontService::sampleFilesDownloadByteIdentical_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("urlField");

    const QJsonArray games = m_samples->request("GET", "/api/catalogue?all=1").json().value("data").toArray();
    for (const QJsonValue& value : games) {
        const QJsonObject game = value.toObject();
        const QByteArray id = game.value("productId").toString().toUtf8();
        if (!game.value("package").toString().isEmpty())
            QTest::newRow(id + " v" + game.value("versionNo").toString().toUtf8() + " package")
                << game.value("package").toString() << game.value("url").toString();
        QTest::newRow(id + " v" + game.value("versionNo").toString().toUtf8() + " logo")
            << QFileInfo(QUrl(game.value("logo").toString()).path()).fileName() << game.value("logo").toString();
    }
}

// Compares a full download with the file on disk. It also checks the headers a resuming client
// needs: an exact Content-Length, Accept-Ranges: bytes, and non-empty ETag and Last-Modified
// validators.
void TestStorefrontService::sampleFilesDownloadByteIdentical()
{
    QFETCH(QString, fileName);
    QFETCH(QString, urlField);

    QFile file(QDir(StorefrontProcess::sampleCatalogue()).filePath(fileName));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray expected = file.readAll();

    const Download download = get(QUrl(urlField));
    QCOMPARE(download.error, QNetworkReply::NoError);
    QCOMPARE(download.status, 200);
    // Comparing sizes first gives a readable failure message; the byte comparison is a QVERIFY, so
    // a mismatch does not print whole files.
    QCOMPARE(download.body.size(), expected.size());
    QVERIFY(download.body == expected);
    QCOMPARE(download.headers.value("content-length"), QByteArray::number(expected.size()));
    QCOMPARE(download.headers.value("accept-ranges"), QByteArray("bytes"));
    QVERIFY(!download.headers.value("etag").isEmpty());
    QVERIFY(!download.headers.value("last-modified").isEmpty());
}

void TestStorefrontService::rangedDownload_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");
    QTest::addColumn<qint64>("last");
    QTest::addColumn<QByteArray>("contentRange");

    // Last valid offset: 100000 - 1 = 99999.
    const qint64 end = payloadSize - 1;
    QTest::newRow("no range") << QByteArray() << 200 << qint64(0) << end << QByteArray();
    QTest::newRow("first bytes") << QByteArray("bytes=0-99") << 206 << qint64(0) << qint64(99)
                                 << QByteArray("bytes 0-99/100000");
    QTest::newRow("one byte") << QByteArray("bytes=0-0") << 206 << qint64(0) << qint64(0)
                              << QByteArray("bytes 0-0/100000");
    QTest::newRow("open end") << QByteArray("bytes=99000-") << 206 << qint64(99000) << end
                              << QByteArray("bytes 99000-99999/100000");
    // The client resumes with the total size as the last position, one past the last byte.
    QTest::newRow("resume form N-TOTAL") << QByteArray("bytes=4096-100000") << 206 << qint64(4096) << end
                                         << QByteArray("bytes 4096-99999/100000");
    QTest::newRow("last byte") << QByteArray("bytes=99999-99999") << 206 << end << end
                               << QByteArray("bytes 99999-99999/100000");
    // The end does not fit in 64 bits; the server must still clamp it to 99999 rather than refuse
    // the range.
    QTest::newRow("end beyond any size") << QByteArray("bytes=10-99999999999999999999999") << 206 << qint64(10) << end
                                         << QByteArray("bytes 10-99999/100000");
    // A suffix of 500 means the last 500 bytes: 100000 - 500 = 99500 up to 99999.
    QTest::newRow("suffix") << QByteArray("bytes=-500") << 206 << qint64(99500) << end
                            << QByteArray("bytes 99500-99999/100000");
    // A suffix longer than the file selects the whole file, still as a 206.
    QTest::newRow("suffix longer than the file")
        << QByteArray("bytes=-200000") << 206 << qint64(0) << end << QByteArray("bytes 0-99999/100000");
    QTest::newRow("unit in capitals") << QByteArray("Bytes=5-9") << 206 << qint64(5) << qint64(9)
                                      << QByteArray("bytes 5-9/100000");
    // A start equal to the size names no byte, so the range cannot be satisfied. For 416 rows,
    // first and last are unused.
    QTest::newRow("start at the size") << QByteArray("bytes=100000-") << 416 << qint64(0) << qint64(-1)
                                       << QByteArray("bytes */100000");
    QTest::newRow("start past the size") << QByteArray("bytes=100001-100005") << 416 << qint64(0) << qint64(-1)
                                         << QByteArray("bytes */100000");
    // A zero-length suffix selects nothing and gets 416. A reversed range, by contrast, is ignored
    // and gets 200.
    QTest::newRow("empty suffix") << QByteArray("bytes=-0") << 416 << qint64(0) << qint64(-1)
                                  << QByteArray("bytes */100000");
    // Headers that are not one valid byte range are ignored: the whole file.
    QTest::newRow("reversed") << QByteArray("bytes=500-100") << 200 << qint64(0) << end << QByteArray();
    QTest::newRow("garbage") << QByteArray("bytes=abc") << 200 << qint64(0) << end << QByteArray();
    QTest::newRow("other unit") << QByteArray("items=0-10") << 200 << qint64(0) << end << QByteArray();
    QTest::newRow("several ranges") << QByteArray("bytes=0-9,20-29") << 200 << qint64(0) << end << QByteArray();
}

// For 416 rows, only the status, Content-Range and Accept-Ranges are checked, because the body is
// an error response. Otherwise the body must be exactly payload[first..last]. For example, 'open
// end' expects 99999 - 99000 + 1 = 1000 bytes starting at offset 99000.
void TestStorefrontService::rangedDownload()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);
    QFETCH(qint64, last);
    QFETCH(QByteArray, contentRange);

    Headers headers;
    if (!range.isEmpty())
        headers.insert("Range", range);
    const Download download = get(m_server->url(payloadPath), headers);
    QCOMPARE(download.status, status);
    QCOMPARE(download.headers.value("content-range"), contentRange);
    QCOMPARE(download.headers.value("accept-ranges"), QByteArray("bytes"));
    if (status == 416)
        return;
    // Content-Length must match the bytes actually received, for 200 and 206 alike.
    QCOMPARE(download.headers.value("content-length"), QByteArray::number(download.body.size()));
    QCOMPARE(download.error, QNetworkReply::NoError);
    QVERIFY(!download.headers.value("etag").isEmpty());
    QVERIFY(!download.headers.value("last-modified").isEmpty());
    QCOMPARE(download.body.size(), last - first + 1);
    QVERIFY(download.body == m_payload.mid(static_cast<int>(first), static_cast<int>(last - first + 1)));
}

// The validator is the name of a header to copy from a plain download (etag or last-modified), the
// marker 'weak' for that ETag with a W/ prefix, or a literal value. Only a matching strong
// validator may produce the range. A weak ETag must not, even when its tag matches.
void TestStorefrontService::ifRangeAgainstAnotherVersionSendsTheWholeFile_data()
{
    QTest::addColumn<QString>("validator");
    QTest::addColumn<int>("status");

    QTest::newRow("current ETag") << "etag" << 206;
    QTest::newRow("current date") << "last-modified" << 206;
    QTest::newRow("stale ETag") << "\"0-0\"" << 200;
    QTest::newRow("weak ETag") << "weak" << 200;
}

// A first download supplies the current validators, then bytes 10 to 19 are requested
// conditionally. A 206 must carry exactly those ten bytes and a 200 the whole payload.
void TestStorefrontService::ifRangeAgainstAnotherVersionSendsTheWholeFile()
{
    QFETCH(QString, validator);
    QFETCH(int, status);

    const Download plain = get(m_server->url(payloadPath));
    QByteArray value = validator.toLatin1();
    // Literal rows such as "0-0" are sent unchanged.
    if (validator == "etag" || validator == "last-modified")
        value = plain.headers.value(value);
    else if (validator == "weak")
        value = "W/" + plain.headers.value("etag");
    const Download ranged = get(m_server->url(payloadPath), {{"Range", "bytes=10-19"}, {"If-Range", value}});
    QCOMPARE(ranged.status, status);
    QVERIFY(ranged.body == (status == 206 ? m_payload.mid(10, 10) : m_payload));
}

// Simulates a client that lost its connection after 30000 of 100000 bytes. The first response
// announces the full length but delivers 30000 bytes, then a Range from 30000 to the total size
// fetches the rest. The parts must join to the payload, and the server statistics must show 100000
// bytes over exactly two requests.
void TestStorefrontService::resumeAfterADroppedConnectionFetchesEveryByteOnce()
{
    // The cut transfer is read off the wire: Qt may resend a request whose
    // connection dropped and still report success for the short body.
    QVERIFY(m_server->setFaults({{"drop-after", 30000}, {"fault-count", 1}}));
    const StorefrontProcess::Reply first = m_server->request("GET", payloadPath);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.headers.value("content-length"), QByteArray::number(payloadSize));
    QCOMPARE(first.body.size(), 30000);

    // Uses the N-TOTAL form, one past the last byte, as in the 'resume form N-TOTAL' row: here
    // bytes=30000-100000.
    const QByteArray range = "bytes=" + QByteArray::number(first.body.size()) + "-" + QByteArray::number(payloadSize);
    const Download rest = get(m_server->url(payloadPath), {{"Range", range}});
    QCOMPARE(rest.error, QNetworkReply::NoError);
    QCOMPARE(rest.status, 206);
    QVERIFY(first.body + rest.body == m_payload);

    // The server may still be bookkeeping the last write when the client has it.
    QTRY_COMPARE(qint64(pathStats(*m_server, payloadPath).value("bytes").toDouble()), payloadSize);
    const QJsonObject stats = pathStats(*m_server, payloadPath);
    QCOMPARE(stats.value("requests").toInt(), 2);
    // The first request had no Range, recorded as an empty string, and the second carried the
    // resume range, in request order.
    QCOMPARE(stats.value("ranges").toArray(), (QJsonArray{"", QString::fromLatin1(range)}));
}

// Each row sets faults, requests a path with an optional Range and states what to expect: the
// status, whether the body stops short of the announced Content-Length, and which payload span the
// body must equal. drop-after counts body bytes, so dropping at 500 inside bytes=1000- leaves
// offsets 1000 to 1499, while a drop point equal to the size cuts nothing.
void TestStorefrontService::faultSwitch_data()
{
    QTest::addColumn<QVariantMap>("faults");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<bool>("followRedirects");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("cutShort");
    QTest::addColumn<qint64>("first");
    // A length of 0 expects an empty body that still counts as cut short, as in 'drop before the
    // body'.
    QTest::addColumn<qint64>("length"); // -1: no payload bytes expected

    const QString file = payloadPath;
    QTest::newRow("drop after 1000 bytes") << QVariantMap{{"drop-after", 1000}} << file << QByteArray() << false << 200
                                           << true << qint64(0) << qint64(1000);
    QTest::newRow("drop before the body")
        << QVariantMap{{"drop-after", 0}} << file << QByteArray() << false << 200 << true << qint64(0) << qint64(0);
    QTest::newRow("drop inside a range") << QVariantMap{{"drop-after", 500}} << file << QByteArray("bytes=1000-")
                                         << false << 206 << true << qint64(1000) << qint64(500);
    QTest::newRow("drop point past the end") << QVariantMap{{"drop-after", payloadSize}} << file << QByteArray()
                                             << false << 200 << false << qint64(0) << payloadSize;
    // fault-path limits faults to matching paths: 'payload' matches payloadPath, while
    // '/files/1234/' does not.
    QTest::newRow("drop only on matching paths") << QVariantMap{{"drop-after", 10}, {"fault-path", "payload"}} << file
                                                 << QByteArray() << false << 200 << true << qint64(0) << qint64(10);
    QTest::newRow("drop not on other paths") << QVariantMap{{"drop-after", 10}, {"fault-path", "/files/1234/"}} << file
                                             << QByteArray() << false << 200 << false << qint64(0) << payloadSize;
    QTest::newRow("ignore range") << QVariantMap{{"ignore-range", true}} << file << QByteArray("bytes=10-20") << false
                                  << 200 << false << qint64(0) << payloadSize;
    QTest::newRow("fail with 500") << QVariantMap{{"fail-500", true}} << file << QByteArray() << false << 500 << false
                                   << qint64(0) << qint64(-1);
    QTest::newRow("redirect") << QVariantMap{{"redirect", true}} << file << QByteArray() << false << 302 << false
                              << qint64(0) << qint64(-1);
    QTest::newRow("redirect followed") << QVariantMap{{"redirect", true}} << file << QByteArray() << true << 200
                                       << false << qint64(0) << payloadSize;
    QTest::newRow("redirect of the update") << QVariantMap{{"redirect", true}} << "/update/launcher" << QByteArray()
                                            << false << 302 << false << qint64(0) << qint64(-1);
    // The follow-up request to /cdn resends the same Range, so bytes=5-9 yields five bytes from
    // offset 5.
    QTest::newRow("redirect keeps the range") << QVariantMap{{"redirect", true}} << file << QByteArray("bytes=5-9")
                                              << true << 206 << false << qint64(5) << qint64(5);
    QTest::newRow("throttled body intact") << QVariantMap{{"throttle", 1000000}} << file << QByteArray() << false << 200
                                           << false << qint64(0) << payloadSize;
    // bytes=7- gives payloadSize - 7 = 99993 bytes from offset 7.
    QTest::newRow("stalled body intact") << QVariantMap{{"stall-ms", 200}} << file << QByteArray("bytes=7-") << false
                                         << 206 << false << qint64(7) << payloadSize - 7;
    QTest::newRow("update file fails too") << QVariantMap{{"fail-500", true}} << "/update/launcher" << QByteArray()
                                           << false << 500 << false << qint64(0) << qint64(-1);
    // Pages are exempt from faults even with both fail-500 and drop-after 0 set. The body is a
    // page, so length -1 only checks that it holds no payload bytes.
    QTest::newRow("pages never fail") << QVariantMap{{"fail-500", true}, {"drop-after", 0}} << "/app/vizeVadaviv"
                                      << QByteArray() << false << 200 << false << qint64(0) << qint64(-1);
}

// With the redirect fault, the first answer must be a 302 whose Location is the base URL plus /cdn
// plus the path. When the row follows redirects, the test requests that /cdn path itself, with the
// same headers. It then checks the status, the cut, the body span and, for ignore-range, that
// Content-Range is absent and Accept-Ranges is none.
void TestStorefrontService::faultSwitch()
{
    QFETCH(QVariantMap, faults);
    QFETCH(QString, path);
    QFETCH(QByteArray, range);
    QFETCH(bool, followRedirects);
    QFETCH(int, status);
    QFETCH(bool, cutShort);
    QFETCH(qint64, first);
    QFETCH(qint64, length);

    // Read off the wire: Qt may quietly resend a request whose connection
    // was dropped, which would hide what the server did.
    QVERIFY(m_server->setFaults(faults));
    Headers headers;
    if (!range.isEmpty())
        headers.insert("Range", range);
    StorefrontProcess::Reply reply = m_server->request("GET", path, QByteArray(), QByteArray(), headers);
    if (faults.value("redirect").toBool()) {
        QCOMPARE(reply.status, 302);
        QCOMPARE(QString::fromLatin1(reply.headers.value("location")), m_server->baseUrl().toString() + "/cdn" + path);
        if (followRedirects)
            reply = m_server->request("GET", "/cdn" + path, QByteArray(), QByteArray(), headers);
    }
    QCOMPARE(reply.status, status);
    // toLongLong of a missing header gives 0, so a body without Content-Length can never count as
    // cut short.
    const qint64 announced = reply.headers.value("content-length").toLongLong();
    QCOMPARE(reply.body.size() < announced, cutShort);
    if (length >= 0)
        QVERIFY(reply.body == m_payload.mid(static_cast<int>(first), static_cast<int>(length)));
    else
        QVERIFY(!reply.body.contains(m_payload.left(64)));
    if (faults.value("ignore-range").toBool()) {
        QCOMPARE(reply.headers.value("content-range"), QByteArray());
        QCOMPARE(reply.headers.value("accept-ranges"), QByteArray("none"));
    }
}

// Same redirect fault, but the redirect is followed by Qt's own handling. The final URL must be
// the /cdn path, and the Range must reach it, so the body is the payload from byte 100 on.
void TestStorefrontService::redirectIsFollowedByQt()
{
    QVERIFY(m_server->setFaults({{"redirect", true}}));
    const Download download = get(m_server->url(payloadPath), {{"Range", "bytes=100-"}}, true);
    QCOMPARE(download.error, QNetworkReply::NoError);
    QCOMPARE(download.status, 206);
    QCOMPARE(download.finalUrl, m_server->url("/cdn" + payloadPath));
    QVERIFY(download.body == m_payload.mid(100));
}

// fault-count 2 makes the 500 fault hit two requests; the third gets the full payload. The server
// then reports fail-500 as false, so a used-up count switches the fault off rather than leaving it
// set.
void TestStorefrontService::countedFaultsAreUsedUp()
{
    QVERIFY(m_server->setFaults({{"fail-500", true}, {"fault-count", 2}}));
    QCOMPARE(get(m_server->url(payloadPath)).status, 500);
    QCOMPARE(get(m_server->url(payloadPath)).status, 500);
    const Download third = get(m_server->url(payloadPath));
    QCOMPARE(third.status, 200);
    QVERIFY(third.body == m_payload);
    QCOMPARE(m_server->faults().value("fail-500").toBool(), false);
}

// 'size' serves a replacement 64 KiB larger: 100000 + 65536 = 165536 bytes. 'same-size' serves a
// replacement of the same length, so the length alone cannot reveal the change, and only the
// validators can.
void TestStorefrontService::replacedFileIsANewVersion_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<qint64>("size");

    QTest::newRow("another size") << "size" << payloadSize + 64 * 1024;
    QTest::newRow("same size") << "same-size" << payloadSize;
}

// Records the validators of the original file, then switches on replacement. The served bytes must
// match StorefrontProcess::replacedFile for the mode and carry a new ETag and Last-Modified. A
// resume from offset 99990 gets 200 and the whole replacement when its If-Range names the old
// version, and 206 up to size - 1 when it names the new ETag. Examples: bytes 99990-165535/165536
// for 'size' and 99990-99999/100000 for 'same-size'.
void TestStorefrontService::replacedFileIsANewVersion()
{
    QFETCH(QString, mode);
    QFETCH(qint64, size);

    const Download before = get(m_server->url(payloadPath));
    QVERIFY(m_server->setFaults({{"replace-file", mode}}));
    const QByteArray served = StorefrontProcess::replacedFile(m_payload, mode);
    QCOMPARE(served.size(), size);

    const Download whole = get(m_server->url(payloadPath));
    QCOMPARE(whole.status, 200);
    QVERIFY(whole.body == served);
    QVERIFY(whole.headers.value("etag") != before.headers.value("etag"));
    QVERIFY(whole.headers.value("last-modified") != before.headers.value("last-modified"));

    // A resume that names the old version gets the whole new one; one that names the new version gets its range.
    const QByteArray range = "bytes=" + QByteArray::number(payloadSize - 10) + "-";
    for (const QByteArray& old : {before.headers.value("etag"), before.headers.value("last-modified")}) {
        const Download stale = get(m_server->url(payloadPath), {{"Range", range}, {"If-Range", old}});
        QCOMPARE(stale.status, 200);
        QVERIFY(stale.body == served);
    }
    const Download current =
        get(m_server->url(payloadPath), {{"Range", range}, {"If-Range", whole.headers.value("etag")}});
    QCOMPARE(current.status, 206);
    QCOMPARE(current.headers.value("content-range"), "bytes " + QByteArray::number(payloadSize - 10) + "-" +
                                                         QByteArray::number(size - 1) + "/" + QByteArray::number(size));
    QVERIFY(current.body == served.mid(static_cast<int>(payloadSize - 10)));
    // The server records If-Range values per path; the last one recorded must be the new ETag sent
    // just before.
    const QJsonArray ifRanges = pathStats(*m_server, payloadPath).value("ifRanges").toArray();
    QCOMPARE(ifRanges.last().toString(), QString::fromLatin1(whole.headers.value("etag")));

    // Switched off, the file on disk is served again.
    QVERIFY(m_server->setFaults({{"replace-file", "off"}}));
    QVERIFY(get(m_server->url(payloadPath)).body == m_payload);
}

// 'range up to the size' uses the N-TOTAL form: bytes=99990-100000 yields the last ten bytes.
void TestStorefrontService::bodyWithoutLength_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("first");

    QTest::newRow("whole file") << QByteArray() << 200 << qint64(0);
    QTest::newRow("range") << QByteArray("bytes=1234-") << 206 << qint64(1234);
    QTest::newRow("range up to the size") << QByteArray("bytes=99990-100000") << 206 << qint64(99990);
}

// With no-length, the response must be chunked and carry no Content-Length, yet Qt must still
// report success and the full body from the first offset on. A 206 still states the real end and
// total, for example bytes 1234-99999/100000.
void TestStorefrontService::bodyWithoutLength()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, first);

    QVERIFY(m_server->setFaults({{"no-length", true}}));
    Headers headers;
    if (!range.isEmpty())
        headers.insert("Range", range);
    const Download download = get(m_server->url(payloadPath), headers);
    QCOMPARE(download.error, QNetworkReply::NoError);
    QCOMPARE(download.status, status);
    QVERIFY(!download.headers.contains("content-length"));
    QCOMPARE(download.headers.value("transfer-encoding"), QByteArray("chunked"));
    QVERIFY(download.body == m_payload.mid(static_cast<int>(first)));
    if (status == 206)
        QCOMPARE(download.headers.value("content-range"), "bytes " + QByteArray::number(first) + "-" +
                                                              QByteArray::number(payloadSize - 1) + "/" +
                                                              QByteArray::number(payloadSize));
}

// With stall-ms 5000, nothing of the body may be counted as sent when the headers arrive. With
// throttle 10000, the bound is half the payload, 50000 bytes.
void TestStorefrontService::faultHoldsTheBodyBack_data()
{
    QTest::addColumn<QVariantMap>("faults");
    QTest::addColumn<qint64>("sentAtMost");

    // When the response headers arrive the body must not have gone out yet.
    QTest::newRow("stall") << QVariantMap{{"stall-ms", 5000}} << qint64(0);
    QTest::newRow("throttle") << QVariantMap{{"throttle", 10000}} << payloadSize / 2;
}

// Waits for metaDataChanged, which Qt emits once the response headers are parsed, then reads the
// server's byte counter for the path. abort() ends the transfer instead of waiting for the stalled
// or throttled body.
void TestStorefrontService::faultHoldsTheBodyBack()
{
    QFETCH(QVariantMap, faults);
    QFETCH(qint64, sentAtMost);

    QVERIFY(m_server->setFaults(faults));
    std::unique_ptr<QNetworkReply> reply(m_network.get(QNetworkRequest(m_server->url(payloadPath))));
    QSignalSpy headers(reply.get(), &QNetworkReply::metaDataChanged);
    QVERIFY(headers.wait(downloadTimeoutMs));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    const qint64 sent = qint64(pathStats(*m_server, payloadPath).value("bytes").toDouble());
    QVERIFY2(sent <= sentAtMost, qPrintable(QString("%1 bytes already sent").arg(sent)));
    reply->abort();
}

// Each row starts a separate server with fault options on its command line and states the status
// and body size of one download; -1 leaves the body size unchecked. In 'counted', --fault-count 1
// still fails the first request.
void TestStorefrontService::faultFromTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("bodySize");

    QTest::newRow("drop after") << QStringList{"--drop-after", "1234"} << QByteArray() << 200 << qint64(1234);
    QTest::newRow("ignore range") << QStringList{"--ignore-range"} << QByteArray("bytes=0-9") << 200 << payloadSize;
    QTest::newRow("fail 500") << QStringList{"--fail-500"} << QByteArray() << 500 << qint64(-1);
    QTest::newRow("redirect") << QStringList{"--redirect"} << QByteArray() << 302 << qint64(-1);
    QTest::newRow("stall") << QStringList{"--stall-ms", "50"} << QByteArray("bytes=0-9") << 206 << qint64(10);
    QTest::newRow("throttle") << QStringList{"--throttle", "2000000"} << QByteArray() << 200 << payloadSize;
    QTest::newRow("counted") << QStringList{"--fail-500", "--fault-count", "1"} << QByteArray() << 500 << qint64(-1);
    QTest::newRow("replaced file") << QStringList{"--replace-file", "size"} << QByteArray() << 200
                                   << payloadSize + 64 * 1024;
    QTest::newRow("no length") << QStringList{"--no-length"} << QByteArray("bytes=0-9") << 206 << qint64(10);
}

// Starts a local StorefrontProcess over the test catalogue with the row's arguments. After the
// download, the runtime faults are changed and reset() is called. The faults reported afterwards
// must equal those read right after start, so the command-line settings are what reset returns to.
void TestStorefrontService::faultFromTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, bodySize);

    StorefrontProcess server(m_catalogue, arguments);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QJsonObject initial = server.faults();
    Headers headers;
    if (!range.isEmpty())
        headers.insert("Range", range);
    const Download download = get(server.url(payloadPath), headers);
    QCOMPARE(download.status, status);
    if (bodySize >= 0)
        QCOMPARE(download.body.size(), bodySize);

    // Faults changed at run time go back to the command line's on reset.
    QVERIFY(server.setFaults({{"fail-500", false}, {"drop-after", -1}, {"ignore-range", false}}));
    QVERIFY(server.reset());
    QCOMPARE(server.faults(), initial);
}

// Each query is appended after a valid drop-after=5, so each row also shows that a refused request
// applies none of its valid settings.
void TestStorefrontService::badFaultSettingIsRefused_data()
{
    QTest::addColumn<QString>("query");

    QTest::newRow("unknown switch") << "typo=1";
    QTest::newRow("negative stall") << "stall-ms=-5";
    QTest::newRow("not a number") << "drop-after=lots";
    QTest::newRow("not a switch") << "redirect=maybe";
    QTest::newRow("unknown replacement") << "replace-file=bigger";
}

// Posts straight to /control/faults. A refusal must be a 400 carrying JSON status 0 and a
// non-empty msg.
void TestStorefrontService::badFaultSettingIsRefused()
{
    QFETCH(QString, query);

    const QJsonObject before = m_server->faults();
    const StorefrontProcess::Reply reply = m_server->request("POST", "/control/faults?drop-after=5&" + query);
    QCOMPARE(reply.status, 400);
    QCOMPARE(reply.json().value("status").toInt(), 0);
    QVERIFY(!reply.json().value("msg").toString().isEmpty());
    // Nothing of a refused request takes effect, not even its valid part.
    QCOMPARE(m_server->faults(), before);
}

// Rows give a path, the expected status, a content-type prefix and a text the body must contain;
// an empty type or text skips that check. Agreement pages are built from the product code with
// HTML escaping, and type 5 is 404. The root and an H5 folder without a trailing slash redirect.
// Climbing out of static or h5 gives 404, whether the dots are plain or percent-encoded. /files
// serves only a product's own package, not its catalogue file or another product's.
void TestStorefrontService::routes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QString>("bodyContains");

    QTest::newRow("main page") << "/app/vizeVadaviv?productCode=GC01&versionNo=1&authToken=&channelCode=default"
                                  "&lang=zh_CN&theme=vizeVadaviv"
                               << 200 << "text/html"
                               << "stub main page";
    QTest::newRow("main page from the client")
        << "/app/ririz?from=pcapp&authToken=t&productCode=GC01&versionNo=1" << 200 << "text/html"
        << "stub main page";
    QTest::newRow("sign-in page") << "/open/oauth?openId=vizeVadaviv&successUrl=http://x/ok&productCode=GC01" << 200
                                  << "text/html"
                                  << "stub sign-in page";
    QTest::newRow("oversea sign-in page") << "/openapi/oauth?openId=x" << 200 << "text/html"
                                          << "stub sign-in page";
    QTest::newRow("error page") << "/gameCenter/error?authToken=abc" << 200 << "text/html"
                                << "stub error page";
    QTest::newRow("agreement 1") << "/agreement/show/type/1/productCode/GC01.html" << 200 << "text/html"
                                 << "GC01";
    QTest::newRow("agreement 4 without suffix") << "/agreement/show/type/4/productCode/GC01" << 200 << "text/html"
                                                << "GC01";
    QTest::newRow("agreement code escaped")
        << "/agreement/show/type/2/productCode/%3Cscript%3E.html" << 200 << "text/html"
        << "&lt;script&gt;";
    QTest::newRow("agreement 5") << "/agreement/show/type/5/productCode/GC01.html" << 404 << ""
                                 << "";
    QTest::newRow("static file") << "/static/app.js" << 200 << "application/javascript"
                                 << "stub script";
    QTest::newRow("h5 page") << "/h5/game/index.html" << 200 << "text/html"
                             << "stub h5 game";
    QTest::newRow("h5 folder") << "/h5/game/" << 200 << "text/html"
                               << "stub h5 game";
    QTest::newRow("h5 without slash") << "/h5/game" << 302 << ""
                                      << "";
    QTest::newRow("root") << "/" << 302 << ""
                          << "";
    QTest::newRow("climbing out of static") << "/static/../../secret.txt" << 404 << ""
                                            << "";
    QTest::newRow("encoded climb") << "/static/%2e%2e/%2e%2e/secret.txt" << 404 << ""
                                   << "";
    QTest::newRow("climbing out of h5") << "/h5/game/../../../secret.txt" << 404 << ""
                                        << "";
    QTest::newRow("catalogue file through files") << "/files/9001/9001.json" << 404 << ""
                                                  << "";
    QTest::newRow("package of another product") << "/files/9002/payload.bin" << 404 << ""
                                                << "";
    QTest::newRow("unknown path") << "/nothing/here" << 404 << ""
                                  << "";
    QTest::newRow("catalogue") << "/api/catalogue" << 200 << "application/json"
                               << "Range Test";
    // The client's API base ends with a slash and its paths begin with one.
    QTest::newRow("main page after the API base")
        << "//app/vizeVadaviv?productCode=GC01&versionNo=1" << 200 << "text/html"
        << "stub main page";
    QTest::newRow("sign-in page after the API base") << "//open/oauth?openId=vizeVadaviv" << 200 << "text/html"
                                                     << "stub sign-in page";
    QTest::newRow("error page after the API base") << "//gameCenter/error?authToken=" << 200 << "text/html"
                                                   << "stub error page";
    // User nobody does not exist, so the login API must answer with the same wrong-credentials
    // message that the oauthLogin and passwordLogin rows expect.
    QTest::newRow("login API after the API base") << "//app/loginApp?username=nobody&password=x" << 200
                                                  << "application/json" << QStringLiteral("用户名或密码错误");
    // Doubled slashes around files must still reach the package. The empty text skips the body
    // check, since the body is binary.
    QTest::newRow("file after doubled slashes") << "//files//9001/payload.bin" << 200 << "application/octet-stream"
                                                << "";
    QTest::newRow("registration link") << "/gamesite/register" << 200 << "text/html"
                                       << "demo123";
}

// Every row is read with request(), so a 302 is checked as it comes and not followed.
void TestStorefrontService::routes()
{
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QString, contentType);
    QFETCH(QString, bodyContains);

    const StorefrontProcess::Reply reply = m_server->request("GET", path);
    QCOMPARE(reply.status, status);
    // Checked for every row: no route may return the text of secret.txt, which lies outside the
    // web root.
    QVERIFY(!reply.body.contains("not for the web"));
    if (!contentType.isEmpty())
        QVERIFY2(reply.headers.value("content-type").startsWith(contentType.toLatin1()),
                 reply.headers.value("content-type").constData());
    if (!bodyContains.isEmpty())
        QVERIFY2(QString::fromUtf8(reply.body).contains(bodyContains), reply.body.constData());
}

// Rows with an empty uid must be refused. The accepted rows use the two sample accounts, one whose
// name contains a space, which form encoding sends as %20. An upper-case DEMO and a password
// belonging to the other account must both be refused.
void TestStorefrontService::oauthLogin_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("uid");

    QTest::newRow("demo account") << "demo"
                                  << "demo123"
                                  << "10001";
    QTest::newRow("name with a space") << QStringLiteral("测试 用户") << "test123"
                                       << "10002";
    QTest::newRow("wrong password") << "demo"
                                    << "demo124"
                                    << "";
    QTest::newRow("empty password") << "demo"
                                    << ""
                                    << "";
    QTest::newRow("no user name") << ""
                                  << "demo123"
                                  << "";
    QTest::newRow("unknown user") << "nobody"
                                  << "demo123"
                                  << "";
    QTest::newRow("name in other case") << "DEMO"
                                        << "demo123"
                                        << "";
    QTest::newRow("password of another user") << "demo"
                                              << "test123"
                                              << "";
}

// Posts the credentials form-encoded, and the HTTP status is 200 either way. A refusal has status
// 0, the fixed message and no data member. Success has status 1, the uid, the user name echoed
// back, a 32-digit lower-case hex authToken and a non-empty timeleft.
void TestStorefrontService::oauthLogin()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, uid);

    const StorefrontProcess::Reply reply =
        m_samples->request("POST", "/api/oauth/login", formEncoded({{"username", username}, {"password", password}}),
                           "application/x-www-form-urlencoded");
    QCOMPARE(reply.status, 200);
    const QJsonObject json = reply.json();
    if (uid.isEmpty()) {
        QCOMPARE(json.value("status").toInt(), 0);
        QCOMPARE(json.value("msg").toString(), QStringLiteral("用户名或密码错误"));
        QVERIFY(!json.contains("data"));
        return;
    }
    QCOMPARE(json.value("status").toInt(), 1);
    const QJsonObject data = json.value("data").toObject();
    QCOMPARE(data.value("uid").toString(), uid);
    QCOMPARE(data.value("username").toString(), username);
    QVERIFY(QRegularExpression("^[0-9a-f]{32}$").match(data.value("authToken").toString()).hasMatch());
    QVERIFY(!data.value("timeleft").toString().isEmpty());
}

// Each outcome has its own fixed message: success, wrong credentials, missing user name and
// missing password.
void TestStorefrontService::passwordLogin_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("message");

    QTest::newRow("right password") << "demo"
                                    << "demo123"
                                    << "10001" << QStringLiteral("登录成功");
    QTest::newRow("wrong password") << "demo"
                                    << "nope"
                                    << "" << QStringLiteral("用户名或密码错误");
    QTest::newRow("no user name") << ""
                                  << "demo123"
                                  << "" << QStringLiteral("请输入您的用户名");
    QTest::newRow("no password") << "demo"
                                 << ""
                                 << "" << QStringLiteral("请输入您的账号密码");
}

// Sends the credentials as query parameters of a GET with format=json. QJsonValue::toBool gives
// false for anything but a JSON boolean, so success must be sent as true, while a refusal may use
// false or any non-boolean.
void TestStorefrontService::passwordLogin()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, uid);
    QFETCH(QString, message);

    const QString path = "/app/loginApp?" + query({{"username", username},
                                                   {"password", password},
                                                   {"deviceId", "ririz"},
                                                   {"productCode", "GC01"},
                                                   {"format", "json"}});
    const QJsonObject json = m_samples->request("GET", path).json();
    QCOMPARE(json.value("msg").toString(), message);
    // Compared as a boolean against whether a uid is expected.
    QCOMPARE(json.value("status").toBool(), !uid.isEmpty());
    if (uid.isEmpty())
        return;
    // The fields the client's login page hands on with "loginSuccess".
    const QJsonObject data = json.value("data").toObject();
    QVERIFY(!data.value("authToken").toString().isEmpty());
    const QJsonObject userData = data.value("userData").toObject();
    QCOMPARE(userData.value("uid").toString(), uid);
    QCOMPARE(userData.value("username").toString(), username);
    QVERIFY(!userData.value("ptToken").toString().isEmpty());
    QCOMPARE(data.value("extData").toObject().value("nickName").toString(), QStringLiteral("演示玩家"));
    QVERIFY(data.value("extData").toObject().value("avatar").isString());
}

// codeToUse 'sent' uses the code the server stored for the phone, 'wrong' a different six-digit
// code, and 'none' an empty one. A number one digit short gets no code at all. 'code used twice'
// sends the right code twice, and the second attempt is refused.
void TestStorefrontService::phoneLogin_data()
{
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("codeSent");
    QTest::addColumn<QString>("codeToUse"); // "sent", "wrong" or "none"
    QTest::addColumn<int>("attempts");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("message");

    QTest::newRow("right code") << "13800138000" << true << "sent" << 1 << "10001" << QStringLiteral("登录成功");
    QTest::newRow("code used twice") << "13800138000" << true << "sent" << 2 << ""
                                     << QStringLiteral("验证码错误或已过期");
    QTest::newRow("wrong code") << "13800138000" << true << "wrong" << 1 << "" << QStringLiteral("验证码错误或已过期");
    QTest::newRow("no code") << "13800138000" << true << "none" << 1 << "" << QStringLiteral("请输入手机号和验证码");
    QTest::newRow("number too short") << "1380013800" << false << "sent" << 1 << ""
                                      << QStringLiteral("请输入手机号和验证码");
    QTest::newRow("unregistered number") << "13700137000" << true << "sent" << 1 << ""
                                         << QStringLiteral("该手机号尚未注册");
}

// Requests a code first. The reply status must say whether one was sent, and smsCode must return
// it, or an empty string when none was sent. The login is then sent attempts times, and only the
// last answer is checked.
void TestStorefrontService::phoneLogin()
{
    QFETCH(QString, phone);
    QFETCH(bool, codeSent);
    QFETCH(QString, codeToUse);
    QFETCH(int, attempts);
    QFETCH(QString, uid);
    QFETCH(QString, message);

    const QJsonObject sent = m_samples
                                 ->request("GET", "/app/sendPhoneCode?" + query({{"phone", phone},
                                                                                 {"sendType", "1"},
                                                                                 {"productCode", "GC01"},
                                                                                 {"deviceId", "ririz"},
                                                                                 {"format", "json"}}))
                                 .json();
    QCOMPARE(sent.value("status").toBool(), codeSent);
    QVERIFY(!sent.value("msg").toString().isEmpty());
    const QString code = m_samples->smsCode(phone);
    QCOMPARE(code.isEmpty(), !codeSent);

    QString used = codeToUse == "sent" ? code : codeToUse == "wrong" ? QString("000000") : QString();
    // If the server happens to issue 000000, the wrong code switches to 111111 so that it stays
    // wrong.
    if (codeToUse == "wrong" && code == used)
        used = "111111";
    QJsonObject json;
    // Only the last answer is kept, so with two attempts the check sees how the server treats a
    // code that was already used.
    for (int attempt = 0; attempt < attempts; ++attempt) {
        json = m_samples
                   ->request("GET", "/app/loginByPhone?" + query({{"phone", phone},
                                                                  {"code", used},
                                                                  {"productCode", "GC01"},
                                                                  {"deviceId", "ririz"},
                                                                  {"format", "json"}}))
                   .json();
    }
    QCOMPARE(json.value("msg").toString(), message);
    QCOMPARE(json.value("status").toBool(), !uid.isEmpty());
    if (!uid.isEmpty())
        QCOMPARE(json.value("data").toObject().value("userData").toObject().value("uid").toString(), uid);
}

// Walks the QR sign-in. Polling gives code 100 until the token is marked scanned for a known user,
// then 200 with that user's data. markQrScanned refuses an unknown user. After one successful poll
// the token answers 101, and so do an unknown token and an empty one.
void TestStorefrontService::qrLogin()
{
    const QJsonObject created =
        m_samples
            ->request("POST", "/open/qrUrlcreate", formEncoded({{"logintype", "2"}, {"t_s", "1700000000000"}}),
                      "application/x-www-form-urlencoded")
            .json();
    QVERIFY(created.value("status").toBool());
    const QString token = created.value("data").toObject().value("token").toString();
    const QString qrurl = created.value("data").toObject().value("qrurl").toString();
    QVERIFY(!token.isEmpty());
    // The QR URL must embed the token it was created for.
    QVERIFY(qrurl.contains(token));

    auto poll = [this](const QString& token) {
        return m_samples
            ->request("POST", "/open/ckTokenLoginRiRiz?from=pcapp",
                      formEncoded({{"logintype", "2"}, {"t_s", "1"}, {"token", token}, {"redirect", ""}}),
                      "application/x-www-form-urlencoded")
            .json();
    };
    QCOMPARE(poll(token).value("code").toInt(), 100);
    // A second poll before scanning must still give 100, so polling alone does not consume or
    // expire the token.
    QCOMPARE(poll(token).value("code").toInt(), 100);
    QVERIFY(!m_samples->markQrScanned(token, "nobody"));
    QVERIFY(m_samples->markQrScanned(token, "demo"));

    const QJsonObject confirmed = poll(token);
    QCOMPARE(confirmed.value("code").toInt(), 200);
    QVERIFY(confirmed.value("status").toBool());
    const QJsonObject data = confirmed.value("data").toObject();
    QCOMPARE(data.value("userData").toObject().value("username").toString(), QString("demo"));
    QCOMPARE(data.value("userData").toObject().value("uid").toString(), QString("10001"));
    QVERIFY(!data.value("authToken").toString().isEmpty());

    // A code signs in once; unknown codes have expired.
    QCOMPARE(poll(token).value("code").toInt(), 101);
    QCOMPARE(poll("0123456789abcdef0123456789abcdef").value("code").toInt(), 101);
    QCOMPARE(poll("").value("code").toInt(), 101);
}

// The data contains <, " and >, so the test can see them escaped in the SVG and never written raw.
// A different data value must give a different image.
void TestStorefrontService::qrCodeImage()
{
    const QString data = "http://127.0.0.1/open/qrScan?token=abc&x=<\"quoted\">";
    // The data is percent-encoded whole, so the & and = inside it stay part of the value instead
    // of starting new query parameters.
    const StorefrontProcess::Reply reply =
        m_samples->request("GET", "/open/qrImgCreate?data=" + QString::fromLatin1(QUrl::toPercentEncoding(data)));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.headers.value("content-type"), QByteArray("image/svg+xml"));
    QVERIFY(reply.body.contains("<svg"));
    QVERIFY(reply.body.contains("&lt;&quot;quoted&quot;&gt;"));
    QVERIFY(!reply.body.contains("<\"quoted\">"));
    const StorefrontProcess::Reply other = m_samples->request("GET", "/open/qrImgCreate?data=other");
    QVERIFY(other.body != reply.body);
}

// The first page holds four messages, each with all six fields as strings. unreadCount must equal
// the number of messages with isRead "0". Page 2 returns an empty list.
void TestStorefrontService::messageList()
{
    const QString path = "/app/getRiRizMessage?" + query({{"format", "json"},
                                                          {"platform", "0"},
                                                          {"authToken", "t"},
                                                          {"deviceId", "ririz"},
                                                          {"channelCode", "ririz"},
                                                          {"productCode", "GC01"},
                                                          {"defaultAvatar", ""},
                                                          {"type", "list_myInfo"},
                                                          {"whereType", "0"},
                                                          {"page", "1"}});
    const QJsonObject json = m_samples->request("GET", path).json();
    QVERIFY(json.value("status").toBool());
    const QJsonObject data = json.value("data").toObject();
    const QJsonArray list = data.value("list").toArray();
    QCOMPARE(list.size(), 4);
    int unread = 0;
    for (const QJsonValue& value : list) {
        const QJsonObject message = value.toObject();
        for (const char* field : {"id", "title", "content", "createTime", "isRead", "type"})
            QVERIFY2(message.value(field).isString(), field);
        // The comparison adds 1 for each unread message and 0 otherwise.
        unread += message.value("isRead").toString() == "0";
    }
    QCOMPARE(data.value("unreadCount").toInt(), unread);
    QCOMPARE(m_samples->request("GET", "/app/getRiRizMessage?page=2").json().value("data").toObject().value("list"),
             QJsonArray());
}

// unreadAfter is the unread count after the action. The rows imply three unread messages at the
// start, one of them message 1 and another invitation 5001. Reading message 1 or answering the
// invitation either way drops the count to 2. Reading the already read message 4, or any failed
// action, leaves 3.
void TestStorefrontService::messageActions_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("status");
    QTest::addColumn<int>("unreadAfter");

    QTest::newRow("read a message") << "/app/readMessage?id=1" << true << 2;
    QTest::newRow("read a read message") << "/app/readMessage?id=4" << true << 3;
    QTest::newRow("read an unknown message") << "/app/readMessage?id=999" << false << 3;
    QTest::newRow("accept the invitation") << "/app/applyGroupDo?nid=5001&type=1" << true << 2;
    QTest::newRow("refuse the invitation") << "/app/applyGroupDo?nid=5001&type=2" << true << 2;
    QTest::newRow("unknown invitation") << "/app/applyGroupDo?nid=77&type=1" << false << 3;
    QTest::newRow("bad answer") << "/app/applyGroupDo?nid=5001&type=9" << false << 3;
}

// Each row assumes the same starting messages, which relies on init resetting the sample server
// before every row. Every answer must carry a non-empty msg, whether it succeeded or not.
void TestStorefrontService::messageActions()
{
    QFETCH(QString, path);
    QFETCH(bool, status);
    QFETCH(int, unreadAfter);

    const QJsonObject json = m_samples->request("GET", path).json();
    QCOMPARE(json.value("status").toBool(), status);
    QVERIFY(!json.value("msg").toString().isEmpty());
    const QJsonObject list = m_samples->request("GET", "/app/getRiRizMessage?page=1").json();
    QCOMPARE(list.value("data").toObject().value("unreadCount").toInt(), unreadAfter);
    // An invitation is answered once.
    if (path.contains("applyGroupDo") && status)
        QCOMPARE(m_samples->request("GET", path).json().value("status").toBool(), false);
}

// The test server was started with update.bin, so /api/update reports its MD5 as lower-case hex,
// together with a URL serving exactly those 54321 bytes. bytes=50000-54321 in the N-TOTAL form
// gives the last 54321 - 50000 = 4321 bytes.
void TestStorefrontService::launcherUpdate()
{
    const QJsonObject json = m_server->request("GET", "/api/update").json();
    QCOMPARE(json.value("status").toInt(), 1);
    const QJsonObject data = json.value("data").toObject();
    QCOMPARE(data.value("md5").toString(),
             QString::fromLatin1(QCryptographicHash::hash(m_update, QCryptographicHash::Md5).toHex()));
    const Download download = get(QUrl(data.value("url").toString()));
    QCOMPARE(download.status, 200);
    QVERIFY(download.body == m_update);
    const Download tail = get(QUrl(data.value("url").toString()), {{"Range", "bytes=50000-54321"}});
    QCOMPARE(tail.status, 206);
    QVERIFY(tail.body == m_update.mid(50000));
}

// The sample server got no --update-file, so the update API reports status 0 and the update path
// answers 404.
void TestStorefrontService::noLauncherUpdatePublished()
{
    QCOMPARE(m_samples->request("GET", "/api/update").json().value("status").toInt(), 0);
    QCOMPARE(m_samples->request("GET", "/update/launcher").status, 404);
}

// Serves a 1 GiB package (1 << 30 = 1073741824 bytes) from a separate server over its own
// catalogue directory. The server's resident memory, sampled about every 16 MiB received, must
// stay within 64 MiB of its value right after start, and the last four bytes must read 'tail'.
void TestStorefrontService::largeFileStreamsWithFlatMemory()
{
    constexpr qint64 size = qint64(1) << 30;
    const QString dir = m_dir.filePath("large");
    QVERIFY(QDir().mkpath(dir));
    {
        // Sparse: a gigabyte that costs no disk.
        QFile big(QDir(dir).filePath("big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        // resize extends the file without writing its bytes; only the last four bytes are written,
        // at offset size - 4.
        QVERIFY(big.resize(size));
        QVERIFY(big.seek(size - 4));
        QCOMPARE(big.write("tail"), qint64(4));
    }
    // Only id, name and package are given, which is enough for /files to serve the package.
    QVERIFY(writeFile(QDir(dir).filePath("9100.json"),
                      jsonText({{"productId", "9100"}, {"productName", "Big"}, {"package", "big.bin"}})));
    StorefrontProcess server(dir);
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // Taken after start and before the download, as the reference the growth is measured against.
    const qint64 baselineKb = residentKb(server.processId());
    QVERIFY(baselineKb > 0);

    QNetworkRequest request(server.url("/files/9100/big.bin"));
    std::unique_ptr<QNetworkReply> reply(m_network.get(request));
    // Caps Qt's read buffer at 1 MiB so the test process itself never holds the gigabyte; the
    // readyRead handler drains it.
    reply->setReadBufferSize(1 << 20);
    qint64 received = 0;
    qint64 peakKb = baselineKb;
    qint64 nextSample = 0;
    QByteArray last;
    QObject::connect(reply.get(), &QNetworkReply::readyRead, [&] {
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        // Keeps only the last four bytes seen, joined with the previous tail, so a 'tail' split
        // across two chunks is still caught.
        last = (last + chunk).right(4);
        // nextSample starts at 0, so the first chunk takes a sample. Each sample schedules the
        // next one 16 << 20 = 16777216 bytes later, and a failed read of -1 can never raise the
        // peak.
        if (received >= nextSample) {
            peakKb = qMax(peakKb, residentKb(server.processId()));
            nextSample = received + (16 << 20);
        }
    });
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    // 240 seconds, far above downloadTimeoutMs, to allow for a gigabyte on a slow machine.
    QVERIFY(finished.wait(240000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QCOMPARE(received, size);
    QCOMPARE(last, QByteArray("tail"));
    // 64 * 1024 kB is 64 MiB of growth over the baseline.
    QVERIFY2(peakKb - baselineKb < 64 * 1024,
             qPrintable(QString("resident memory grew from %1 kB to %2 kB").arg(baselineKb).arg(peakKb)));
}

// Runs the tests without a GUI application. The moc include provides the meta-object code for the
// Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(TestStorefrontService)
#include "tst_storefront_service.moc"
