/*
 * Tests QApi, which reads an application folder's config file, channel_id.txt and a settings file
 * under Data/conf, and exposes their values to pages. Each case makes its own TempAppDir and
 * builds a QApi on that path. A second QApi on the same path is how a case proves that a value
 * reached disk. A settings file lacking closeAction is ignored, so cases build theirs from
 * kValidSettings through settingsWith. The page-facing setters and savers are checked for what
 * they accept and store, for the warning they log when they refuse, and for each
 * systemConfHasUpate signal they emit.
 */
#include "TempAppDir.h"
#include "app/CTool.h"
#include "app/QApi.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QSignalSpy>
#include <QtTest>

using Settings = QMap<QString, QString>;
// Lets QTest data columns carry the map. The alias gives the macro a name with no comma, which
// would otherwise split its argument.
Q_DECLARE_METATYPE(Settings)

namespace {

// A complete settings object that the loader accepts. useSound "0", laucherAppAfter "0" and
// closeAction "1" differ from the defaults, so a case can tell values read from the file from
// fallback values.
const QByteArray kValidSettings =
    R"({"useSound":"0","showAfterCloseGame":"1","downloadLimit":"0","laucherAppAfter":"0","closeAction":"1"})";

// Removes the closing brace and appends more members. For example, settingsWith(R"("debug":"1")")
// ends with ,"closeAction":"1","debug":"1"}.
QByteArray settingsWith(const QByteArray& extra)
{
    QByteArray text = kValidSettings;
    text.chop(1);
    return text + "," + extra + "}";
}

} // namespace

class TestQApi : public QObject
{
    Q_OBJECT

private slots:
    void config_data();
    void config();
    void channel_data();
    void channel();
    void language_data();
    void language();
    void settings_data();
    void settings();
    void debugSettingRemovesLogs();
    void debugOffRemovesLinkedLogsAsLink();
    void pageSetting_data();
    void pageSetting();
    void saveRejectsInvalidText();
    void pageSave_data();
    void pageSave();
    void saveAndReload();
    void setValueCreatesFileAndRoundTrips();
    void pageSettingsAreOneLineBase64();
    void installPath_data();
    void installPath();
    void startCommandCheck_data();
    void startCommandCheck();
    void versionData_data();
    void versionData();
    void versionDataOfChosenFolder();
};

