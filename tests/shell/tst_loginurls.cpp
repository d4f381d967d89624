#include "TempAppDir.h"
#include "app/QApi.h"
#include "shell/LoginUrls.h"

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

QTEST_GUILESS_MAIN(TestLoginUrls)
#include "tst_loginurls.moc"
