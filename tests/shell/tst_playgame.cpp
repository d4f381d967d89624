// The browser-game window under X: which pages get the bridge and the user's values, the tool bar's buttons, the
// sound switch and the two image downloads.

#include "PageEvaluate.h"
#include "PageServer.h"
#include "RecordingDesktop.h"
#include "TempAppDir.h"
#include "app/QApi.h"
#include "shell/bridge/CWebPage.h"
#include "shell/bridge/DesktopServices.h"
#include "shell/bridge/JavascriptCallback.h"
#include "shell/game/PlayGame.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QWebEngineHistory>
#include <QtTest>

#include <memory>

namespace {

// Builds PNG bytes for a 32×32 square of one colour, so the page server can serve pictures whose
// pixels are known exactly: red for the avatar, blue for the logo.
QByteArray pngOf(const QColor& color)
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    // The buffer writes into bytes and must be open for writing before save, or the image has
    // nowhere to go and bytes stays empty.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Reads back what a label currently displays; a label without a pixmap gives a null image, which
// imagesAndDefaultAvatar checks against.
QImage shown(const QLabel* label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

// A page that starts the channel itself once it is there and tells whether a message of its own got through.
const QByteArray kGamePage = "<html><head><title>game</title>"
                             "<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script></head><body><script>"
                             "function pageInit() { window.__init = (window.__init || 0) + 1; }"
                             "</script></body></html>";

// A frame of another site inside the game (an advert, say): it tries the channel and tells the game page whether
// it found one.
const QByteArray kFramePage =
    "<html><head><script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script></head><body><script>"
    "if (typeof qt === 'object' && qt.webChannelTransport && typeof QWebChannel === 'function') {"
    "  new QWebChannel(qt.webChannelTransport, function (c) {"
    "    c.objects.bridge.callback(JSON.stringify({action: 'hideWindow', data: {}}));"
    "    parent.postMessage('sent', '*'); });"
    "} else { parent.postMessage('no channel', '*'); }"
    "</script></body></html>";

} // namespace

// Each test opens a fresh PlayGame through openGame. Two local servers are used: m_game is the
// game's own origin and m_other stands for any other site. The window, the app dir and the QApi
// instance are rebuilt per test, so settings written for one row never reach another.
class TestPlayGame : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void gamePageGetsBridgeAndValues();
    void otherSitesTheGameLeadsToGetNothing();
    void framesInTheGameGetNoBridge();
    void gameAddressesOfOtherSchemesAreNotLoaded_data();
    void gameAddressesOfOtherSchemesAreNotLoaded();
    void phoneModeTwiceKeepsWidth600();
    void fullScreenTogglesBack();
    void muteFollowsTheSetting_data();
    void muteFollowsTheSetting();
    void imagesAndDefaultAvatar();
    void closeButton_data();
    void closeButton();
    void initialSize_data();
    void initialSize();

private:
    // Replaces any earlier window, which ends it; the address is passed before the game info, and
    // the fixed 900×640 size gives tests a known starting height.
    PlayGame* openGame(const QString& url, const QString& avatarUrl = {}, const QString& logo = {},
                       const QString& productId = QStringLiteral("1005"));
    void useSettings(const QByteArray& settingsJson = {});

    // Serves the game page, the avatar and the logo; its origin is the one the window treats as
    // the game.
    PageServer m_game;
    // Serves the same game page and a framing page from a different port, so only the origin
    // differs from m_game.
    PageServer m_other;
    // Recreated by useSettings for every test and row, so each gets its own config and,
    // optionally, its own settings file.
    std::unique_ptr<TempAppDir> m_appDir;
    // Must end before the app dir and the QApi instance it was built with, which is why
    // useSettings and cleanup reset it first.
    std::unique_ptr<PlayGame> m_window;
    // Installed as the DesktopServices instance for the duration of each test and taken out again
    // in cleanup.
    RecordingDesktop m_desktop;
};

void TestPlayGame::initTestCase()
{
    // Test mode makes QStandardPaths point at test locations, so nothing the window stores lands
    // in the user's real folders.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_game.listen());
    QVERIFY(m_other.listen());
    // The two pictures differ in colour, so the avatar and logo checks can tell which download
    // ended up in which label.
    m_game.setPage(QStringLiteral("/game.html"), kGamePage);
    m_game.setPage(QStringLiteral("/avatar.png"), pngOf(Qt::red));
    m_game.setPage(QStringLiteral("/logo.png"), pngOf(Qt::blue));
    // The same page under another origin: anything it gets that the game page also gets would show
    // up in otherSitesTheGameLeadsToGetNothing.
    m_other.setPage(QStringLiteral("/page.html"), kGamePage);
    m_other.setPage(QStringLiteral("/frame.html"), kFramePage);
}