// field picks which accessor config() reads, and the result is compared as a string. A row with a
// null config writes no file.
void TestQApi::config_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    QTest::newRow("missing config: no api host") << QByteArray() << "apiHost"
                                                 << "";
    QTest::newRow("broken config: defaults") << QByteArray("{\"apiHost\":") << "apiHost"
                                             << "";
    QTest::newRow("api host gets a slash") << QByteArray(R"({"apiHost":"http://127.0.0.1:8080"})") << "apiHost"
                                           << "http://127.0.0.1:8080/";
    // mainPageBase keeps the slash that apiHost gained, so a doubled slash appears before
    // app/vizeVadaviv.
    QTest::newRow("main page base") << QByteArray(R"({"apiHost":"http://h"})") << "mainPageBase"
                                    << "http://h//app/vizeVadaviv";
    QTest::newRow("default openId") << QByteArray("{}") << "openId"
                                    << "vizeVadaviv";
    QTest::newRow("default single") << QByteArray("{}") << "single"
                                    << "0";
    QTest::newRow("default oversea") << QByteArray("{}") << "oversea"
                                     << "0";
    // Only the shape of the default product code is checked: exactly 32 lowercase hex digits.
    QTest::newRow("default product code is 32 hex digits") << QByteArray("{}") << "productCodeIsHex"
                                                           << "1";
    QTest::newRow("product code") << QByteArray(R"({"productCode":"abc"})") << "productCode"
                                  << "abc";
    QTest::newRow("app name, UTF-8") << QByteArray(R"({"appName":"游戏中心"})") << "appName"
                                     << "游戏中心";
    // A number where a string is expected leaves the default "0".
    QTest::newRow("wrong type keeps default") << QByteArray(R"({"single":1})") << "single"
                                              << "0";
    // The fraction is dropped, so 3.9 gives 3. An absent key gives 2.
    QTest::newRow("space check rate truncated") << QByteArray(R"({"spaceCheckRate":3.9})") << "spaceCheckRate"
                                                << "3";
    QTest::newRow("space check rate default") << QByteArray("{}") << "spaceCheckRate"
                                              << "2";
    // A huge value such as 1e300 is not converted; the default 2 stays.
    QTest::newRow("space check rate huge keeps default")
        << QByteArray(R"({"spaceCheckRate":1e300})") << "spaceCheckRate"
        << "2";
    // Any string, even an empty one, turns useHidiffz on (1). A number leaves it at 0.
    QTest::newRow("useHidiffz any string") << QByteArray(R"({"useHidiffz":""})") << "useHidiffz"
                                           << "1";
    QTest::newRow("useHidiffz number ignored") << QByteArray(R"({"useHidiffz":1})") << "useHidiffz"
                                               << "0";
    // Strings from gameProcess come after the two fixed names hpatchz and hdiffz. The number 3 is
    // dropped because it is not a string.
    QTest::newRow("game processes appended")
        << QByteArray(R"({"gameProcess":["game", 3, "launcher"]})") << "gameProcess"
        << "hpatchz,hdiffz,game,launcher";
    QTest::newRow("no lang keeps autolocate") << QByteArray("{}") << "lang"
                                              << "autolocate";
    QTest::newRow("lang given") << QByteArray(R"({"lang":"zh"})") << "lang"
                                << "zh";
    // The expected value comes from the same detectLanguage call on the system locale, so the row
    // holds on any machine.
    QTest::newRow("lang detected") << QByteArray(R"({"lang":"autolocate"})") << "lang"
                                   << QApi::detectLanguage(QLocale::system());
    // configString reads keys of the config file that have no accessor of their own.
    QTest::newRow("extra config key") << QByteArray(R"({"loginSign":"s1"})") << "config:loginSign"
                                      << "s1";
}

void TestQApi::config()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, field);
    QFETCH(QString, expected);

    TempAppDir dir;
    // A null QByteArray writes no file at all. The broken-config row instead writes a file that
    // does not parse.
    if (!config.isNull())
        dir.writeFile(QStringLiteral("config"), config);
    QApi api(dir.path());

    QString actual;
    if (field == QLatin1String("apiHost"))
        actual = api.apiHost();
    else if (field == QLatin1String("mainPageBase"))
        actual = api.mainPageBase();
    else if (field == QLatin1String("openId"))
        actual = api.openId();
    else if (field == QLatin1String("single"))
        actual = api.single();
    else if (field == QLatin1String("oversea"))
        actual = api.oversea();
    else if (field == QLatin1String("productCode"))
        actual = api.productCode();
    else if (field == QLatin1String("productCodeIsHex"))
        actual = QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(api.productCode()).hasMatch() ? "1" : "0";
    else if (field == QLatin1String("appName"))
        actual = api.appName();
    else if (field == QLatin1String("spaceCheckRate"))
        actual = QString::number(api.spaceCheckRate());
    else if (field == QLatin1String("useHidiffz"))
        actual = QString::number(api.useHidiffz());
    else if (field == QLatin1String("gameProcess"))
        actual = api.gameProcess().join(QLatin1Char(','));
    else if (field == QLatin1String("lang"))
        actual = api.lang();
    else if (field.startsWith(QLatin1String("config:")))
        actual = api.configString(field.mid(7));
    // A field name that none of the branches matches leaves actual empty, which fits only rows
    // that expect "".
    QCOMPARE(actual, expected);
}

// A missing or empty channel_id.txt gives "default". Otherwise the content is returned exactly, a
// trailing newline included.
void TestQApi::channel_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << QByteArray() << "default";
    QTest::newRow("empty") << QByteArray("") << "default";
    QTest::newRow("plain") << QByteArray("ch42") << "ch42";
    QTest::newRow("trailing newline kept") << QByteArray("ch42\n") << "ch42\n";
}

void TestQApi::channel()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    TempAppDir dir;
    // The "empty" row does write a zero-length file, so the check covers a file that is present
    // but empty as well as a missing one.
    if (!content.isNull())
        dir.writeFile(QStringLiteral("channel_id.txt"), content);
    QCOMPARE(QApi(dir.path()).channelCode(), expected);
}

