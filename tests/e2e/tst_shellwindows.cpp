// The main window's own windows against the real storefront: the settings window opened and saved from the
// storefront page, the message box and the download box behind "openWindow", browser games, the tray, and the ways
// the client closes.

#include "PageEvaluate.h"
#include "StorefrontPage.h"
#include "StorefrontProcess.h"
#include "StorefrontSignIn.h"
#include "TempAppDir.h"
#include "account/CredentialStore.h"
#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/bridge/JavascriptCallback.h"
#include "shell/dialogs/AboutMe.h"
#include "shell/dialogs/DialogPage.h"
#include "shell/frameless/FormSizeManage.h"
#include "shell/game/PlayGame.h"
#include "shell/main/MainPageDispatcher.h"
#include "shell/main/MainTray.h"
#include "shell/main/TarvoSDKKFWinApp.h"
#include "tasks/ManageThread.h"
#include "tasks/TaskManager.h"

#include <QAction>
#include <QCloseEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

namespace {

// Returns an empty object when the file cannot be opened, when its content is not valid JSON, or
// when its top level is not an object, so callers can compare a value without checking for errors
// first.
QJsonObject readJsonFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// Polls for up to 30 s until the dialog reports its page loaded and the page's script sees a
// `window.bridge` object; both must hold in the same poll. It returns false on timeout so callers
// can wrap it in QVERIFY.
bool waitForPage(DialogPage* dialog)
{
    return QTest::qWaitFor(
        [dialog] {
            return dialog->isPageLoaded() &&
                   evaluate(dialog->webView()->page(), QStringLiteral("typeof window.bridge === 'object'")).toBool();
        },
        30000);
}

} // namespace

// Drives a real TarvoSDKKFWinApp against a storefront process started once for the whole run. Each
// test gets a freshly reset storefront, a new temporary client directory and a new window, and
// cleanup() tears them down in reverse order.
class TestShellWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void settingsRoundTrip();
    void traySoundEntrySwitchesTheSetting();
    void messageBoxReadsTheUsersMessages();
    void storedSignInReachesTheDialogPages();
    void downloadBoxFollowsTheDownloads();
    void browserGameOpensOncePerProduct();
    void aboutWindowIsKept();
    void unreadMessageBlinksUntilTrayClick();
    void housekeepingRemembersTheSize();
    void closeAction_data();
    void closeAction();
    void twoCloseRequestsEndTheLoopOnce();
    void systemCloseGoesThroughTheShutdown();
    void quitWhileDownloadingWaitsForThePipeline();

private:
    // With the defaults, no settings are written and the main page starts without a signed-in
    // user.
    void openWindow(const QMap<QString, QString>& settings = {}, const QString& uid = {}, const QString& token = {});
    QWebEnginePage* page() const { return m_window->webView()->page(); }
    // Runs doAction in the main page and returns once the bridge has emitted a mainPageEvent for
    // that action.
    void sendAction(const QString& action, const QJsonObject& data);
    // Records every call of a page function in `window.__calls` (a list of [name, args...]).
    static void recordCalls(QWebEnginePage* page, const QStringList& functions);
    static QStringList calledFunctions(QWebEnginePage* page);

    // Lives for the whole run; m_appDir and m_window are rebuilt for every test by init() and
    // openWindow().
    std::unique_ptr<StorefrontProcess> m_storefront;
    std::unique_ptr<TempAppDir> m_appDir;
    std::unique_ptr<TarvoSDKKFWinApp> m_window;
    // Listed products fetched once in initTestCase: product 1001 is used for downloads, and
    // product 1005 supplies the browser-game fields.
    QJsonObject m_game;
    QJsonObject m_h5Game;
};

void TestShellWindows::initTestCase()
{
    // Test mode moves the standard writable locations to test-specific directories, so anything
    // the client stores through QStandardPaths stays out of the user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    m_storefront = std::make_unique<StorefrontProcess>();
    QVERIFY2(m_storefront->start(), qPrintable(m_storefront->errorString()));
    // An empty object here means the storefront does not list the product; the two QVERIFYs below
    // stop the run before any test depends on it.
    m_game = m_storefront->listedGame(QStringLiteral("1001"));
    m_h5Game = m_storefront->listedGame(QStringLiteral("1005"));
    QVERIFY(!m_game.isEmpty());
    QVERIFY(!m_h5Game.isEmpty());
}

