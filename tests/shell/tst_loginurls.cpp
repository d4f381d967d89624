#include "TempAppDir.h"
#include "app/QApi.h"
#include "shell/bridge/PageTrust.h"
#include "shell/signin/LoginUrls.h"

#include <QUrl>
#include <QtTest>

using QueryMap = QMap<QString, QString>;
Q_DECLARE_METATYPE(QueryMap)

namespace {

const QString kDefaultSign = QStringLiteral("3f1c8e2a9b7d4f6e0a5c1b8d2e7f9a43");

} // namespace

class TestLoginUrls : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void signInUrl_data();
    void signInUrl();
    void successUrl_data();
    void successUrl();
    void parseSuccessQuery_data();
    void parseSuccessQuery();
    void isSuccessUrl_data();
    void isSuccessUrl();
    void pageTrust_data();
    void pageTrust();

private:
    void useConfig(const QByteArray& config, const QByteArray& channel = {});

    std::unique_ptr<TempAppDir> m_appDir;
};

void TestLoginUrls::useConfig(const QByteArray& config, const QByteArray& channel)
{
    m_appDir = std::make_unique<TempAppDir>();
    QVERIFY(m_appDir->isValid());
    m_appDir->writeFile(QStringLiteral("config"), config);
    if (!channel.isEmpty())
        m_appDir->writeFile(QStringLiteral("channel_id.txt"), channel);
    QApi::setApplicationDirOverride(m_appDir->path());
    QApi::resetInstance();
}

void TestLoginUrls::cleanup()
{
    QApi::resetInstance();
    QApi::setApplicationDirOverride({});
    m_appDir.reset();
}

