#include "shell/bridge/PageCall.h"
#include "shell/bridge/PageScripts.h"

#include <QJSEngine>
#include <QtTest>

using Quote = PageCall::Quote;
Q_DECLARE_METATYPE(PageCall::Quote)

namespace {

QString lone(ushort code)
{
    return QString(QChar(code));
}

} // namespace

// The texts pages run must be exactly what the pages were written against, and a value must reach the page
// unchanged whatever characters it holds.
class TestPageCall : public QObject
{
    Q_OBJECT

private slots:
    void escape_data();
    void escape();
    void literalRoundTrips_data();
    void literalRoundTrips();
    void callArgumentsRoundTrip();
    void pageCalls_data();
    void pageCalls();
    void injectedScripts();
    void injectionOrder();
    void injectedValuesAreEscaped();
};

void TestPageCall::escape_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QChar>("quote");
    QTest::addColumn<QString>("expected");

    const QChar single('\'');
    const QChar dbl('"');
    QTest::newRow("empty") << "" << single << "";
    QTest::newRow("ordinary") << "kaishixiazai 0.00 0B/0B" << single << "kaishixiazai 0.00 0B/0B";
    QTest::newRow("Chinese unchanged") << "您的磁盘空间不足，请清理" << single << "您的磁盘空间不足，请清理";
    QTest::newRow("single quote in single") << "Tom's Game" << single << "Tom\\'s Game";
    QTest::newRow("double quote in single untouched") << "say \"hi\"" << single << "say \"hi\"";
    QTest::newRow("double quote in double") << "say \"hi\"" << dbl << "say \\\"hi\\\"";
    QTest::newRow("single quote in double untouched") << "Tom's" << dbl << "Tom's";
    QTest::newRow("backslash") << "C:\\Games\\x" << single << "C:\\\\Games\\\\x";
    QTest::newRow("backslash before quote") << "\\'" << single << "\\\\\\'";
    QTest::newRow("line feed") << "a\nb" << single << "a\\nb";
    QTest::newRow("carriage return") << "a\r\nb" << single << "a\\r\\nb";
    QTest::newRow("tab and NUL") << QString::fromLatin1("a\tb\0c", 5) << single << "a\\x09b\\x00c";
    QTest::newRow("DEL") << QString(QChar(0x7f)) << single << "\\x7f";
    QTest::newRow("U+2028 U+2029") << QString::fromUtf16(u"a\u2028b\u2029c") << single << "a\\u2028b\\u2029c";
    QTest::newRow("script end") << "</script><script>alert(1)</script>" << single
                                << "<\\/script><script>alert(1)<\\/script>";
    QTest::newRow("slash alone untouched") << "a/b" << single << "a/b";
    QTest::newRow("injection attempt") << "');alert(1);('" << single << "\\');alert(1);(\\'";
    QTest::newRow("emoji pair kept") << QString::fromUtf16(u"\U0001F3AE") << single
                                     << QString::fromUtf16(u"\U0001F3AE");
    QTest::newRow("lone high surrogate") << lone(0xd83c) + "x" << single << "\\ud83cx";
    QTest::newRow("lone low surrogate") << lone(0xdfae) << single << "\\udfae";
}

void TestPageCall::escape()
{
    QFETCH(QString, value);
    QFETCH(QChar, quote);
    QFETCH(QString, expected);
    QCOMPARE(PageCall::escape(value, quote), expected);
}