void TestPlayGame::init()
{
    // Called without JSON, so no settings file is written and the defaults apply; rows that need
    // settings call useSettings again.
    useSettings();
    DesktopServices::setInstance(&m_desktop);
    // Assigning a new RecordingDesktop clears what the previous test recorded; the address given
    // to setInstance stays the same object.
    m_desktop = RecordingDesktop();
}

void TestPlayGame::useSettings(const QByteArray& settingsJson)
{
    // The old window goes first: it was built against the previous app dir, which is about to be
    // replaced.
    m_window.reset();
    m_appDir = std::make_unique<TempAppDir>();
    // The storefront lives elsewhere: the game's origin is trusted because the storefront opened it.
    m_appDir->writeFile(QStringLiteral("config"),
                        QByteArrayLiteral(R"({"apiHost":"http://127.0.0.1:9","website":"http://127.0.0.1:9",)"
                                          R"("appName":"Game Center","productCode":"h5pc"})"));
    // An empty argument writes no settings file at all, which is the "no settings file" row of
    // muteFollowsTheSetting.
    if (!settingsJson.isEmpty())
        m_appDir->writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"), settingsJson);
    QApi::setApplicationDirOverride(m_appDir->path());
    // The override is set before the reset, so the fresh instance is built for the new dir.
    QApi::resetInstance();
}

void TestPlayGame::cleanup()
{
    // Teardown runs in reverse of set-up: window, desktop services, QApi, and the app dir last, so
    // its files outlive everything that was reading them.
    m_window.reset();
    DesktopServices::setInstance(nullptr);
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
    m_appDir.reset();
}

PlayGame* TestPlayGame::openGame(const QString& url, const QString& avatarUrl, const QString& logo,
                                 const QString& productId)
{
    m_window = std::make_unique<PlayGame>();
    // Refused addresses are checked on the view right after this call, before anything else is
    // loaded.
    m_window->loadUrl(url);
    // The values the tests read back come from here: "tok-7" as authToken, "h5pc" as productCode,
    // and the game name as the window title.
    m_window->setGameInfo(QStringLiteral("u1"), QStringLiteral("demo"), QStringLiteral("Demo"), avatarUrl, logo,
                          productId, QStringLiteral("方块消消乐"), QStringLiteral("h5pc"), QStringLiteral("tok-7"),
                          QStringLiteral("pt"));
    // A fixed height lets phoneModeTwiceKeepsWidth600 check that phone mode changes only the
    // width.
    m_window->resize(900, 640);
    m_window->show();
    return m_window.get();
}

void TestPlayGame::gamePageGetsBridgeAndValues()
{
    // The device id is taken from the "from" item of the address: from=ririz gives deviceId
    // "ririz", while the empty ptToken item adds nothing.
    QSignalSpy ready(openGame(m_game.base() + QStringLiteral("/game.html?ptToken=&from=ririz")), &PlayGame::pageReady);
    // The first load also starts the web engine, hence the long wait.
    QVERIFY(ready.wait(30000));
    QWebEnginePage* page = m_window->webView()->page();
    QCOMPARE(evaluate(page, QStringLiteral("[authToken, productCode, deviceId, apiHost].join('|')")).toString(),
             QStringLiteral("tok-7|h5pc|ririz|http://127.0.0.1:9/"));
    // No settings and no labels go to a game.
    QCOMPARE(evaluate(page, QStringLiteral("typeof setSystemConf")).toString(), QStringLiteral("undefined"));
    // pageInit adds one to window.__init each time it runs, so 1 means the start-up called it
    // exactly once.
    QTRY_COMPARE_WITH_TIMEOUT(evaluate(page, QStringLiteral("window.__init")).toInt(), 1, 10000);

    // The page's own actions: the window hides on "hideWindow".
    QSignalSpy events(m_window->bridge(), &JavascriptCallback::mainPageEvent);
    // doAction is not in kGamePage itself, so a successful call also shows that the window's
    // start-up script reached the page.
    evaluate(page, QStringLiteral("doAction('hideWindow', {}); true"));
    QTRY_COMPARE_WITH_TIMEOUT(events.count(), 1, 10000);
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("方块消消乐"));
}