void TestLoginUrls::signInUrl_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QString>("expected");

    const QString tail =
        QStringLiteral("&sign=") + kDefaultSign + QStringLiteral("&stopClose=1&theme=vizeVadaviv&lang=en");
    QTest::newRow("home storefront")
        << QByteArray(R"({"apiHost":"http://127.0.0.1:8080","productCode":"p1","lang":"en"})") << QByteArray()
        << QStringLiteral("http://127.0.0.1:8080//open/oauth?openId=vizeVadaviv"
                          "&successUrl=http://127.0.0.1:8080/open/loginSuccess&productCode=p1&channelCode=default") +
               tail;
    QTest::newRow("oversea 1")
        << QByteArray(R"({"apiHost":"http://h","productCode":"p1","lang":"en","oversea":"1","openId":"o2"})")
        << QByteArray()
        << QStringLiteral("http://h//openapi/oauth?openId=o2&successUrl=http://h/open/loginSuccess&productCode=p1"
                          "&channelCode=default") +
               tail;
    QTest::newRow("oversea other than 1 is home")
        << QByteArray(R"({"apiHost":"http://h","productCode":"p1","lang":"en","oversea":"true"})") << QByteArray()
        << QStringLiteral("http://h//open/oauth?openId=vizeVadaviv&successUrl=http://h/open/loginSuccess"
                          "&productCode=p1&channelCode=default") +
               tail;
    QTest::newRow("login params appended unchanged, channel file")
        << QByteArray(R"({"apiHost":"http://h","productCode":"p1","lang":"en","loginParams":"&from=pc&q=a b"})")
        << QByteArray("ch42")
        << QStringLiteral("http://h//open/oauth?openId=vizeVadaviv&successUrl=http://h/open/loginSuccess"
                          "&productCode=p1&channelCode=ch42") +
               tail + QStringLiteral("&from=pc&q=a b");
    QTest::newRow("configured success URL and sign")
        << QByteArray(R"({"apiHost":"http://h","productCode":"p1","lang":"zh","loginSuccessUrl":"https://)"
                      R"(auth.example.test/ok","loginSign":"00112233445566778899aabbccddeeff"})")
        << QByteArray()
        << QStringLiteral("http://h//open/oauth?openId=vizeVadaviv&successUrl=https://auth.example.test/ok"
                          "&productCode=p1&channelCode=default&sign=00112233445566778899aabbccddeeff"
                          "&stopClose=1&theme=vizeVadaviv&lang=zh");
}

void TestLoginUrls::signInUrl()
{
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, channel);
    QFETCH(QString, expected);

    useConfig(config, channel);
    QCOMPARE(LoginUrls::signInUrl(), expected);
}

void TestLoginUrls::successUrl_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("hostFragment");
    QTest::addColumn<QString>("sign");

    QTest::newRow("defaults from the api host")
        << QByteArray(R"({"apiHost":"http://127.0.0.1:8080"})")
        << QStringLiteral("http://127.0.0.1:8080/open/loginSuccess") << QStringLiteral("127.0.0.1") << kDefaultSign;
    QTest::newRow("host taken from the configured URL")
        << QByteArray(R"({"apiHost":"http://h","loginSuccessUrl":"https://auth.example.test:9/ok?x=1"})")
        << QStringLiteral("https://auth.example.test:9/ok?x=1") << QStringLiteral("auth.example.test") << kDefaultSign;
    QTest::newRow("configured fragment and sign")
        << QByteArray(R"({"apiHost":"http://h","loginSuccessHost":"example","loginSign":"ffff"})")
        << QStringLiteral("http://h/open/loginSuccess") << QStringLiteral("example") << QStringLiteral("ffff");
    QTest::newRow("no storefront: no host to recognise")
        << QByteArray("{}") << QStringLiteral("open/loginSuccess") << QString() << kDefaultSign;
}

void TestLoginUrls::successUrl()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, url);
    QFETCH(QString, hostFragment);
    QFETCH(QString, sign);

    useConfig(config);
    QCOMPARE(LoginUrls::successUrl(), url);
    QCOMPARE(LoginUrls::successHostFragment(), hostFragment);
    QCOMPARE(LoginUrls::sign(), sign);
}

void TestLoginUrls::parseSuccessQuery_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QueryMap>("expected");
    QTest::addColumn<bool>("hasCredentials");

    const QString base = QStringLiteral("http://127.0.0.1:8080/open/loginSuccess?");
    QTest::newRow("all fields") << base + "uid=7&username=bob&authToken=tok&timeleft=30"
                                << QueryMap{{"uid", "7"}, {"username", "bob"}, {"authToken", "tok"}, {"timeleft", "30"}}
                                << true;
    QTest::newRow("missing username") << base + "uid=7&authToken=tok" << QueryMap{{"uid", "7"}, {"authToken", "tok"}}
                                      << true;
    QTest::newRow("double-encoded Chinese username")
        << base + "uid=7&username=%25E5%25BC%25A0%25E4%25B8%2589&authToken=tok"
        << QueryMap{{"uid", "7"}, {"username", QStringLiteral("张三")}, {"authToken", "tok"}} << true;
    QTest::newRow("once-encoded Chinese username")
        << base + "uid=7&username=%E5%BC%A0&authToken=tok"
        << QueryMap{{"uid", "7"}, {"username", QStringLiteral("张")}, {"authToken", "tok"}} << true;
    QTest::newRow("double-encoded token with plus and equals")
        << base + "uid=7&authToken=a%252Bb%253D" << QueryMap{{"uid", "7"}, {"authToken", "a+b="}} << true;
    QTest::newRow("other items decoded once")
        << base + "uid=7&authToken=t&timeleft=%2541" << QueryMap{{"uid", "7"}, {"authToken", "t"}, {"timeleft", "%41"}}
        << true;
    QTest::newRow("repeated item: the later one wins")
        << base + "uid=1&authToken=a&uid=2" << QueryMap{{"uid", "2"}, {"authToken", "a"}} << true;
    QTest::newRow("empty token counts as present")
        << base + "uid=7&authToken=" << QueryMap{{"uid", "7"}, {"authToken", ""}} << true;
    QTest::newRow("no token") << base + "uid=7&username=bob" << QueryMap{{"uid", "7"}, {"username", "bob"}} << false;
    QTest::newRow("no uid") << base + "authToken=t" << QueryMap{{"authToken", "t"}} << false;
    QTest::newRow("no query") << QStringLiteral("http://127.0.0.1:8080/open/loginSuccess") << QueryMap() << false;
}

void TestLoginUrls::parseSuccessQuery()
{
    QFETCH(QString, url);
    QFETCH(QueryMap, expected);
    QFETCH(bool, hasCredentials);

    const QueryMap query = LoginUrls::parseSuccessQuery(QUrl(url));
    QCOMPARE(query, expected);
    QCOMPARE(LoginUrls::hasCredentials(query), hasCredentials);
}