// Only the language decides, not the country: English in Hong Kong is en and Chinese in Taiwan is
// zh. Japanese maps to "jp". A language outside the list, such as Korean, falls back to en.
void TestQApi::language_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("expected");
    QTest::newRow("English, US") << QLocale(QLocale::English, QLocale::UnitedStates) << "en";
    QTest::newRow("English in Hong Kong is English") << QLocale(QLocale::English, QLocale::HongKong) << "en";
    QTest::newRow("Chinese, China") << QLocale(QLocale::Chinese, QLocale::China) << "zh";
    QTest::newRow("Chinese in Taiwan is zh") << QLocale(QLocale::Chinese, QLocale::Taiwan) << "zh";
    QTest::newRow("Thai") << QLocale(QLocale::Thai, QLocale::Thailand) << "th";
    QTest::newRow("Japanese") << QLocale(QLocale::Japanese, QLocale::Japan) << "jp";
    QTest::newRow("Spanish, Mexico") << QLocale(QLocale::Spanish, QLocale::Mexico) << "es";
    QTest::newRow("Portuguese, Brazil") << QLocale(QLocale::Portuguese, QLocale::Brazil) << "pt";
    QTest::newRow("Arabic") << QLocale(QLocale::Arabic, QLocale::Egypt) << "ar";
    QTest::newRow("German, Austria") << QLocale(QLocale::German, QLocale::Austria) << "de";
    QTest::newRow("French, Canada") << QLocale(QLocale::French, QLocale::Canada) << "fr";
    QTest::newRow("Italian") << QLocale(QLocale::Italian, QLocale::Italy) << "it";
    QTest::newRow("Russian") << QLocale(QLocale::Russian, QLocale::Russia) << "ru";
    QTest::newRow("Korean falls back to English") << QLocale(QLocale::Korean, QLocale::SouthKorea) << "en";
}

void TestQApi::language()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, expected);
    QCOMPARE(QApi::detectLanguage(locale), expected);
}

// Each row lists only the keys it checks, and a null value means the key must be absent from
// systemConfMap. The links are built from config: agreement and privateUrl are website +
// /agreement/show/type/1 or 2/productCode/<code>.html, and licenseUrl is config's license.
void TestQApi::settings_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<Settings>("expected");

    const QByteArray site = R"({"website":"http://site","productCode":"pc1","license":"L"})";
    QTest::newRow("missing file: defaults and derived links")
        << site << QByteArray()
        << Settings{{"useSound", "1"},
                    {"autoLauch", "0"},
                    {"showAfterCloseGame", "1"},
                    {"laucherAppAfter", "1"},
                    {"closeAction", "0"},
                    {"downloadPath", ""},
                    {"userSelectInstallPath", ""},
                    {"downloadLimit", "0"},
                    {"downloadLimitRate", ""},
                    {"deviceJiasu", "1"},
                    {"debug", "0"},
                    {"agreement", "http://site/agreement/show/type/1/productCode/pc1.html"},
                    {"privateUrl", "http://site/agreement/show/type/2/productCode/pc1.html"},
                    {"licenseUrl", "L"}};
    // A settings file that does not parse leaves every default, so useSound stays "1".
    QTest::newRow("broken file ignored") << site << QByteArray(R"({"useSound":"0",)") << Settings{{"useSound", "1"}};
    // The file lacks closeAction, so it is dropped whole: its useSound "0" and showAfterCloseGame
    // "0" are not taken.
    QTest::newRow("lacking closeAction ignored entirely")
        << site << QByteArray(R"({"useSound":"0","showAfterCloseGame":"0","downloadLimit":"1","laucherAppAfter":"0"})")
        << Settings{{"useSound", "1"}, {"showAfterCloseGame", "1"}};
    QTest::newRow("valid file read") << site << settingsWith(R"("deviceJiasu":"0","downloadPath":"p")")
                                     << Settings{{"useSound", "0"},
                                                 {"closeAction", "1"},
                                                 {"laucherAppAfter", "0"},
                                                 {"deviceJiasu", "0"},
                                                 {"downloadPath", "p"}};
    // agreement and licenseUrl in the file are replaced by the values built from config, and an
    // unknown key is not kept in the map.
    QTest::newRow("derived entries never read from file")
        << site << settingsWith(R"("agreement":"x","licenseUrl":"y","unknown":"z")")
        << Settings{{"agreement", "http://site/agreement/show/type/1/productCode/pc1.html"},
                    {"licenseUrl", "L"},
                    {"unknown", QString()}};
    // debug "yes" leaves the default "0", while "1" is taken.
    QTest::newRow("debug yes not taken") << site << settingsWith(R"("debug":"yes")") << Settings{{"debug", "0"}};
    QTest::newRow("debug one taken") << site << settingsWith(R"("debug":"1")") << Settings{{"debug", "1"}};
    // A plain path in userSelectInstallPath is rewritten as base64 when loaded. A drive-letter
    // path gets the same treatment, and a value already in base64 is kept as it is.
    QTest::newRow("plain Linux path becomes base64")
        << site << settingsWith(R"("userSelectInstallPath":"/home/me/Games")")
        << Settings{{"userSelectInstallPath", CTool::toBase64(QStringLiteral("/home/me/Games"))}};
    QTest::newRow("plain path with drive colon becomes base64")
        << site << settingsWith(R"("userSelectInstallPath":"D:/Games")")
        << Settings{{"userSelectInstallPath", CTool::toBase64(QStringLiteral("D:/Games"))}};
    QTest::newRow("base64 path kept") << site << settingsWith(R"("userSelectInstallPath":"L2hvbWUvbWUvR2FtZXM=")")
                                      << Settings{{"userSelectInstallPath", "L2hvbWUvbWUvR2FtZXM="}};
    // An agreementUrl without an http scheme is ignored, so the built link stays. A privacyUrl
    // with https replaces privateUrl.
    QTest::newRow("agreementUrl without http ignored")
        << QByteArray(R"({"website":"http://site","productCode":"pc1","agreementUrl":"www.x.com/a",)"
                      R"("privacyUrl":"https://x.com/p"})")
        << QByteArray()
        << Settings{{"agreement", "http://site/agreement/show/type/1/productCode/pc1.html"},
                    {"privateUrl", "https://x.com/p"}};
}