void TestShellWindows::init()
{
    // Brings the storefront back to its starting data so messages read or downloads made in one
    // test don't carry into the next.
    QVERIFY(m_storefront->reset());
    m_appDir = std::make_unique<TempAppDir>();
    // A finished download is unpacked by the archiver.
    QVERIFY(m_appDir->installPrograms({"7z"}));
    // Points the client at the temporary directory and at this storefront's base URL.
    useClientAppDir(*m_appDir, m_storefront->baseUrl().toString(), QStringLiteral("Shell Center"));
    // Clearing the credentials here and again in cleanup() keeps a stored sign-in from one test
    // from reaching the next test's window.
    CredentialStore::clearCredentials();
}

void TestShellWindows::cleanup()
{
    // The window goes first because it may still use the tray override and the app directory that
    // are removed below.
    m_window.reset();
    // Undoes the tray availability that closeAction() forces, so later tests see the real tray
    // again.
    MainTray::setAvailableForTests(std::nullopt);
    CredentialStore::clearCredentials();
    forgetClientAppDir();
    m_appDir.reset();
}

void TestShellWindows::openWindow(const QMap<QString, QString>& settings, const QString& uid, const QString& token)
{
    // The values are stored before the window is constructed, so the new window finds them from
    // its first start.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        QApi::instance()->setSystemConfValue(it.key(), it.value());
    m_window = std::make_unique<TarvoSDKKFWinApp>();
    // The spy is attached before startMainPage so that a page which loads very quickly is still
    // counted.
    QSignalSpy loaded(m_window.get(), &TarvoSDKKFWinApp::mainPageLoaded);
    m_window->startMainPage(uid, token);
    m_window->show();
    QVERIFY(loaded.wait(30000));
    // The dialog pages were made with the first page load.
    QVERIFY(m_window->systemConfWindow());
    QVERIFY(m_window->messageBoxWindow());
    QVERIFY(m_window->downloadBoxWindow());
}

void TestShellWindows::sendAction(const QString& action, const QJsonObject& data)
{
    // The object is inlined as a JavaScript literal, for example `{"key":"closeAction","val":"1"}`
    // becomes `doAction('updateSystemConf', {"key":"closeAction","val":"1"})`.
    const QString json = QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
    // The spy exists before the script runs, so an event emitted during evaluate() is recorded
    // too.
    QSignalSpy events(m_window->bridge(), &JavascriptCallback::mainPageEvent);
    QCOMPARE(evaluate(page(), QStringLiteral("doAction('%1', %2); true").arg(action, json)).toBool(), true);
    // Events for other actions are ignored; only an event whose first argument equals the sent
    // action ends the wait, which times out after 15 s.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(events.cbegin(), events.cend(), [&](const QList<QVariant>& e) { return e.value(0) == action; }),
        15000);
}

void TestShellWindows::recordCalls(QWebEnginePage* page, const QStringList& functions)
{
    for (const QString& name : functions) {
        // Each named global is replaced by a wrapper that appends [name, args...] to the shared
        // `window.__calls` list and then calls the previous function with the same this and
        // arguments, returning its result. A name that is not yet a function is still recorded.
        // Wrapping the same name twice records each call twice.
        evaluate(page, QStringLiteral("window.__calls = window.__calls || [];"
                                      "(function (name) { var own = window[name]; window[name] = function () {"
                                      "  window.__calls.push([name].concat(Array.prototype.slice.call(arguments)));"
                                      "  if (typeof own === 'function') return own.apply(this, arguments); }; })(%1);"
                                      "true")
                           .arg(jsLiteral(name)));
    }
}

QStringList TestShellWindows::calledFunctions(QWebEnginePage* page)
{
    QStringList names;
    // Only the first element of each entry, the function name, is kept; an empty list comes back
    // when nothing was recorded.
    for (const QVariant& call : evaluate(page, QStringLiteral("window.__calls || []")).toList())
        names.append(call.toList().value(0).toString());
    return names;
}

