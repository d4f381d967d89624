/*
 * Drives MainPageDispatcher with JSON action messages and checks which signals it emits, in order
 * and with what arguments, as SignalLog records them. initTestCase installs a temporary
 * application directory as QApi's directory override. Before each test, init rewrites the config
 * and settings files, clears the log folder and resets the QApi singleton, so every test starts
 * from the same settings. FakeWindow answers the window-state questions the dispatcher asks, and
 * the table-driven dispatch test pairs each message with its expected signal list. The other tests
 * check effects beyond signals: stored settings, the log file, a configured fixed local program,
 * H5 URL building and install-path selection.
 */
#include "TempAppDir.h"
#include "app/CTool.h"
#include "app/QApi.h"
#include "shell/main/MainPageDispatcher.h"

#include <QDir>
#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>

#include <map>
#include <memory>

namespace {

// Settings written before each test; updateSystemConfStoresTheSetting changes closeAction from the
// "0" stored here to "1" and checks both QApi and this file.
const QByteArray kSettings = R"({"useSound":"1","showAfterCloseGame":"1","downloadLimit":"0",)"
                             R"("laucherAppAfter":"1","closeAction":"0","debug":"1"})";

// A complete game record with every value as a JSON string; it is reused as the data of several
// game actions and of the install-path rows.
const QString kGame = QStringLiteral(
    R"({"productId":"1001","productName":"Game","url":"http://dl.test/g.zip","startcmd":"APP_PATH/g",)"
    R"("installcmd":"setup","logo":"l.png","platform":"1","package":"pkg","versionNo":"3","versionName":"3.0"})");
// The same record as the dispatcher passes it on: the signal arguments in order, joined by '|' as
// SignalLog writes them, from productId 1001 to versionName 3.0.
const QString kGameFields = QStringLiteral("1001|Game|http://dl.test/g.zip|APP_PATH/g|setup|l.png|1|pkg|3|3.0");

// Wraps data in the {"action","data"} envelope. Data is inserted as raw text, so it must already
// be JSON; the default "{}" gives an empty object.
QString message(const QString& action, const QString& data = QStringLiteral("{}"))
{
    // The two-argument arg() fills %1 and %2 in one pass, so a '%1' inside data is not substituted
    // again.
    return QString::fromUtf8(R"({"action":"%1","data":%2})").arg(action, data);
}

// Answers the dispatcher's window-state queries from a comma-separated flag string matched by
// substring. "visible,tray" sets two flags, and an empty string means background, hidden, no tray
// and no game window.
class FakeWindow final : public MainPageDispatcher::WindowState
{
public:
    explicit FakeWindow(const QString& flags = {})
        : foreground(flags.contains("foreground"))
        , visible(flags.contains("visible"))
        , tray(flags.contains("tray"))
        , gameOpen(flags.contains("game"))
    {}
    bool isForeground() const override { return foreground; }
    bool isVisible() const override { return visible; }
    bool hasTrayIcon() const override { return tray; }
    // Only product "7" can count as an open game; the "game" flag paired with any other id still
    // answers false.
    bool hasGameWindow(const QString& productId) const override { return gameOpen && productId == "7"; }

    bool foreground;
    bool visible;
    bool tray;
    bool gameOpen;
};

} // namespace

// Every signal a dispatcher emits, in order, as "name|arg|arg...".
class SignalLog : public QObject
{
    Q_OBJECT

public:
    // Covers only the signals declared by the source's own classes, from methodOffset on, so
    // QObject's destroyed and objectNameChanged are not logged. Each signal gets both a spy and a
    // connection to record().
    explicit SignalLog(QObject* source)
    {
        const QMetaObject* meta = source->metaObject();
        const QMetaMethod record = staticMetaObject.method(staticMetaObject.indexOfSlot("record()"));
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            // The "2" prefix below is the marker Qt's SIGNAL() macro adds, which QSignalSpy's
            // string constructor expects.
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal)
                continue;
            // The spy is connected first, so it holds the arguments by the time record() runs.
            m_spies[i] = std::make_unique<QSignalSpy>(source, QByteArray("2" + method.methodSignature()).constData());
            connect(source, method, this, record);
        }
    }

    // One entry per emission, in emission order, e.g. "closeRequested|false" for a bool argument
    // or "setProductTop|1001" for a string.
    QStringList entries;