void TestQApi::settings()
{
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, settings);
    QFETCH(Settings, expected);

    TempAppDir dir;
    dir.writeFile(QStringLiteral("config"), config);
    if (!settings.isNull())
        dir.writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"), settings);
    QApi api(dir.path());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        // A null expected value checks absence. Any other value is read with "<absent>" as the
        // fallback, so a missing key fails the comparison.
        if (it.value().isNull())
            QVERIFY2(!api.systemConfMap().contains(it.key()), qPrintable(it.key()));
        else
            QCOMPARE(api.systemConf(it.key(), QStringLiteral("<absent>")), it.value());
    }
}

// Building and then destroying a QApi whose settings have debug other than "1" removes Data/logs
// and leaves the rest of Data. The inner scope ends that QApi before the settings are rewritten
// with debug "1".
void TestQApi::debugSettingRemovesLogs()
{
    TempAppDir dir;
    dir.writeFile(QStringLiteral("Data/logs/2026-1.log"), "old");
    dir.writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"), settingsWith(R"("debug":"yes")"));
    {
        QApi api(dir.path());
        QVERIFY(!api.isDebug());
    }
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Data/logs"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Data/conf"))));

    dir.writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"), settingsWith(R"("debug":"1")"));
    QApi api(dir.path());
    QVERIFY(api.isDebug());
}

void TestQApi::debugOffRemovesLinkedLogsAsLink()
{
    // The log folder was pointed somewhere else: turning logging off drops the link, not that folder's files.
    TempAppDir dir;
    TempAppDir elsewhere;
    elsewhere.writeFile(QStringLiteral("2026-1.log"), "old");
    elsewhere.writeFile(QStringLiteral("notes/keep.txt"), "keep");
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Data"))));
    // Data/logs is made a link to the other folder, and the settings turn debug off.
    QVERIFY(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("Data/logs"))));
    dir.writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"), settingsWith(R"("debug":"0")"));

    QApi api(dir.path());
    QVERIFY(!api.isDebug());
    // Both checks are needed: the link itself must be gone, and no folder may have been made in
    // its place.
    QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("Data/logs"))).isSymLink());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("Data/logs"))));
    QCOMPARE(CTool::readTextFile(elsewhere.filePath(QStringLiteral("2026-1.log"))), QStringLiteral("old"));
    QCOMPARE(CTool::readTextFile(elsewhere.filePath(QStringLiteral("notes/keep.txt"))), QStringLiteral("keep"));
}