void TestShellWindows::settingsRoundTrip()
{
    openWindow();
    DialogPage* settings = m_window->systemConfWindow();
    // The settings dialog already exists after the first page load but stays hidden until the
    // storefront asks for it.
    QVERIFY(!settings->isVisible());
    QVERIFY(waitForPage(settings));
    QWebEnginePage* settingsPage = settings->webView()->page();

    sendAction(QStringLiteral("openSystemConf"), QJsonObject{{"productId", "1001"}, {"startcmd", "APP_PATH/start.sh"}});
    QTRY_VERIFY(settings->isVisible());
    // The fixed size, window modality and stay-on-top flag checked here differ from the message
    // box and download box, whose size and modality come from the request data.
    QCOMPARE(settings->size(), QSize(650, 450));
    QCOMPARE(settings->windowModality(), Qt::WindowModal);
    QVERIFY(settings->windowFlags() & Qt::WindowStaysOnTopHint);
    QCOMPARE(settings->windowTitle(), QStringLiteral("systemConf"));

    // The page switches the sound off; the file changes and the client sends the settings back.
    recordCalls(settingsPage, {QStringLiteral("setSystemConf")});
    QCOMPARE(evaluate(settingsPage, QStringLiteral("$('#useSound').click(); true")).toBool(), true);
    const QString file = QApi::instance()->settingsFilePath();
    QTRY_COMPARE_WITH_TIMEOUT(readJsonFile(file).value("useSound").toString(), QStringLiteral("0"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(calledFunctions(settingsPage).contains(QStringLiteral("setSystemConf")), 10000);
    // Takes the first argument of the first recorded call, decodes it with the page's App.decode
    // and parses it as JSON. This relies on setSystemConf being the first wrapped function called
    // after recordCalls.
    const QString sent =
        evaluate(settingsPage, QStringLiteral("JSON.parse(App.decode(window.__calls[0][1])).useSound")).toString();
    QCOMPARE(sent, QStringLiteral("0"));
    // With the sound off, the tray entry reads "openSound"; traySoundEntrySwitchesTheSetting
    // checks the other direction.
    QCOMPARE(m_window->tray()->soundEntry()->text(), QStringLiteral("openSound"));

    // A change from the storefront page shows in the settings page too.
    sendAction(QStringLiteral("updateSystemConf"), QJsonObject{{"key", "closeAction"}, {"val", "1"}});
    // The settings page has no direct call from the test here: the radio button can only change
    // because the client forwarded the storefront's updateSystemConf to it.
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(settingsPage, QStringLiteral("$('input[name=closeAction]:checked').val()")).toString(),
        QStringLiteral("1"), 10000);

    // Asking again while it is open closes it.
    sendAction(QStringLiteral("openSystemConf"), QJsonObject{{"productId", "1001"}});
    // The same openSystemConf action that showed the dialog now hides it, so the action toggles
    // visibility rather than only showing.
    QTRY_VERIFY(!settings->isVisible());
}

void TestShellWindows::traySoundEntrySwitchesTheSetting()
{
    openWindow();
    QVERIFY(waitForPage(m_window->systemConfWindow()));
    QAction* sound = m_window->tray()->soundEntry();
    // With a fresh settings file the entry reads "closeSound". Each trigger flips useSound, first
    // to "0" and then back to "1", and the label follows the stored value.
    QCOMPARE(sound->text(), QStringLiteral("closeSound"));
    sound->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(QApi::instance()->systemConf(QStringLiteral("useSound")), QStringLiteral("0"), 10000);
    QTRY_COMPARE(sound->text(), QStringLiteral("openSound"));
    sound->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(QApi::instance()->systemConf(QStringLiteral("useSound")), QStringLiteral("1"), 10000);
    QTRY_COMPARE(sound->text(), QStringLiteral("closeSound"));
}

void TestShellWindows::messageBoxReadsTheUsersMessages()
{
    openWindow();
    // Signs in as the storefront's demo account through the sign-in dialog, so the message box
    // later loads that user's messages.
    QVERIFY(signInThroughDialog(m_window.get(), QStringLiteral("demo"), QStringLiteral("demo123")));
    DialogPage* box = m_window->messageBoxWindow();
    QVERIFY(waitForPage(box));
    QWebEnginePage* boxPage = box->webView()->page();
    // The box has the signed-in user's token.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(boxPage, QStringLiteral("authToken")).toString(), m_window->authToken(), 10000);
    // The wrapper goes on the main page, not the box, because the box tells the main page once
    // nothing is left unread.
    recordCalls(page(), {QStringLiteral("clearUnReadaMessage")});

    // An openWindow request of type messageBox shows the message box made at start-up; its title
    // and size come from this data, and a modal of 0 is sent.
    sendAction(QStringLiteral("openWindow"), QJsonObject{{"title", "消息中心"},
                                                         {"fun", "loadMessageList()"},
                                                         {"modal", 0},
                                                         {"width", 820},
                                                         {"height", 600},
                                                         {"type", "messageBox"}});
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(box->windowTitle(), QStringLiteral("消息中心"));
    QCOMPARE(box->size(), QSize(820, 600));
    // The demo user has four messages, three of them unread; the count is polled because
    // loadMessageList() fills the list asynchronously.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(boxPage, QStringLiteral("$('#messages .message').length")).toInt(), 4, 15000);
    const int unread = evaluate(boxPage, QStringLiteral("$('#messages .message.unread').length")).toInt();
    QCOMPARE(unread, 3);

    // Reading the unread ones one by one; the last one tells the main page.
    for (int i = 0; i < unread; ++i) {
        // Checked before every click, so the main page is proved to be told only after the last
        // unread message, not on each read.
        QVERIFY(calledFunctions(page()).isEmpty());
        evaluate(boxPage, QStringLiteral("$('#messages .message.unread .subject').first().click(); true"));
        // Each click on the first unread subject must lower the unread count by one, for example
        // from 3 to 2 on the first pass.
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(boxPage, QStringLiteral("$('#messages .message.unread').length")).toInt(),
                                  unread - i - 1, 10000);
    }
    QTRY_COMPARE_WITH_TIMEOUT(calledFunctions(page()), QStringList{QStringLiteral("clearUnReadaMessage")}, 10000);
    // The storefront itself must also report no unread messages, proving the reads reached the
    // server and not only the page.
    QCOMPARE(m_storefront->request("GET", "/app/getRiRizMessage").json().value("data").toObject().value("unreadCount"),
             QJsonValue(0));

    // Its close button only hides it.
    evaluate(boxPage, QStringLiteral("$('.titlebar .close').click(); true"));
    QTRY_VERIFY(!box->isVisible());
    // The window still exists after hiding, so the next openWindow request reuses it.
    QVERIFY(m_window->messageBoxWindow());
}