private slots:
    // Uses the sending signal's index to find its spy and takes that spy's oldest argument list.
    // The spy therefore stays empty between emissions, and arguments are never paired with a later
    // emission.
    void record()
    {
        // senderSignalIndex gives the index in the sender's method table, the same index the
        // constructor used as the map key.
        const int index = senderSignalIndex();
        QString entry = QString::fromLatin1(sender()->metaObject()->method(index).name());
        for (const QVariant& arg : m_spies.at(index)->takeFirst())
            entry += QLatin1Char('|') + arg.toString();
        entries << entry;
    }

private:
    // Keyed by signal method index; owns the spies, which disconnect when the log is destroyed.
    std::map<int, std::unique_ptr<QSignalSpy>> m_spies;
};

class TestDispatcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void dispatch_data();
    void dispatch();
    void withoutWindowState();
    void updateSystemConfStoresTheSetting();
    void windowCloseContinuesChangeAccountStops();
    void startAppWithFixedLocalProgram_data();
    void startAppWithFixedLocalProgram();
    void h5GameUrl_data();
    void h5GameUrl();
    void installPathChosen_data();
    void installPathChosen();

private:
    // Replaces the config and resets QApi, so the next instance() call reads the new file.
    void useConfig(const QByteArray& config);
    // Concatenates every file in Data/logs; the result is empty when the folder is missing or
    // empty.
    QString logText() const;

    // Created once for the whole test case and kept alive until the test object is destroyed.
    std::unique_ptr<TempAppDir> m_app;
};

void TestDispatcher::useConfig(const QByteArray& config)
{
    m_app->writeFile("config", config);
    QApi::resetInstance();
}

QString TestDispatcher::logText() const
{
    QString text;
    const QDir logs(m_app->filePath("Data/logs"));
    for (const QString& name : logs.entryList(QDir::Files))
        text += CTool::readTextFile(logs.filePath(name));
    return text;
}

// If the directory cannot be created, QVERIFY returns before the override is set.
void TestDispatcher::initTestCase()
{
    m_app = std::make_unique<TempAppDir>();
    QVERIFY(m_app->isValid());
    QApi::setApplicationDirOverride(m_app->path());
}