// Rows fix what a page may set. Keys from the settings table pass, matched with case. Built links
// and keys outside the table are refused. userSelectInstallPath must be empty, or base64 of UTF-8
// with no NUL that names an absolute path which is not, and does not sit under, a file. A folder
// that does not exist yet is allowed.
void TestQApi::pageSetting_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // When set, `value` is a path ("<dir>" = a fresh folder) sent as base64 of its UTF-8 bytes.
    QTest::addColumn<bool>("encode");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("table key") << "useSound"
                               << "0" << false << true;
    QTest::newRow("download limit rate") << "downloadLimitRate"
                                         << "512" << false << true;
    QTest::newRow("debug") << "debug"
                           << "1" << false << true;
    QTest::newRow("derived link") << "agreement"
                                  << "http://elsewhere/terms" << false << false;
    QTest::newRow("licence link") << "licenseUrl"
                                  << "x" << false << false;
    QTest::newRow("unknown key") << "apiHost"
                                 << "http://elsewhere/" << false << false;
    QTest::newRow("key in another case") << "UseSound"
                                         << "0" << false << false;
    // <dir> becomes the fresh folder's path, so these paths are absolute.
    QTest::newRow("install folder that exists") << "userSelectInstallPath"
                                                << "<dir>/games" << true << true;
    QTest::newRow("install folder to be made") << "userSelectInstallPath"
                                               << "<dir>/games/new/deeper" << true << true;
    QTest::newRow("install folder, UTF-8 name") << "userSelectInstallPath"
                                                << "<dir>/游戏 库" << true << true;
    QTest::newRow("install folder reset to the default") << "userSelectInstallPath"
                                                         << "" << false << true;
    QTest::newRow("install folder relative") << "userSelectInstallPath"
                                             << "games/x" << true << false;
    QTest::newRow("install folder with a drive letter") << "userSelectInstallPath"
                                                        << "D:/Games" << true << false;
    QTest::newRow("install folder is a file") << "userSelectInstallPath"
                                              << "<dir>/file.txt" << true << false;
    QTest::newRow("install folder under a file") << "userSelectInstallPath"
                                                 << "<dir>/file.txt/sub" << true << false;
    QTest::newRow("install folder as a plain path") << "userSelectInstallPath"
                                                    << "/home/me/Games" << false << false;
    QTest::newRow("install folder not base64") << "userSelectInstallPath"
                                               << "D:\\Games" << false << false;
    // The bytes 0xff 0xfe are not valid UTF-8, so decoding them must refuse the value.
    QTest::newRow("install folder not UTF-8")
        << "userSelectInstallPath" << QString::fromLatin1(QByteArray("/tmp/\xff\xfe").toBase64()) << false << false;
    QTest::newRow("install folder with a NUL")
        << "userSelectInstallPath" << QString::fromLatin1(QByteArray("/tmp\0/x", 7).toBase64()) << false << false;
}

void TestQApi::pageSetting()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, encode);
    QFETCH(bool, accepted);

    TempAppDir dir;
    // games exists as a folder, made by writing a placeholder inside it, and file.txt exists as a
    // plain file. Both are needed by the install-folder rows.
    dir.writeFile(QStringLiteral("games/.keep"), "");
    dir.writeFile(QStringLiteral("file.txt"), "not a folder");
    if (encode)
        value = CTool::toBase64(QString(value).replace(QLatin1String("<dir>"), dir.path()));
    QApi api(dir.path());
    // A snapshot taken before the call, to show that a refusal changes nothing in memory.
    const QApi::SettingsMap before = api.systemConfMap();

    // The static check must give the same answer as the setter.
    QCOMPARE(QApi::isPageSettingAllowed(key, value), accepted);
    if (!accepted)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^updateSystemConf refused: ")));
    QCOMPARE(api.setSystemConfFromPage(key, value), accepted);
    if (accepted) {
        // Reading through a fresh QApi proves that the value was written to disk, not only held in
        // memory.
        QCOMPARE(QApi(dir.path()).systemConf(key, QStringLiteral("<absent>")), value);
    } else {
        QCOMPARE(api.systemConfMap(), before);
        // A refused set must not even create the settings file.
        QVERIFY(!QFile::exists(dir.settingsFile()));
    }
    // Checking never makes the folder; the install step does.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("games/new"))));
}