void TestPlayGame::otherSitesTheGameLeadsToGetNothing()
{
    // Here the game page is the starting point, and the later navigation to the other site is made
    // by the page's own script.
    QSignalSpy ready(openGame(m_game.base() + QStringLiteral("/game.html")), &PlayGame::pageReady);
    QVERIFY(ready.wait(30000));
    QWebEnginePage* page = m_window->webView()->page();
    QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
    // The page leaves by setting location.href itself, not through loadUrl, which is the case a
    // game's own links produce.
    evaluate(page, QStringLiteral("location.href = %1; true").arg(jsLiteral(m_other.base() + "/page.html")));
    QTRY_VERIFY_WITH_TIMEOUT(loaded.count() >= 1, 30000);
    QTRY_COMPARE(m_window->webView()->url().port(), int(m_other.port()));
    // No token, no set-up scripts, and what the page sends through a channel of its own is dropped.
    QCOMPARE(evaluate(page, QStringLiteral("typeof authToken")).toString(), QStringLiteral("undefined"));
    // pageReady is still at 1: the window did not treat the other site as its game.
    QCOMPARE(ready.count(), 1);
    JavascriptCallback* bridge = m_window->bridge();
    QSignalSpy events(bridge, &JavascriptCallback::mainPageEvent);
    // kGamePage loads qwebchannel.js itself, so the other site can build a channel of its own; its
    // message must be counted as dropped and must not raise mainPageEvent.
    evaluate(page, QStringLiteral("new QWebChannel(qt.webChannelTransport, function (c) {"
                                  " c.objects.bridge.callback(JSON.stringify({action: 'hideWindow', data: {}}));"
                                  " document.title = 'sent'; }); true"));
    // droppedMessages is the bridge's own count of messages it refused, so the test can wait on it
    // and need not wait a fixed time.
    QTRY_COMPARE_WITH_TIMEOUT(bridge->droppedMessages(), 1, 10000);
    QCOMPARE(events.count(), 0);
    QVERIFY(m_window->isVisible());

    // Back on the game, everything is there again.
    // (The history would skip the game: it left without a user's click.)
    m_window->webView()->setUrl(QUrl(m_game.base() + QStringLiteral("/game.html")));
    // A second pageReady shows the window set the game up again when it returned to the game's
    // origin.
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, 30000);
    QCOMPARE(evaluate(page, QStringLiteral("authToken")).toString(), QStringLiteral("tok-7"));
}

void TestPlayGame::framesInTheGameGetNoBridge()
{
    QSignalSpy ready(openGame(m_game.base() + QStringLiteral("/game.html")), &PlayGame::pageReady);
    QVERIFY(ready.wait(30000));
    QWebEnginePage* page = m_window->webView()->page();
    QSignalSpy events(m_window->bridge(), &JavascriptCallback::mainPageEvent);
    // The listener stores whatever the frame posts, so the frame's answer can be read back as
    // window.__frame.
    evaluate(page, QStringLiteral("window.__frame = ''; window.addEventListener('message', function (e) {"
                                  " window.__frame = String(e.data); });"
                                  "var f = document.createElement('iframe'); f.src = %1;"
                                  "document.body.appendChild(f); true")
                       .arg(jsLiteral(m_other.base() + QStringLiteral("/frame.html"))));
    // The test first waits for any answer, then requires "no channel", the branch kFramePage takes
    // when it finds no qt.webChannelTransport or no QWebChannel.
    QTRY_VERIFY_WITH_TIMEOUT(!evaluate(page, QStringLiteral("window.__frame")).toString().isEmpty(), 30000);
    QCOMPARE(evaluate(page, QStringLiteral("window.__frame")).toString(), QStringLiteral("no channel"));
    QCOMPARE(events.count(), 0);
    QVERIFY(m_window->isVisible());
}

void TestPlayGame::gameAddressesOfOtherSchemesAreNotLoaded_data()
{
    QTest::addColumn<QString>("url"); // "FILE" stands for a page on the local disk
    QTest::newRow("local file") << QStringLiteral("FILE");
    QTest::newRow("data") << QStringLiteral("data:text/html,<title>data</title>");
    QTest::newRow("bundled page") << QStringLiteral("qrc:/html/Resources/html/systemConf.html");
}