// Runs before each test. It restores the default config after tests that replaced it, deletes old
// logs so logText sees only this test's output, and resets QApi so both files are read again.
void TestDispatcher::init()
{
    m_app->writeFile("config", R"({"apiHost":"http://store.test","productCode":"pc123"})");
    m_app->writeFile("Data/conf/35967744223239575160075770677918", kSettings);
    QDir(m_app->filePath("Data/logs")).removeRecursively();
    QApi::resetInstance();
    QVERIFY(QApi::instance()->isDebug());
}

// Clears the override and the instance, so no QApi object is left reading the temporary directory.
void TestDispatcher::cleanupTestCase()
{
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
}

// Each row gives the action passed separately to dispatch(), the full message text, FakeWindow's
// flags and the expected log.
void TestDispatcher::dispatch_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("expected");

    // Wraps data with message(); rows that need a broken or partial envelope call newRow directly.
    auto row = [](const char* name, const QString& action, const QString& data, const QString& window,
                  const QStringList& expected) {
        QTest::newRow(name) << action << message(action, data) << window << expected;
    };
    // Foreground, visible and with a tray, but no open game: the setting for rows that do not
    // depend on window state.
    const QString any = QStringLiteral("foreground,visible,tray");

    // Window commands and sign-out.
    row("window_small", "window_small", "{}", any, {"minimizeRequested"});
    row("window_hide", "window_hide", "{}", any, {"hideRequested"});
    row("window_close", "window_close", "{}", any, {"closeRequested|false"});
    row("window_full", "window_full", "{}", any, {"toggleMaximizeRequested"});
    // The envelope has no data member, yet the window command is still emitted.
    QTest::newRow("window_small without data")
        << "window_small"
        << R"({"action":"window_small"})" << any << QStringList{"minimizeRequested"};
    // Sign-out signals carry true for changeAccount and false for logout.
    row("changeAccount", "changeAccount", "{}", any, {"signOutRequested|true"});
    row("logout", "logout", "{}", any, {"signOutRequested|false"});

    // Messages and the tray.
    const QString note = R"({"title":"T","content":"C","isSelected":1,"isMust":0})";
    // In the background, hidden and without a tray, the message flashes and is marked unread but
    // gets no tray message.
    row("newMessage, background, hidden, no tray", "newMessage", note, "",
        {"messageArrived", "flashRequested", "unreadMessage"});
    // Adding a tray adds trayMessageRequested with title and content, emitted before
    // unreadMessage.
    row("newMessage, background, hidden, tray", "newMessage", note, "tray",
        {"messageArrived", "flashRequested", "trayMessageRequested|T|C", "unreadMessage"});
    // Visible but not in the foreground: tray message, but no unreadMessage.
    row("newMessage, visible behind others", "newMessage", note, "visible,tray",
        {"messageArrived", "flashRequested", "trayMessageRequested|T|C"});
    // In the foreground only messageArrived is emitted, unless isMust is 1 as in the next row.
    row("newMessage, foreground", "newMessage", note, any, {"messageArrived"});
    row("newMessage, foreground, must", "newMessage", R"({"title":"T","content":"C","isSelected":1,"isMust":1})", any,
        {"messageArrived", "flashRequested", "trayMessageRequested|T|C"});
    // With isSelected 0 there is no tray message even though isMust is 1 and a tray exists.
    row("newMessage, not selected", "newMessage", R"({"title":"T","content":"C","isSelected":0,"isMust":1})", any,
        {"messageArrived", "flashRequested"});
    // The flags given as strings "1" are read as 0, so a foreground window emits only
    // messageArrived.
    row("newMessage, flags as text read as 0", "newMessage", R"({"title":"T","isSelected":"1","isMust":"1"})", any,
        {"messageArrived"});
    // Missing flags behave like 0: hidden with a tray, yet no tray message.
    row("newMessage, missing fields, hidden", "newMessage", "{}", "tray",
        {"messageArrived", "flashRequested", "unreadMessage"});
    // Offline in the background with a tray flashes and resets the tray icon; in the foreground
    // without a tray nothing is emitted.
    row("offline, background, tray", "offline", "{}", "visible,tray", {"flashRequested", "trayIconReset"});
    row("offline, foreground, no tray", "offline", "{}", "foreground,visible", {});
    row("falshWindow", "falshWindow", "{}", any, {"flashRequested"});

    // Dialogs.
    row("openWindow messageBox", "openWindow",
        R"j({"type":"messageBox","title":"Hi","fun":"f()","modal":1,"width":400.9,"height":300})j", any,
        {"openDialogPageRequested|messageBox|Hi|f()|1|400|300"});
    // Missing fields arrive as empty strings and zeros; the width 400.9 in the row above arrives
    // as 400.
    row("openWindow downloadBox, defaults", "openWindow", R"({"type":"downloadBox"})", any,
        {"openDialogPageRequested|downloadBox|||0|0|0"});
    // A dialog type other than messageBox or downloadBox emits nothing.
    row("openWindow, unknown type", "openWindow", R"j({"type":"other","fun":"f()"})j", any, {});
    row("openSystemConf", "openSystemConf", R"({"productId":"1001","startcmd":"APP_PATH/g"})", any,
        {"openSystemConfRequested|1001|APP_PATH/g"});
    // A missing startcmd arrives as an empty string.
    row("openSystemConf without startcmd", "openSystemConf", R"({"productId":"1001"})", any,
        {"openSystemConfRequested|1001|"});
    row("openAboutme", "openAboutme", "{}", any, {"openAboutRequested"});
    row("openLoginDialog", "openLoginDialog", "{}", any, {"toggleLoginDialogRequested"});
    row("updateMainexe", "updateMainexe", R"({"url":"http://store.test/l","md5":"ABC"})", any,
        {"updateMainexeRequested|http://store.test/l|ABC"});
    // The signal's argument is the whole raw message text, not just its data; installPathChosen
    // later takes a message of this same form.
    const QString pick = message("selectInstallPath", kGame);
    QTest::newRow("selectInstallPath") << "selectInstallPath" << pick << any
                                       << QStringList{"selectInstallPathRequested|" + pick};

    // Game tasks.
    row("clearGameData", "clearGameData", R"({"productId":"1001"})", any, {"clearLocalGameData|1001|false"});
    // clearGameData above always passes false as its second argument.
    row("clearHistoryData", "clearHistoryData", R"({"productId":"1001","keyword":"k"})", any,
        {"clearHistoryGameData|1001|k"});
    row("clearHistoryData without keyword", "clearHistoryData", R"({"productId":"1001"})", any,
        {"clearHistoryGameData|1001|"});
    // Every field of kGame is passed except the logo, which arrives empty.
    row("checkLocalGame drops the logo", "checkLocalGame", kGame, any,
        {"checkLocalGameResource|1001|Game|http://dl.test/g.zip|APP_PATH/g|setup||1|pkg|3|3.0"});
    row("downGame", "downGame", kGame, any, {"manageThreadCrateTask|" + kGameFields});
    // Missing fields give nine empty arguments after the id.
    row("downGame, missing fields", "downGame", R"({"productId":"1001"})", any,
        {"manageThreadCrateTask|1001|||||||||"});
    // A numeric productId is read as empty text, not "1001".
    row("downGame, number where text belongs", "downGame", R"({"productId":1001,"productName":"Game"})", any,
        {"manageThreadCrateTask||Game||||||||"});
    row("recheckInstall", "recheckInstall", kGame, any, {"manageThreadRecheckInstall|" + kGameFields});
    row("pauseDown", "pauseDown", R"({"productId":"1001"})", any, {"manageThreadPauseTask|1001"});
    // Arguments come in the order id, url, versionNo, versionName, not in the order the JSON lists
    // them.
    row("updateGame", "updateGame", R"({"productId":"1001","versionNo":"4","versionName":"4.0","url":"http://p"})", any,
        {"manageThreadUpdateGame|1001|http://p|4|4.0"});
    row("startApp", "startApp", R"({"productId":"1001","startcmd":"APP_PATH/g -x","platform":"1"})", any,
        {"manageThreadStartApp|1001|APP_PATH/g -x|1"});
    row("startAndroidApp", "startAndroidApp", R"({"productId":"1001","package":"pkg","startcmd":"a.Main"})", any,
        {"adbStartAndroidApp|1001|pkg|a.Main"});
    row("checkProductInstall", "checkProductInstall", R"({"productIds":"1001,1002"})", any,
        {"checkLocalProductIds|1001,1002"});
    // The argument is always true; the next row shows that an "all":false in data is ignored.
    row("checkProductInstallAll", "checkProductInstallAll", "{}", any, {"checkLocalProductAll|true"});
    row("checkProductInstallAll ignores data", "checkProductInstallAll", R"({"all":false})", any,
        {"checkLocalProductAll|true"});
    row("deleteDownTask", "deleteDownTask", R"({"productId":"1001"})", any, {"deleteDownLoadTask|1001"});
    // Only the first eight fields of the record are passed; version fields are dropped.
    row("addGameToMy", "addGameToMy", kGame, any,
        {"addGameToMy|1001|Game|http://dl.test/g.zip|APP_PATH/g|setup|l.png|1|pkg"});
    row("changeDefaultDevice", "changeDefaultDevice", R"({"deviceType":"2"})", any, {"changeDefaultDevice|2"});
    row("setProductTop", "setProductTop", R"({"productId":"1001"})", any, {"setProductTop|1001"});
    // Three signals in a fixed order: pause the task, reset the download on the page, then delete.
    row("deleteMyGame", "deleteMyGame", R"({"productId":"1001"})", any,
        {"manageThreadPauseTask|1001", "runMainPageScript|resetGameDownload('1001')", "deleteMyGame|1001"});
    // The quote in the id is escaped with a backslash inside the script (one backslash; the C++
    // literal doubles it), while the other two signals keep the raw id.
    row("deleteMyGame, quote in the id", "deleteMyGame", R"({"productId":"10'01"})", any,
        {"manageThreadPauseTask|10'01", "runMainPageScript|resetGameDownload('10\\'01')", "deleteMyGame|10'01"});
    row("updateSystemConf", "updateSystemConf", R"({"key":"useSound","val":"0"})", any, {"updateSystemConfPage"});
    // Without a key nothing is emitted, not even the page update.
    row("updateSystemConf without key", "updateSystemConf", R"({"val":"0"})", any, {});
    row("checkDevices", "checkDevices", "{}", any, {"checkDevices"});
    row("runJavascript", "runJavascript", R"j({"fun":"f('x')"})j", any, {"runJavascript|f('x')"});

    // H5 games.
    row("openH5Game", "openH5Game",
        R"({"productId":"7","productName":"H5","url":"http://h5.test/play","logo":"h.png","platform":"3"})", any,
        {"openH5GameRequested|7|H5|http://h5.test/play?ptToken=pt&from=ririz|h.png|3",
         "addGameToMy|7|H5|http://h5.test/play|||h.png|3|"});
    // With product 7 already open there is no addGameToMy, only the request to show the game.
    row("openH5Game, already open", "openH5Game",
        R"({"productId":"7","productName":"H5","url":"http://h5.test/play","logo":"h.png","platform":"3"})", "game",
        {"openH5GameRequested|7|H5|http://h5.test/play?ptToken=pt&from=ririz|h.png|3"});
    // Without a url the error page is opened with the auth token, and addGameToMy still gets
    // platform 3 although data has none.
    row("openH5Game, no url", "openH5Game", R"({"productId":"8"})", any,
        {"openH5GameRequested|8||http://store.test//gameCenter/error?authToken=auth||", "addGameToMy|8||||||3|"});

    // What does not reach the table.
    row("unknown action", "dance", R"({"productId":"1001"})", any, {});
    // "DownGame" does not match "downGame", so nothing is emitted.
    row("action names are case-sensitive", "DownGame", kGame, any, {});
    QTest::newRow("unparsable text") << "downGame"
                                     << "{\"action\":\"downGame\",\"data\":{" << any << QStringList();
    QTest::newRow("not JSON at all") << "downGame"
                                     << "downGame" << any << QStringList();
    QTest::newRow("no data") << "downGame"
                             << R"({"action":"downGame"})" << any << QStringList();
    QTest::newRow("data not an object") << "downGame"
                                        << R"({"action":"downGame","data":"1001"})" << any << QStringList();
    // A window command is emitted even when the text is not JSON, because the separate action
    // argument decides it.
    QTest::newRow("window command in a broken message") << "window_close"
                                                        << "garbage" << any << QStringList{"closeRequested|false"};
}