// Text lacking closeAction and text that is not JSON are both refused: no settings file is written
// and no signal is emitted.
void TestQApi::saveRejectsInvalidText()
{
    TempAppDir dir;
    QApi api(dir.path());
    QSignalSpy updated(&api, &QApi::systemConfHasUpate);
    api.saveSystemConf(QStringLiteral(R"({"useSound":"0","showAfterCloseGame":"0","downloadLimit":"1",)"
                                      R"("laucherAppAfter":"0"})"));
    api.saveSystemConf(QStringLiteral("not json"));
    QVERIFY(!QFile::exists(dir.settingsFile()));
    QCOMPARE(updated.count(), 0);
}

void TestQApi::pageSave_data()
{
    QTest::addColumn<QString>("members"); // added to a valid settings object; <dir> is the application directory
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("key"); // what to read back
    QTest::addColumn<QString>("value");

    QTest::newRow("a setting changed") << R"("debug":"1")" << true << "debug"
                                       << "1";
    QTest::newRow("browser games muted") << R"("h5closeSound":"1")" << true << "h5closeSound"
                                         << "1";
    // Keys a page may not set are skipped, but the rest is still stored. evil stays absent, and it
    // must not appear in the file either.
    QTest::newRow("a key no page may set is skipped")
        << R"("agreement":"http://evil.test/","evil":"x")" << true << "evil"
        << "<absent>";
    QTest::newRow("a new install folder that exists")
        << R"("userSelectInstallPath":"<b64:<dir>/games>")" << true << "userSelectInstallPath"
        << "<b64:<dir>/games>";
    // The stored install folder no longer exists and sits under a file. Sending the same value
    // back is allowed, so the debug change in the same save is kept.
    QTest::newRow("the missing folder sent back unchanged")
        << R"("userSelectInstallPath":"<b64:<dir>/file.txt/gone>","debug":"1")" << true << "debug"
        << "1";
    // A different folder under a file refuses the whole save, so the stored path stays the old
    // one.
    QTest::newRow("a new folder under a file")
        << R"("userSelectInstallPath":"<b64:<dir>/file.txt/other>")" << false << "userSelectInstallPath"
        << "<b64:<dir>/file.txt/gone>";
    // A number where a string is expected refuses the whole save, so debug stays "0".
    QTest::newRow("a number") << R"("debug":1)" << false << "debug"
                              << "0";
}

void TestQApi::pageSave()
{
    QFETCH(QString, members);
    QFETCH(bool, stored);
    QFETCH(QString, key);
    QFETCH(QString, value);

    TempAppDir dir;
    dir.writeFile(QStringLiteral("games/.keep"), "");
    dir.writeFile(QStringLiteral("file.txt"), "not a folder");
    // Expands <dir> first and then each <b64:...> into the base64 of its contents. For example,
    // <b64:<dir>/games> becomes the base64 of "<folder>/games". The pattern [^>]* stops at the
    // first ">", so <dir> has to be replaced before the loop.
    const auto fill = [&dir](QString text) {
        text.replace(QLatin1String("<dir>"), dir.path());
        const QRegularExpression b64(QStringLiteral("<b64:([^>]*)>"));
        // Each pass replaces every copy of the current match, and the loop runs until no <b64:...>
        // is left.
        for (QRegularExpressionMatch m = b64.match(text); m.hasMatch(); m = b64.match(text))
            text.replace(m.captured(0), CTool::toBase64(m.captured(1)));
        return text;
    };
    // The stored install folder was chosen once and has gone since (a drive that is not there now).
    dir.writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"),
                  fill(QStringLiteral(R"({"useSound":"1","showAfterCloseGame":"1","downloadLimit":"0",)"
                                      R"("laucherAppAfter":"1","closeAction":"0","debug":"0",)"
                                      R"("userSelectInstallPath":"<b64:<dir>/file.txt/gone>"})"))
                      .toUtf8());
    QApi api(dir.path());
    QSignalSpy updated(&api, &QApi::systemConfHasUpate);
    // useSound "0" is the marker read back below to tell a stored save from a refused one. The
    // members under test are placed after it.
    const QString text = fill(QStringLiteral(R"({"useSound":"0","showAfterCloseGame":"1","downloadLimit":"0",)"
                                             R"("laucherAppAfter":"1","closeAction":"2",)") +
                              members + QLatin1Char('}'));
    if (!stored)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^saveSystemConf refused: ")));
    QCOMPARE(api.saveSystemConfFromPage(text), stored);
    // A stored save emits exactly one signal, and a refused one emits none.
    QCOMPARE(updated.count(), stored ? 1 : 0);
    QCOMPARE(QApi(dir.path()).systemConf(QStringLiteral("useSound")),
             stored ? QStringLiteral("0") : QStringLiteral("1"));
    QCOMPARE(QApi(dir.path()).systemConf(key, QStringLiteral("<absent>")), fill(value));
    // Holds for every row: a key that a page may not set never reaches the file.
    QVERIFY(!CTool::readTextFile(dir.settingsFile()).contains(QLatin1String("evil")));
}