void TestPageCall::literalRoundTrips_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<Quote>("quote");

    const QList<QPair<const char*, QString>> values{
        {"empty", ""},
        {"quotes", "it's \"quoted\""},
        {"backslashes", "\\\\server\\share\\"},
        {"trailing backslash", "end\\"},
        {"line breaks", "one\ntwo\r\nthree\r"},
        {"separators", QString::fromUtf16(u"x\u2028y\u2029z")},
        {"control characters", QString::fromLatin1("\0\x01\x1f\x7f\t\b\f\v", 8)},
        {"script end", "</script><!-- </SCRIPT>"},
        {"Chinese", "游戏中心 – 下载"},
        {"emoji", QString::fromUtf16(u"\U0001F3AE play")},
        {"lone surrogates", lone(0xd800) + "a" + lone(0xdc00)},
        {"escape lookalikes", "\\n \\x41 \\u0041 ${x} `t`"},
    };
    for (const auto& value : values) {
        QTest::newRow(QByteArray(value.first).append(", single").constData()) << value.second << Quote::Single;
        QTest::newRow(QByteArray(value.first).append(", double").constData()) << value.second << Quote::Double;
    }
}

void TestPageCall::literalRoundTrips()
{
    QFETCH(QString, value);
    QFETCH(Quote, quote);

    const QString literal = PageCall::literal(value, quote);
    QVERIFY(!literal.contains(QLatin1String("</")));
    QVERIFY(!literal.contains(QLatin1Char('\n')));
    QVERIFY(!literal.contains(QLatin1Char('\r')));

    QJSEngine engine;
    const QJSValue result = engine.evaluate(literal);
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QVERIFY(result.isString());
    QCOMPARE(result.toString(), value);
}

void TestPageCall::callArgumentsRoundTrip()
{
    // A hostile value stays one argument: the call still receives exactly three texts.
    const QStringList args{"1001", "');window.hacked=1;('", "a\"b\\c\nd</script>"};
    QJSEngine engine;
    engine.evaluate(QStringLiteral("var hacked = 0; function f(a, b, c) { return [a, b, c, arguments.length]; }"));
    for (Quote quote : {Quote::Single, Quote::Double}) {
        const QJSValue result = engine.evaluate(PageCall::call(QStringLiteral("f"), args, quote));
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        QCOMPARE(result.property(0).toString(), args.at(0));
        QCOMPARE(result.property(1).toString(), args.at(1));
        QCOMPARE(result.property(2).toString(), args.at(2));
        QCOMPARE(result.property(3).toInt(), 3);
        QCOMPARE(engine.globalObject().property(QStringLiteral("hacked")).toInt(), 0);
    }

    const QJSValue mixed =
        engine.evaluate(QStringLiteral("function setProductId(a, b) { return a + '|' + b; }") + QLatin1Char(';') +
                        PageCall::setProductId(QStringLiteral("7'7"), QStringLiteral("\"APP_PATH/run\" -x")));
    QCOMPARE(mixed.toString(), QStringLiteral("7'7|\"APP_PATH/run\" -x"));
}