// Only web addresses are games: a local page would read the user's files with remote access on, and a bundled
// page is trusted with the bridge.
void TestPlayGame::gameAddressesOfOtherSchemesAreNotLoaded()
{
    QFETCH(QString, url);
    // The file's path is only known at run time, so the row carries a placeholder and the real
    // file URL is made here inside the temporary app dir.
    if (url == QLatin1String("FILE"))
        url = QUrl::fromLocalFile(m_appDir->writeFile(QStringLiteral("local.html"), "<title>local</title>")).toString();
    openGame(url);
    // An empty address shows the window refused the game before starting any load.
    QVERIFY(m_window->webView()->url().isEmpty());
    // The same window still takes a web game; the refused address never made it into the history.
    QSignalSpy ready(m_window.get(), &PlayGame::pageReady);
    m_window->loadUrl(m_game.base() + QStringLiteral("/game.html"));
    QVERIFY(ready.wait(30000));
    // A count of 1 means the history holds only the web game, with no entry for the address
    // refused earlier.
    QCOMPARE(m_window->webView()->page()->history()->count(), 1);
    QCOMPARE(m_window->webView()->title(), QStringLiteral("game"));
}

void TestPlayGame::phoneModeTwiceKeepsWidth600()
{
    // about:blank needs no server, so tool-bar tests do not depend on a page loading.
    openGame(QStringLiteral("about:blank"));
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const int height = m_window->height();
    auto* phone = m_window->findChild<QPushButton*>(QStringLiteral("phonemode"));
    QCOMPARE(phone->toolTip(), QStringLiteral("手游模式"));
    // Clicking twice must keep the width at 600 and the height unchanged both times; the second
    // click does not switch back.
    for (int i = 0; i < 2; ++i) {
        QTest::mouseClick(phone, Qt::LeftButton);
        QTRY_COMPARE(m_window->size(), QSize(600, height));
    }
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // The window is centred across the available width: with 1920 pixels available, x is (1920 −
    // 600) / 2 = 660.
    QCOMPARE(m_window->x(), (available.width() - 600) / 2);
}

void TestPlayGame::fullScreenTogglesBack()
{
    openGame(QStringLiteral("about:blank"));
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The size before full screen, which the second click must restore.
    const QSize normal = m_window->size();
    auto* full = m_window->findChild<QPushButton*>(QStringLiteral("fullButton"));
    QTest::mouseClick(full, Qt::LeftButton);
    QTRY_VERIFY(m_window->isFullScreen());
    QTest::mouseClick(full, Qt::LeftButton);
    QTRY_VERIFY(!m_window->isFullScreen());
    QTRY_COMPARE(m_window->size(), normal);
}

void TestPlayGame::muteFollowsTheSetting_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("muted");
    // The settings every row shares; the rows differ only in h5closeSound.
    const QByteArray base = R"("useSound":"1","showAfterCloseGame":"1","downloadLimit":"0","laucherAppAfter":"1",)"
                            R"("closeAction":"0")";
    // Without a settings file the window starts with sound on.
    QTest::newRow("no settings file") << QByteArray() << false;
    QTest::newRow("h5closeSound 0") << "{" + base + R"(,"h5closeSound":"0"})" << false;
    QTest::newRow("h5closeSound 1") << "{" + base + R"(,"h5closeSound":"1"})" << true;
}

void TestPlayGame::muteFollowsTheSetting()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, muted);
    useSettings(settings);
    openGame(QStringLiteral("about:blank"));
    QPushButton* sound = m_window->soundButton();
    // The tool tip names what a click would do, so it is the opposite of the current state.
    QCOMPARE(m_window->isMuted(), muted);
    QCOMPARE(sound->toolTip(), muted ? QStringLiteral("点击恢复声音") : QStringLiteral("点击关闭声音"));
    // Each click flips the state and the tool tip, and two clicks bring both back to where they
    // started.
    QTest::mouseClick(sound, Qt::LeftButton);
    QCOMPARE(m_window->isMuted(), !muted);
    QCOMPARE(sound->toolTip(), !muted ? QStringLiteral("点击恢复声音") : QStringLiteral("点击关闭声音"));
    QTest::mouseClick(sound, Qt::LeftButton);
    QCOMPARE(m_window->isMuted(), muted);
}