void TestLoginUrls::isSuccessUrl_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("success");

    const QByteArray home = R"({"apiHost":"http://127.0.0.1:8080"})";
    const QString ok = QStringLiteral("http://127.0.0.1:8080/open/loginSuccess");
    QTest::newRow("the success URL with a query") << home << ok + "?uid=1&authToken=t" << true;
    QTest::newRow("default port written out")
        << QByteArray(R"({"apiHost":"http://h"})") << QStringLiteral("http://h:80/open/loginSuccess?uid=1") << true;
    QTest::newRow("scheme in capitals") << home << QStringLiteral("HTTP://127.0.0.1:8080/open/loginSuccess?uid=1")
                                        << true;
    QTest::newRow("success host in another site's query")
        << home << QStringLiteral("http://localhost:8080/landing.html?next=127.0.0.1&uid=666&authToken=EVIL") << false;
    QTest::newRow("same host, other port")
        << home << QStringLiteral("http://127.0.0.1:9090/open/loginSuccess?uid=1") << false;
    QTest::newRow("same host, https") << home << QStringLiteral("https://127.0.0.1:8080/open/loginSuccess?uid=1")
                                      << false;
    QTest::newRow("longer path") << home << ok + "Evil?uid=1" << false;
    QTest::newRow("path in other case") << home << QStringLiteral("http://127.0.0.1:8080/open/LOGINSUCCESS?uid=1")
                                        << false;
    QTest::newRow("success URL as user info")
        << home << QStringLiteral("http://127.0.0.1:8080@evil.test/open/loginSuccess?uid=1") << false;
    QTest::newRow("configured success URL")
        << QByteArray(R"({"apiHost":"http://h/","loginSuccessUrl":"https://auth.example.test:9/ok"})")
        << QStringLiteral("https://auth.example.test:9/ok?uid=1&authToken=t") << true;
    QTest::newRow("configured host fragment must be in the host")
        << QByteArray(R"({"apiHost":"http://h/","loginSuccessHost":"example"})")
        << QStringLiteral("http://h/open/loginSuccess?uid=1&example=1") << false;
    QTest::newRow("no storefront configured") << QByteArray("{}") << QStringLiteral("open/loginSuccess") << false;
}

void TestLoginUrls::isSuccessUrl()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, url);
    QFETCH(bool, success);

    useConfig(config);
    QCOMPARE(LoginUrls::isSuccessUrl(QUrl(url)), success);
}

void TestLoginUrls::pageTrust_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("trusted");

    // apiHost http://127.0.0.1:8080/, website https://www.store.test, paySite http://pay.store.test:81/pay,
    // success URL https://auth.store.test/ok.
    QTest::newRow("storefront page") << "http://127.0.0.1:8080/app/vizeVadaviv?authToken=x" << true;
    QTest::newRow("website") << "https://www.store.test/news" << true;
    QTest::newRow("website default port written out") << "https://www.store.test:443/news" << true;
    QTest::newRow("pay site") << "http://pay.store.test:81/other" << true;
    QTest::newRow("sign-in success host") << "https://auth.store.test/x" << true;
    QTest::newRow("bundled page") << "qrc:/html/systemConf.html" << true;
    QTest::newRow("storefront host by another name") << "http://localhost:8080/app/vizeVadaviv" << false;
    QTest::newRow("storefront host, other port") << "http://127.0.0.1:8081/" << false;
    QTest::newRow("website over http") << "http://www.store.test/news" << false;
    QTest::newRow("pay site, default port") << "http://pay.store.test/pay" << false;
    QTest::newRow("suffix of a trusted host") << "https://evil.www.store.test/" << false;
    QTest::newRow("trusted host as user info") << "http://127.0.0.1:8080@evil.test/" << false;
    QTest::newRow("local file") << "file:///etc/passwd" << false;
    QTest::newRow("data URL") << "data:text/html,<script>1</script>" << false;
    QTest::newRow("blank page") << "about:blank" << false;
}

void TestLoginUrls::pageTrust()
{
    QFETCH(QString, url);
    QFETCH(bool, trusted);

    useConfig(R"({"apiHost":"http://127.0.0.1:8080","website":"https://www.store.test","paySite":)"
              R"("http://pay.store.test:81/pay","loginSuccessUrl":"https://auth.store.test/ok"})");
    const PageTrust trust = PageTrust::storefront();
    QCOMPARE(trust.isTrusted(QUrl(url)), trusted);
    // The game window adds the one origin of its game and nothing more.
    const PageTrust game = trust.including(QStringLiteral("https://games.test:8443/play/index.html"));
    QVERIFY(game.isTrusted(QUrl(QStringLiteral("https://games.test:8443/other"))));
    QVERIFY(!game.isTrusted(QUrl(QStringLiteral("https://games.test/other"))));
    QCOMPARE(game.isTrusted(QUrl(url)), trusted);
}

QTEST_GUILESS_MAIN(TestLoginUrls)
#include "tst_loginurls.moc"