// saveSystemConf updates the values in memory at once, emits one signal and writes the file. A
// fresh QApi reads the same closeAction, and the UTF-8 path survives.
void TestQApi::saveAndReload()
{
    TempAppDir dir;
    QApi api(dir.path());
    QSignalSpy updated(&api, &QApi::systemConfHasUpate);
    api.saveSystemConf(QString::fromUtf8(settingsWith(R"("downloadPath":"下载")")));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(api.systemConf(QStringLiteral("useSound")), QStringLiteral("0"));
    QCOMPARE(api.systemConf(QStringLiteral("downloadPath")), QStringLiteral("下载"));
    QCOMPARE(QApi(dir.path()).systemConf(QStringLiteral("closeAction")), QStringLiteral("1"));
}

// setSystemConfValue creates the settings file when it is missing and emits once per call. It
// writes compact JSON on one line, and that JSON passes the same validity check as saved text.
void TestQApi::setValueCreatesFileAndRoundTrips()
{
    TempAppDir dir;
    dir.writeFile(QStringLiteral("config"), R"({"website":"http://site"})");
    QApi api(dir.path());
    QSignalSpy updated(&api, &QApi::systemConfHasUpate);
    api.setSystemConfValue(QStringLiteral("closeAction"), QStringLiteral("1"));
    api.setSystemConfValue(QStringLiteral("downloadPath"), QStringLiteral("/a/b \"q\""));
    QCOMPARE(updated.count(), 2);

    const QString text = CTool::readTextFile(dir.settingsFile());
    QVERIFY(!text.contains(QLatin1Char('\n')));
    QVERIFY(!text.contains(QLatin1Char('\t')));
    QVERIFY(QApi::isValidSettingsText(text));

    QApi reloaded(dir.path());
    QCOMPARE(reloaded.systemConf(QStringLiteral("closeAction")), QStringLiteral("1"));
    // A value holding spaces and double quotes must come back unchanged, so it was escaped
    // correctly in the JSON.
    QCOMPARE(reloaded.systemConf(QStringLiteral("downloadPath")), QStringLiteral("/a/b \"q\""));
    // The whole reloaded map must equal the one in memory, so nothing is lost or added on disk.
    QCOMPARE(reloaded.systemConfMap(), api.systemConfMap());
}

// systemConfForPage returns base64 of one-line JSON that passes the validity check. With no
// settings file, defaults such as useSound "1" appear.
void TestQApi::pageSettingsAreOneLineBase64()
{
    TempAppDir dir;
    QApi api(dir.path());
    const QString json = CTool::fromBase64(api.systemConfForPage());
    QVERIFY(json.startsWith(QLatin1Char('{')));
    QVERIFY(!json.contains(QLatin1Char('\n')));
    QVERIFY(json.contains(QStringLiteral(R"("useSound":"1")")));
    QVERIFY(QApi::isValidSettingsText(json));
}

// The default path is <app>/Data/download/games/<id>/install/, with a trailing slash. A stored
// plain path and a stored base64 path both come back as the decoded path, with no id added.
void TestQApi::installPath_data()
{
    QTest::addColumn<QByteArray>("selected");
    QTest::addColumn<QString>("expected");
    QTest::newRow("default") << QByteArray() << "<app>/Data/download/games/1001/install/";
    QTest::newRow("plain path") << QByteArray("/srv/Spiele") << "/srv/Spiele";
    QTest::newRow("base64 UTF-8 path") << CTool::toBase64(QStringLiteral("/home/用户/游戏")).toLatin1()
                                       << "/home/用户/游戏";
}

void TestQApi::installPath()
{
    QFETCH(QByteArray, selected);
    QFETCH(QString, expected);
    TempAppDir dir;
    if (!selected.isNull())
        dir.writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"),
                      settingsWith("\"userSelectInstallPath\":\"" + selected + "\""));
    // <app> is replaced only after the row is fetched, because the folder's path is not known when
    // the rows are built.
    expected.replace(QLatin1String("<app>"), dir.path());
    QCOMPARE(QApi(dir.path()).installPath(QStringLiteral("1001")), expected);
}