void TestPageCall::pageCalls_data()
{
    QTest::addColumn<QString>("built");
    QTest::addColumn<QString>("expected");

    QTest::newRow("changeDownLoadStatus")
        << PageCall::changeDownLoadStatus("downGame", "1001", "kaishixiazai", "1", "0", "0", "0.00", "0B/0B")
        << "changeDownLoadStatus('downGame','1001','kaishixiazai','1','0','0','0.00','0B/0B')";
    QTest::newRow("changeDownload_error")
        << PageCall::changeDownloadError("1001", "xiazaishibai") << "changeDownload_error('1001','xiazaishibai')";
    QTest::newRow("updateLocalProductStatus true")
        << PageCall::updateLocalProductStatus("W3sicCI6MX1d", true) << "updateLocalProductStatus('W3sicCI6MX1d','1')";
    QTest::newRow("updateLocalProductStatus false")
        << PageCall::updateLocalProductStatus("", false) << "updateLocalProductStatus('','0')";
    QTest::newRow("resetGameDownload") << PageCall::resetGameDownload("1001") << "resetGameDownload('1001')";
    QTest::newRow("setUserInfo") << PageCall::setUserInfo("42", "玩家", "tok") << "setUserInfo('42','玩家','tok')";
    QTest::newRow("clearUserUnfo") << PageCall::clearUserInfo() << "clearUserUnfo()";
    QTest::newRow("channgeUsbStatus") << PageCall::changeUsbStatus(2) << "channgeUsbStatus('2')";
    QTest::newRow("setUsbDevices") << PageCall::setUsbDevices("W10=") << "setUsbDevices('W10=')";
    QTest::newRow("choseDefaultDevice") << PageCall::choseDefaultDevice("1") << "choseDefaultDevice('1')";
    QTest::newRow("stopAutoUpdate") << PageCall::stopAutoUpdate() << "stopAutoUpdate()";
    QTest::newRow("stopAutoUpdateNoTips") << PageCall::stopAutoUpdateNoTips() << "stopAutoUpdateNoTips()";
    QTest::newRow("clearUnReadaMessage") << PageCall::clearUnreadMessage() << "clearUnReadaMessage()";
    QTest::newRow("changeToFriendPage") << PageCall::changeToFriendPage() << "changeToFriendPage()";
    QTest::newRow("setLastClick") << PageCall::setLastClick(2) << "setLastClick(2)";
    QTest::newRow("layer.msg") << PageCall::layerMsg("您的磁盘空间不足，请清理")
                               << "layer.msg('您的磁盘空间不足，请清理',{icon:2})";
    QTest::newRow("setUseSound on") << PageCall::setUseSound(true) << "setUseSound(1);";
    QTest::newRow("setUseSound off") << PageCall::setUseSound(false) << "setUseSound(0);";
    QTest::newRow("setProductId") << PageCall::setProductId("1001", "APP_PATH/game")
                                  << "setProductId('1001',\"APP_PATH/game\")";
    QTest::newRow("setSystemConf") << PageCall::setSystemConf("eyJ1c2VTb3VuZCI6IjEifQ==")
                                   << "setSystemConf('eyJ1c2VTb3VuZCI6IjEifQ==')";
    QTest::newRow("setAppName") << PageCall::setAppName("Game Center") << "setAppName(\"Game Center\")";
    QTest::newRow("setPayUrl") << PageCall::setPayUrl("http://pay.example/") << "setPayUrl(\"http://pay.example/\")";
    QTest::newRow("setLanguage") << PageCall::setLanguage("e30=") << "setLanguage('e30=')";
    QTest::newRow("generic call") << PageCall::call("deleteDownTask", {"1001"}) << "deleteDownTask('1001')";
    QTest::newRow("generic double") << PageCall::call("setUserSelect", {"/home/u/Games"}, Quote::Double)
                                    << "setUserSelect(\"/home/u/Games\")";
    QTest::newRow("escaped in a call") << PageCall::changeDownloadError("1001", "can't write")
                                       << "changeDownload_error('1001','can\\'t write')";
}

void TestPageCall::pageCalls()
{
    QFETCH(QString, built);
    QFETCH(QString, expected);
    QCOMPARE(built, expected);
}