void TestShellWindows::storedSignInReachesTheDialogPages()
{
    // The stored credentials and the uid and token passed to openWindow match, so both paths lead
    // to the same signed-in state.
    CredentialStore::saveCredentials(QStringLiteral("42"), QStringLiteral("stored-token"));
    openWindow({}, QStringLiteral("42"), QStringLiteral("stored-token"));
    QCOMPARE(m_window->authToken(), QStringLiteral("stored-token"));
    DialogPage* box = m_window->messageBoxWindow();
    QCOMPARE(box->authToken(), QStringLiteral("stored-token"));
    QVERIFY(waitForPage(box));
    QCOMPARE(evaluate(box->webView()->page(), QStringLiteral("authToken")).toString(), QStringLiteral("stored-token"));
    // Signing out takes it from them again.
    m_window->dispatcher()->dispatch(QStringLiteral("logout"), QStringLiteral(R"({"action":"logout","data":{}})"));
    // The C++ side of the dialog drops the token at once, while its page only catches up later,
    // hence the polled check below.
    QCOMPARE(box->authToken(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(box->webView()->page(), QStringLiteral("authToken")).toString(), QString(),
                              10000);
}

void TestShellWindows::downloadBoxFollowsTheDownloads()
{
    openWindow();
    DialogPage* box = m_window->downloadBoxWindow();
    QVERIFY(waitForPage(box));
    QWebEnginePage* boxPage = box->webView()->page();
    sendAction(QStringLiteral("openWindow"), QJsonObject{{"title", "下载管理器"},
                                                         {"fun", ""},
                                                         {"modal", 1},
                                                         {"width", 860},
                                                         {"height", 600},
                                                         {"type", "downloadBox"}});
    QTRY_VERIFY(box->isVisible());
    // A modal of 1 gives an application-modal window, whereas the message box was opened with 0.
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);

    // A download from the storefront page shows in the box, and the box's pause button pauses it.
    QVERIFY(m_storefront->setFaults({{"throttle", 200 * 1024}}));
    sendAction(QStringLiteral("downGame"), m_game);
    // Yields the list name of the tab that holds the product's row, or '' while no row for product
    // 1001 exists yet.
    const QString tab = QStringLiteral("$('.row[data-product=1001]').parent().data('list') || ''");
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(boxPage, tab).toString(), QStringLiteral("downloading"), 20000);
    // A percent sign in the row's state text shows that progress reports from the download reach
    // the box.
    QTRY_VERIFY_WITH_TIMEOUT(
        evaluate(boxPage, QStringLiteral("$('.row[data-product=1001] .state').text()")).toString().contains('%'),
        20000);
    evaluate(boxPage, QStringLiteral("$('.row[data-product=1001] [data-op=main]').click(); true"));
    // The task manager's record of the product reads "4" once the pause has taken effect in the
    // download pipeline, not only in the page.
    QTRY_COMPARE_WITH_TIMEOUT(TaskManager::instance()->getTask(QStringLiteral("1001")).value("nowStatus"),
                              QStringLiteral("4"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(
        evaluate(boxPage, QStringLiteral("$('.row[data-product=1001] [data-op=main]').text()")).toString(),
        QStringLiteral("继续"), 10000);

    // Its continue button resumes it; the download completes, is unpacked and lands in the finished tab.
    QVERIFY(m_storefront->setFaults({{"throttle", 0}}));
    evaluate(boxPage, QStringLiteral("$('.row[data-product=1001] [data-op=main]').click(); true"));
    QTRY_COMPARE_WITH_TIMEOUT(TaskManager::instance()->getTask(QStringLiteral("1001")).value("nowStatus"),
                              QStringLiteral("5"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(boxPage, tab).toString(), QStringLiteral("finished"), 10000);
}

void TestShellWindows::browserGameOpensOncePerProduct()
{
    // With laucherAppAfter set to "1", opening a game is expected to minimise the main window, as
    // checked below.
    openWindow({{QStringLiteral("laucherAppAfter"), QStringLiteral("1")}});
    QSignalSpy addedToMine(m_window->dispatcher(), &MainPageDispatcher::addGameToMy);
    // The request sends the listing's h5url as "url" and platform "3", which marks the product as
    // a browser game here.
    const QJsonObject game{{"productId", m_h5Game.value("productId")},
                           {"productName", m_h5Game.value("productName")},
                           {"url", m_h5Game.value("h5url")},
                           {"logo", m_h5Game.value("logo")},
                           {"platform", "3"}};
    sendAction(QStringLiteral("openH5Game"), game);
    // A QPointer turns null when the game window is deleted, which is what the close-button check
    // further down relies on.
    QPointer<PlayGame> first = m_window->gameWindow(QStringLiteral("1005"));
    QVERIFY(first);
    // Attached only after sendAction returned, so the check below also accepts a pageReady that
    // was already recorded before waiting.
    QSignalSpy ready(first.data(), &PlayGame::pageReady);
    QTRY_VERIFY(first->isVisible());
    QTRY_VERIFY(m_window->isMinimized());
    QCOMPARE(first->windowTitle(), m_h5Game.value("productName").toString());
    // addGameToMy fires on the first open; it must stay at one when the same game is asked for
    // again while its window exists.
    QCOMPARE(addedToMine.count(), 1);

    // The game page is on the storefront here, so it has the user's values.
    QVERIFY(!ready.isEmpty() || ready.wait(30000));
    QCOMPARE(evaluate(first->webView()->page(), QStringLiteral("typeof authToken")).toString(),
             QStringLiteral("string"));

    // Asked again, the same window comes to the front.
    first->showMinimized();
    sendAction(QStringLiteral("openH5Game"), game);
    QCOMPARE(m_window->gameWindow(QStringLiteral("1005")), first.data());
    QTRY_VERIFY(!first->isMinimized());
    QCOMPARE(addedToMine.count(), 1);

    // Its close button hands it back to the main window, which closes it.
    QTest::mouseClick(first->findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    QTRY_VERIFY(first.isNull());
    QVERIFY(!m_window->gameWindow(QStringLiteral("1005")));
    sendAction(QStringLiteral("openH5Game"), game);
    QVERIFY(m_window->gameWindow(QStringLiteral("1005")));
    // After the close a new window is made and addGameToMy fires again, so the count reaches two.
    QCOMPARE(addedToMine.count(), 2);
}

void TestShellWindows::aboutWindowIsKept()
{
    openWindow();
    sendAction(QStringLiteral("openAboutme"), QJsonObject{});
    QPointer<AboutMe> about = m_window->aboutWindow();
    QVERIFY(about);
    QTRY_VERIFY(about->isVisible());

    // The close button only hides the window; the QPointer staying valid and the identical pointer
    // below show it is kept and reused.
    about->closeButtonClicked();
    QVERIFY(!about->isVisible());
    // The settings page's About link opens the same window.
    DialogPage* settings = m_window->systemConfWindow();
    QVERIFY(waitForPage(settings));
    evaluate(settings->webView()->page(), QStringLiteral("$('#aboutLink').click(); true"));
    QTRY_VERIFY(about->isVisible());
    QCOMPARE(m_window->aboutWindow(), about.data());
}

void TestShellWindows::unreadMessageBlinksUntilTrayClick()
{
    openWindow();
    recordCalls(page(), {QStringLiteral("changeToFriendPage")});
    // The message payload used both times; the second copy is spelled out as raw JSON for the
    // dispatcher.
    const QJsonObject message{{"title", "T"}, {"content", "C"}, {"isSelected", 1}, {"isMust", 0}};
    // Seen at once while the window shows: nothing waits.
    sendAction(QStringLiteral("newMessage"), message);
    // While the main window is shown, the new message counts as seen at once and nothing is left
    // waiting.
    QVERIFY(!m_window->hasUnreadMessage());

    // With the window hidden, the message stays unread and the tray starts blinking.
    m_window->hide();
    m_window->dispatcher()->dispatch(QStringLiteral("newMessage"),
                                     QStringLiteral(R"({"action":"newMessage","data":{"title":"T","content":"C",)"
                                                    R"("isSelected":1,"isMust":0}})"));
    QVERIFY(m_window->hasUnreadMessage());
    QSystemTrayIcon* tray = m_window->trayIcon();
    // The icon goes on and off with the 400 ms ticks.
    QTRY_VERIFY_WITH_TIMEOUT(tray->icon().availableSizes().isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!tray->icon().availableSizes().isEmpty(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(tray->icon().availableSizes().isEmpty(), 5000);

    // Other clicks leave it; a plain click brings the window and the friends page back.
    emit tray->activated(QSystemTrayIcon::Context);
    QVERIFY(m_window->hasUnreadMessage());
    emit tray->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!m_window->hasUnreadMessage());
    QVERIFY(m_window->isVisible());
    QVERIFY(!tray->icon().availableSizes().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(calledFunctions(page()), QStringList{QStringLiteral("changeToFriendPage")}, 10000);
}

void TestShellWindows::housekeepingRemembersTheSize()
{
    openWindow();
    // The sizes of the start-up are written by the next tick; after two ticks nothing is pending.
    const int started = m_window->tick();
    QTRY_VERIFY(m_window->tick() >= started + 2);
    const QString file = FormSizeManage::sizeFilePath();
    QFile::remove(file);
    // A resize to exactly 1400 x 850 is not recorded.
    QResizeEvent ignored(QSize(1400, 850), m_window->size());
    QApplication::sendEvent(m_window.get(), &ignored);
    const int tick = m_window->tick();
    QTRY_VERIFY(m_window->tick() >= tick + 2);
    QVERIFY(!QFile::exists(file));

    // The file is expected to hold "1280,730" for this 1300 x 740 event, 20 less in width and 10
    // less in height than the size in the event.
    QResizeEvent resized(QSize(1300, 740), m_window->size());
    QApplication::sendEvent(m_window.get(), &resized);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 5000);
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("1280,730"));
}

void TestShellWindows::closeAction_data()
{
    QTest::addColumn<QString>("closeAction");
    QTest::addColumn<bool>("trayShown");
    QTest::addColumn<bool>("quits");
    QTest::addColumn<bool>("hidden");
    // closeAction "0" and "2" quit on a close request; "1" hides to the tray when a tray exists
    // and only minimises the window when none does.
    QTest::newRow("0 quits") << "0" << true << true << true;
    QTest::newRow("2 quits") << "2" << true << true << true;
    QTest::newRow("1 hides to the tray") << "1" << true << false << true;
    QTest::newRow("1 without a tray minimises") << "1" << false << false << false;
}

void TestShellWindows::closeAction()
{
    QFETCH(QString, closeAction);
    QFETCH(bool, trayShown);
    QFETCH(bool, quits);
    QFETCH(bool, hidden);
    // Set before the window is built, so the window's tray setup sees the forced availability.
    MainTray::setAvailableForTests(trayShown);
    openWindow({{QStringLiteral("closeAction"), closeAction}});
    QSignalSpy exit(m_window.get(), &TarvoSDKKFWinApp::applicationExitRequested);
    // Guarded so the test can observe the settings dialog being deleted when the client quits.
    QPointer<DialogPage> settings = m_window->systemConfWindow();

    sendAction(QStringLiteral("window_close"), QJsonObject{});
    QTRY_COMPARE(!m_window->isVisible(), hidden);
    if (!hidden)
        QTRY_VERIFY(m_window->isMinimized());
    if (quits) {
        QTRY_COMPARE_WITH_TIMEOUT(exit.count(), 1, 20000);
        // The first argument of the one exit request is the exit code, expected to be 0.
        QCOMPARE(exit.first().first().toInt(), 0);
        // By the time exit is requested, the manage thread has finished and the tray icon is gone.
        QVERIFY(m_window->manageThread()->isFinished());
        QVERIFY(!m_window->trayIcon());
        QTRY_VERIFY(settings.isNull());
        return;
    }
    // A close that does not quit leaves the manage thread running and the dialogs alive.
    QVERIFY(m_window->manageThread()->isRunning());
    QVERIFY(settings);
    // The tray's exit entry quits whatever the setting says.
    QList<QAction*> entries = m_window->tray()->menu()->actions();
    // The last tray menu entry is taken as the exit entry, and it quits even with closeAction set
    // to "1".
    entries.last()->trigger();
    QTRY_COMPARE_WITH_TIMEOUT(exit.count(), 1, 20000);
    QVERIFY(!m_window->isVisible());
}

void TestShellWindows::twoCloseRequestsEndTheLoopOnce()
{
    openWindow();
    QSignalSpy exit(m_window.get(), &TarvoSDKKFWinApp::applicationExitRequested);
    ManageThread* manager = m_window->manageThread();
    // Two identical requests and one through menutCloseApplication, issued in a row, must add up
    // to a single exit request once the thread ends.
    m_window->closeApplication(true);
    m_window->closeApplication(true);
    m_window->menutCloseApplication(false);
    QTRY_VERIFY_WITH_TIMEOUT(manager->isFinished(), 20000);
    QTRY_COMPARE(exit.count(), 1);
    // The thread's end arriving again changes nothing.
    m_window->manageThreadHasFinished();
    m_window->closeApplication(false);
    QCOMPARE(exit.count(), 1);
}

void TestShellWindows::systemCloseGoesThroughTheShutdown()
{
    openWindow({{QStringLiteral("closeAction"), QStringLiteral("1")}});
    QSignalSpy exit(m_window.get(), &TarvoSDKKFWinApp::applicationExitRequested);
    QPointer<TarvoSDKKFWinApp> window = m_window.get();
    // A close from the system quits even with "hide to the tray" set, and never destroys the window itself.
    QCloseEvent event;
    QApplication::sendEvent(m_window.get(), &event);
    QVERIFY(!event.isAccepted());
    QTRY_COMPARE_WITH_TIMEOUT(exit.count(), 1, 20000);
    // The window object still exists after the exit request, so the close did not delete it.
    QVERIFY(window);
}

void TestShellWindows::quitWhileDownloadingWaitsForThePipeline()
{
    openWindow();
    // A slower throttle keeps the download active in the pipeline while the client is asked to
    // quit.
    QVERIFY(m_storefront->setFaults({{"throttle", 100 * 1024}}));
    sendAction(QStringLiteral("downGame"), m_game);
    ManageThread* manager = m_window->manageThread();
    // One active task in the manage thread confirms the download has started before the close
    // request.
    QTRY_COMPARE_WITH_TIMEOUT(manager->activeCount(), 1, 20000);
    QSignalSpy exit(m_window.get(), &TarvoSDKKFWinApp::applicationExitRequested);
    // Both spies exist before closeApplication, so neither the exit request nor the thread's end
    // can be missed.
    QSignalSpy finished(manager, &QThread::finished);

    m_window->closeApplication(true);
    // The client ends only when the pipeline has stored the download and stopped.
    QCOMPARE(exit.count(), 0);
    QVERIFY(finished.wait(20000));
    QTRY_COMPARE(exit.count(), 1);
    // The stored task reads "4", the same status the pause produced in
    // downloadBoxFollowsTheDownloads, so the interrupted download is kept rather than finished.
    QCOMPARE(TaskManager::instance()->getTask(QStringLiteral("1001")).value("nowStatus"), QStringLiteral("4"));
}

// Generates main(), which creates the application object and runs every private slot in
// declaration order, with init() and cleanup() around each test.
QTEST_MAIN(TestShellWindows)
#include "tst_shellwindows.moc"