// A fresh dispatcher per row; the tokens are set so the H5 rows show "auth" and "pt".
void TestDispatcher::dispatch()
{
    QFETCH(QString, action);
    QFETCH(QString, text);
    QFETCH(QString, window);
    QFETCH(QStringList, expected);

    FakeWindow state(window);
    MainPageDispatcher dispatcher;
    dispatcher.setWindowState(&state);
    dispatcher.setAuthToken("auth");
    dispatcher.setPtToken("pt");
    // The log is attached after setup, so it records only what dispatch() emits.
    SignalLog log(&dispatcher);
    dispatcher.dispatch(action, text);
    QCOMPARE(log.entries, expected);
}

void TestDispatcher::withoutWindowState()
{
    // Until the window is there, it counts as hidden and signed out.
    MainPageDispatcher dispatcher;
    SignalLog log(&dispatcher);
    dispatcher.dispatch("newMessage", message("newMessage", R"({"isSelected":1})"));
    dispatcher.dispatch("offline", message("offline"));
    dispatcher.dispatch("openH5Game", message("openH5Game", R"({"productId":"7","url":"http://h5.test/?a=1"})"));
    // Without a window state there is no tray message and no trayIconReset, the empty ptToken is
    // still appended, and the game is added to "my games" because no game window is reported.
    QCOMPARE(log.entries, QStringList({"messageArrived", "flashRequested", "unreadMessage", "flashRequested",
                                       "openH5GameRequested|7||http://h5.test/?a=1&ptToken=&from=ririz||",
                                       "addGameToMy|7||http://h5.test/?a=1||||3|"}));
}

void TestDispatcher::updateSystemConfStoresTheSetting()
{
    MainPageDispatcher dispatcher;
    // Counts the emissions; the lambda below checks the stored value at the moment of emission.
    QSignalSpy updated(&dispatcher, &MainPageDispatcher::updateSystemConfPage);
    // The page is told only after the setting is stored, so it reads the new value.
    connect(&dispatcher, &MainPageDispatcher::updateSystemConfPage, this,
            [] { QCOMPARE(QApi::instance()->systemConf("closeAction"), QStringLiteral("1")); });
    dispatcher.dispatch("updateSystemConf", message("updateSystemConf", R"({"key":"closeAction","val":"1"})"));
    QCOMPARE(updated.count(), 1);
    QCOMPARE(QApi::instance()->systemConf("closeAction"), QStringLiteral("1"));
    // The new value is also written to the settings file on disk, not only held by QApi.
    QVERIFY(CTool::readTextFile(m_app->settingsFile()).contains(R"("closeAction":"1")"));
}

void TestDispatcher::windowCloseContinuesChangeAccountStops()
{
    MainPageDispatcher dispatcher;
    SignalLog log(&dispatcher);
    // Only messages that get past the window commands and the sign-out are written to the log file.
    dispatcher.dispatch("window_close", message("window_close", R"({"marker":"close-41"})"));
    dispatcher.dispatch("changeAccount", message("changeAccount", R"({"marker":"account-42"})"));
    dispatcher.dispatch("logout", message("logout", R"({"marker":"logout-43"})"));
    // All three commands emit their signals, even though only the first is logged.
    QCOMPARE(log.entries, QStringList({"closeRequested|false", "signOutRequested|true", "signOutRequested|false"}));
    const QString written = logText();
    QVERIFY2(written.contains("close-41"), qPrintable(written));
    QVERIFY(!written.contains("account-42"));
    QVERIFY(!written.contains("logout-43"));
}

void TestDispatcher::startAppWithFixedLocalProgram_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("expected");
    // When the fixed program exists, the dispatcher passes id "1", the program's path (filled into
    // %1 below) and platform "11" instead of the message's values.
    QTest::newRow("fixed program exists") << true << "manageThreadStartApp|1|%1|11";
    QTest::newRow("fixed program missing") << false << "manageThreadStartApp|1001|APP_PATH/g|1";
}

void TestDispatcher::startAppWithFixedLocalProgram()
{
    QFETCH(bool, exists);
    QFETCH(QString, expected);

    // The path contains a space. The previous row's file is removed, so the "missing" row does not
    // find it.
    const QString program = m_app->filePath("fixed/start program");
    QFile::remove(program);
    if (exists)
        m_app->writeFile("fixed/start program", "#!/bin/sh\n");
    // This config has no productCode; the last line of the test restores the default one.
    useConfig(QString::fromUtf8(R"({"apiHost":"http://store.test","fixLocalpath":"%1"})").arg(program).toUtf8());

    MainPageDispatcher dispatcher;
    SignalLog log(&dispatcher);
    dispatcher.dispatch("startApp",
                        message("startApp", R"({"productId":"1001","startcmd":"APP_PATH/g","platform":"1"})"));
    QCOMPARE(log.entries, QStringList{exists ? expected.arg(program) : expected});

    useConfig(R"({"apiHost":"http://store.test","productCode":"pc123"})");
}

void TestDispatcher::h5GameUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("authToken");
    QTest::addColumn<QString>("ptToken");
    QTest::addColumn<QString>("expected");

    // Without a query, '?' starts the appended ptToken and from parameters.
    QTest::newRow("no query") << "http://h5.test/play"
                              << "a"
                              << "pt"
                              << "http://h5.test/play?ptToken=pt&from=ririz";
    // With an existing query, they are joined with '&'.
    QTest::newRow("with query") << "http://h5.test/play?g=7"
                                << "a"
                                << "pt"
                                << "http://h5.test/play?g=7&ptToken=pt&from=ririz";
    QTest::newRow("empty ptToken") << "http://h5.test/play"
                                   << "a"
                                   << ""
                                   << "http://h5.test/play?ptToken=&from=ririz";
    // A url that already has ptToken is returned unchanged, and from is not added either.
    QTest::newRow("already has ptToken") << "http://h5.test/play?ptToken=x"
                                         << "a"
                                         << "pt"
                                         << "http://h5.test/play?ptToken=x";
    // An empty url gives the error page on the host with the auth token; the host's trailing slash
    // plus the path's leading slash gives "//".
    QTest::newRow("empty url: error page") << ""
                                           << "a"
                                           << "pt"
                                           << "http://store.test//gameCenter/error?authToken=a";
    QTest::newRow("empty url, signed out") << ""
                                           << ""
                                           << "pt"
                                           << "http://store.test//gameCenter/error?authToken=";
}

void TestDispatcher::h5GameUrl()
{
    QFETCH(QString, url);
    QFETCH(QString, authToken);
    QFETCH(QString, ptToken);
    QFETCH(QString, expected);
    // A static helper, called here without a dispatcher.
    QCOMPARE(MainPageDispatcher::h5GameUrl(url, QStringLiteral("http://store.test/"), authToken, ptToken), expected);
}

void TestDispatcher::installPathChosen_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("programExists");
    QTest::addColumn<bool>("versionFile");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("stored");

    // An empty folder means the dialog was cancelled: nothing is emitted and the setting is
    // unchanged.
    QTest::newRow("cancelled") << "" << kGame << true << false << QStringList() << false;
    // Data without startcmd: the folder is stored as the install path, but no signal is emitted.
    QTest::newRow("no startcmd: the folder becomes the install path")
        << "游戏 folder"
        << R"({"productId":"1001"})" << false << false << QStringList() << true;
    // Versions 7 and 7.0 come from the folder's version.data and replace kGame's 3 and 3.0; %1
    // becomes the folder.
    QTest::newRow("game found, versioned") << "游戏 folder" << kGame << true << true
                                           << QStringList{"manageThreadCrateHasInstallTask|1001|Game|http://"
                                                          "dl.test/g.zip|APP_PATH/g|setup|l.png|1|pkg|"
                                                          "7|7.0|%1"}
                                           << true;
    // Without version.data, the versions passed are "1" and "1.0.0".
    QTest::newRow("game found, no version file") << "plain" << kGame << true << false
                                                 << QStringList{"manageThreadCrateHasInstallTask|1001|Game|http://"
                                                                "dl.test/g.zip|APP_PATH/g|setup|l.png|1|pkg|"
                                                                "1|1.0.0|%1"}
                                                 << true;
    // The startcmd's program is not in the folder, so the page shows a warning script and nothing
    // is stored.
    QTest::newRow("game missing: warning, nothing stored")
        << "empty" << kGame << false << false << QStringList{"runMainPageScript|layer.msg('pathNoGame',{icon:2})"}
        << false;
}

void TestDispatcher::installPathChosen()
{
    QFETCH(QString, folder);
    QFETCH(QString, data);
    QFETCH(bool, programExists);
    QFETCH(bool, versionFile);
    QFETCH(QStringList, expected);
    QFETCH(bool, stored);

    QString directory;
    // An empty folder leaves directory empty, which is how a cancelled choice is passed.
    if (!folder.isEmpty()) {
        directory = m_app->filePath("picked/" + folder);
        // Rows reuse folder names, so files from an earlier row are removed first.
        QDir(directory).removeRecursively();
        QVERIFY(QDir().mkpath(directory));
        if (programExists)
            m_app->writeFile("picked/" + folder + "/g", "game");
        if (versionFile)
            m_app->writeFile("picked/" + folder + "/version.data",
                             R"({"versionNo":"7","versionName":"7.0","baseVersionNo":"0"})");
    }
    // The value before the call, compared afterwards in rows that must store nothing.
    const QString before = QApi::instance()->systemConf("userSelectInstallPath");

    MainPageDispatcher dispatcher;
    SignalLog log(&dispatcher);
    dispatcher.installPathChosen(directory, message("selectInstallPath", data));

    QStringList wanted;
    for (const QString& entry : expected)
        wanted << (entry.contains("%1") ? entry.arg(directory) : entry);
    QCOMPARE(log.entries, wanted);
    const QString after = QApi::instance()->systemConf("userSelectInstallPath");
    // The setting holds the folder in CTool::toBase64 form, not the plain path.
    QCOMPARE(after, stored ? CTool::toBase64(directory) : before);
    if (stored)
        QCOMPARE(QApi::instance()->installPath("1001"), directory);
}

QTEST_GUILESS_MAIN(TestDispatcher)
#include "tst_dispatcher.moc"