void TestPageCall::injectedScripts()
{
    QCOMPARE(PageScripts::doActionDefinition(),
             QStringLiteral("function doAction(action,data){var params = new Object();params.action = action;"
                            "params.data = data;window.bridge.callback(JSON.stringify(params));}"));
    QCOMPARE(PageScripts::channelStartup(),
             QStringLiteral("new QWebChannel(qt.webChannelTransport, function(channel) {window.bridge = "
                            "channel.objects.bridge;pageInit();})"));
    QCOMPARE(PageScripts::loginChannelStartup(),
             QStringLiteral("new QWebChannel(qt.webChannelTransport, function(channel) {window.bridge = "
                            "channel.objects.bridge;pageInit(); deviceId=\"ririz\" })"));
    QCOMPARE(PageScripts::loginDoActionDefinition("http://127.0.0.1:8080/"),
             PageScripts::doActionDefinition() +
                 QStringLiteral(";pageconfig.referrer=\"http://127.0.0.1:8080/\";checkPageAction()"));
    QCOMPARE(PageScripts::loginPageVariables("http://127.0.0.1:8080/", "abc"),
             QStringLiteral("apiHost='http://127.0.0.1:8080/';productCode='abc';console.log(apiHost);"));
    QCOMPARE(PageScripts::variable("authToken", "tok"), QStringLiteral("var authToken='tok'"));

    // The scripts are valid JavaScript.
    QJSEngine engine;
    for (const QString& script :
         {PageScripts::doActionDefinition(), PageScripts::channelStartup(), PageScripts::loginChannelStartup(),
          PageScripts::loginDoActionDefinition("h"), PageScripts::loginPageVariables("h", "p")}) {
        const QJSValue compiled = engine.evaluate(QStringLiteral("new Function(%1)").arg(PageCall::literal(script)));
        QVERIFY2(!compiled.isError(), qPrintable(script + QStringLiteral(": ") + compiled.toString()));
    }
}

void TestPageCall::injectionOrder()
{
    const QString doAction = PageScripts::doActionDefinition();
    const QString channel = PageScripts::channelStartup();

    QCOMPARE(PageScripts::mainPage("U0VU", "Centre", ""),
             QStringList({doAction, channel, "setSystemConf('U0VU')", "setAppName(\"Centre\")"}));
    QCOMPARE(PageScripts::mainPage("U0VU", "Centre", "http://pay/"),
             QStringList(
                 {doAction, channel, "setSystemConf('U0VU')", "setAppName(\"Centre\")", "setPayUrl(\"http://pay/\")"}));
    const QStringList game{channel,
                           doAction,
                           "var authToken='tok'",
                           "var productCode='pc'",
                           "var deviceId='ririz'",
                           "var apiHost='http://h/'"};
    QCOMPARE(PageScripts::gamePage("tok", "pc", "http://h/"), game);
    QCOMPARE(PageScripts::dialogPage("tok", "pc", "http://h/", "U0VU", ""), QStringList(game)
                                                                                << "setSystemConf('U0VU')");
    QCOMPARE(PageScripts::dialogPage("tok", "pc", "http://h/", "U0VU", "e30="), QStringList(game)
                                                                                    << "setSystemConf('U0VU')"
                                                                                    << "setLanguage('e30=')");
    QCOMPARE(PageScripts::loginPage("http://h/", "pc"),
             QStringList({PageScripts::loginChannelStartup(), PageScripts::loginDoActionDefinition("http://h/"),
                          PageScripts::loginPageVariables("http://h/", "pc")}));
}

void TestPageCall::injectedValuesAreEscaped()
{
    const QString token = QStringLiteral("a'b\"c\\d</script>");
    QJSEngine engine;
    for (const QString& script : PageScripts::gamePage(token, token, token).mid(2)) {
        const QJSValue result = engine.evaluate(script);
        QVERIFY2(!result.isError(), qPrintable(script));
    }
    QCOMPARE(engine.globalObject().property("authToken").toString(), token);
    QCOMPARE(engine.globalObject().property("apiHost").toString(), token);

    engine.installExtensions(QJSEngine::ConsoleExtension);
    QVERIFY(!engine.evaluate(PageScripts::loginPageVariables(token, token)).isError());
    QCOMPARE(engine.globalObject().property("productCode").toString(), token);

    engine.evaluate(QStringLiteral("var referrer; var pageconfig = {}; function checkPageAction() "
                                   "{ referrer = pageconfig.referrer; }"));
    const QJSValue result = engine.evaluate(PageScripts::loginDoActionDefinition(token));
    QVERIFY2(!result.isError(), qPrintable(result.toString()));
    QCOMPARE(engine.globalObject().property("referrer").toString(), token);
}

QTEST_GUILESS_MAIN(TestPageCall)
#include "tst_pagecall.moc"