// APP_PATH stands for the game's install folder and FILENAME for the fileName argument. The result
// is true for an existing file; a missing file or a folder gives false.
void TestQApi::startCommandCheck_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("exists");
    QTest::newRow("APP_PATH to existing file") << "APP_PATH/start.sh"
                                               << "" << true;
    QTest::newRow("FILENAME filled in") << "APP_PATH/FILENAME"
                                        << "start.sh" << true;
    QTest::newRow("missing file") << "APP_PATH/other.sh"
                                  << "" << false;
    QTest::newRow("directory is not a program") << "APP_PATH"
                                                << "" << false;
}

void TestQApi::startCommandCheck()
{
    QFETCH(QString, command);
    QFETCH(QString, fileName);
    QFETCH(bool, exists);
    TempAppDir dir;
    // This is game 7's install folder under the default layout, where the command is expected to
    // resolve.
    dir.writeFile(QStringLiteral("Data/download/games/7/install/start.sh"), "#!/bin/sh\n");
    QCOMPARE(QApi(dir.path()).startCommandExists(QStringLiteral("7"), command, fileName), exists);
}

// Defaults are versionNo 1, versionName 1.0.0 and baseVersionNo 0. A partial file overrides only
// the keys it holds, and a file that does not parse keeps all defaults.
void TestQApi::versionData_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing") << QByteArray() << "1|1.0.0|0";
    QTest::newRow("written by the client")
        << QByteArray(R"({"versionNo":"3","versionName":"1.3.0","baseVersionNo":"2"})") << "3|1.3.0|2";
    QTest::newRow("partial") << QByteArray(R"({"versionNo":"5"})") << "5|1.0.0|0";
    QTest::newRow("broken") << QByteArray("garbage") << "1|1.0.0|0";
}

void TestQApi::versionData()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expected);
    TempAppDir dir;
    if (!content.isNull())
        dir.writeFile(QStringLiteral("Data/download/games/9/version.data"), content);
    // The reader is given the install folder but finds version.data one level up, in the game's
    // own folder.
    const auto version =
        QApi(dir.path()).readVersionData(dir.filePath(QStringLiteral("Data/download/games/9/install/")));
    QCOMPARE(QStringList({version.value("versionNo"), version.value("versionName"), version.value("baseVersionNo")})
                 .join(QLatin1Char('|')),
             expected);
}

void TestQApi::versionDataOfChosenFolder()
{
    // A folder the user chose may have "/install" inside its path; only the "install" folder of a game's
    // download folder has its version file one level up.
    TempAppDir dir;
    dir.writeFile(QStringLiteral("installs/game/version.data"),
                  R"({"versionNo":"4","versionName":"1.4.0","baseVersionNo":"4"})");
    // Here version.data sits inside the chosen folder itself and is read from there.
    const auto version = QApi(dir.path()).readVersionData(dir.filePath(QStringLiteral("installs/game")));
    QCOMPARE(version.value("versionNo"), QStringLiteral("4"));
    QCOMPARE(version.value("baseVersionNo"), QStringLiteral("4"));
}

QTEST_GUILESS_MAIN(TestQApi)
#include "tst_qapi.moc"