void TestPlayGame::imagesAndDefaultAvatar()
{
    // Without an avatar the default one shows; without a logo the client's icon stays.
    openGame(QStringLiteral("about:blank"));
    // The images shown before any download are taken from a window with no avatar or logo address,
    // and serve later as the reference for a failed download.
    const QImage defaultAvatar = shown(m_window->avatarLabel());
    const QImage clientIcon = shown(m_window->iconLabel());
    QVERIFY(!defaultAvatar.isNull());
    QVERIFY(!clientIcon.isNull());

    // Opening again replaces the first window; the new one downloads both images from m_game.
    QSignalSpy images(openGame(QStringLiteral("about:blank"), m_game.base() + QStringLiteral("/avatar.png"),
                               m_game.base() + QStringLiteral("/logo.png")),
                      &PlayGame::imageReplied);
    // imageReplied is raised once per download, and its first argument tells whether that download
    // succeeded.
    QTRY_COMPARE_WITH_TIMEOUT(images.count(), 2, 20000);
    QCOMPARE(images.at(0).first().toBool() && images.at(1).first().toBool(), true);
    const QImage avatar = shown(m_window->avatarLabel());
    QVERIFY(avatar != defaultAvatar);
    // The avatar is cut to a circle: the corners stay clear, the middle is the picture.
    QCOMPARE(qAlpha(avatar.pixel(0, 0)), 0);
    QCOMPARE(QColor(avatar.pixel(avatar.width() / 2, avatar.height() / 2)), QColor(Qt::red));
    // The logo is read near its top-left corner, and that pixel must be the logo's blue.
    QCOMPARE(QColor(shown(m_window->iconLabel()).pixel(4, 4)), QColor(Qt::blue));

    // A download that fails leaves what was there.
    QSignalSpy failed(openGame(QStringLiteral("about:blank"), m_game.base() + QStringLiteral("/missing.png"),
                               m_game.base() + QStringLiteral("/missing.png")),
                      &PlayGame::imageReplied);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, 20000);
    // Neither reply may report success.
    QCOMPARE(failed.at(0).first().toBool() || failed.at(1).first().toBool(), false);
    // After the failures the labels show exactly the images a window without any addresses showed.
    QCOMPARE(shown(m_window->avatarLabel()), defaultAvatar);
    QCOMPARE(shown(m_window->iconLabel()), clientIcon);
}

void TestPlayGame::closeButton_data()
{
    QTest::addColumn<QString>("productId");
    QTest::addColumn<bool>("signalled");
    // A product id other than "0" makes the close button raise closePlayGamePage and keep the
    // window shown, leaving the closing to the owner.
    QTest::newRow("a product's window asks its owner") << "1005" << true;
    // Product "0" has no owner to ask: the window hides itself and no signal is raised.
    QTest::newRow("a window of no product hides") << "0" << false;
}

void TestPlayGame::closeButton()
{
    QFETCH(QString, productId);
    QFETCH(bool, signalled);
    openGame(QStringLiteral("about:blank"), {}, {}, productId);
    QSignalSpy closing(m_window.get(), &PlayGame::closePlayGamePage);
    QTest::mouseClick(m_window->findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
    QCOMPARE(closing.count(), signalled ? 1 : 0);
    QCOMPARE(m_window->isVisible(), signalled);
    if (signalled)
        QCOMPARE(closing.first().first().toString(), productId);
}

void TestPlayGame::initialSize_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QSize>("size");
    const QSize area(1920, 1050);
    // An ordinary game gets nine tenths of the area in each direction: 1920 × 0.9 = 1728 and 1050
    // × 0.9 = 945.
    QTest::newRow("ordinary game") << "http://g.test/index.html" << QSize(1728, 945);
    // A storefront address with both gameCenter and enjoy gets the phone width of 600 and keeps
    // the nine-tenths height of 945.
    QTest::newRow("storefront phone game, enjoy") << "http://s.test/gameCenter/enjoy?id=1" << QSize(600, 945);
    QTest::newRow("storefront phone game, play") << "http://s.test/gameCenter/play/1" << QSize(600, 945);
    // gameCenter alone is not enough for the phone width, and neither is play without gameCenter,
    // as the next row shows.
    QTest::newRow("gameCenter alone") << "http://s.test/gameCenter/list" << QSize(1728, 945);
    QTest::newRow("play without gameCenter") << "http://s.test/play/1" << QSize(1728, 945);
}

void TestPlayGame::initialSize()
{
    QFETCH(QString, url);
    QFETCH(QSize, size);
    // initialSize is static, so no window or page is needed for these rows.
    QCOMPARE(PlayGame::initialSize(url, QSize(1920, 1050)), size);
}

QTEST_MAIN(TestPlayGame)
#include "tst_playgame.moc"
