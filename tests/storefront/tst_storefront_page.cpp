// The storefront's pages in a real web view against the real service, driven the way the client drives them:
// a bridge object on a web channel, the start-up scripts run after every load, page functions called with
// quoted text, and the sign-in page ending on the success address the client watches for.

#include "StorefrontProcess.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <memory>
#include <optional>

namespace {

// The scripts the client's main window runs after every load, as it runs them.
const QString kDoAction = QStringLiteral("function doAction(action,data){var params = new Object();params.action = "
                                         "action;params.data = data;window.bridge.callback(JSON.stringify(params));}");
// Builds the channel and stores the bridge object before calling the page's own pageInit, so the
// page's start-up can already send actions.
const QString kChannelStartUp = QStringLiteral("new QWebChannel(qt.webChannelTransport, function(channel) "
                                               "{window.bridge = channel.objects.bridge;pageInit();})");
const QString kAppName = QStringLiteral("星辰游戏中心");
// Non-ASCII letters and a space test the double base64 of UTF-8 that setSystemConf receives.
const QString kInstallPath = QStringLiteral("/home/玩家/我的 游戏");
const QString kProductCode = QStringLiteral("gc");
// Both kinds of quote, markup and an entity; every place the name is shown must show these
// characters as they are.
const QString kQuotedName = QStringLiteral("Tom's \"Quest\" <b>&amp; 冒险");
const QString kQuotedId = QStringLiteral("1901");
// "%41", '+', '&' and '=' would each change under one decoding too many or under form encoding, so
// this name shows whether the hand-over was encoded correctly.
const QString kTrickyName = QStringLiteral("百分%41 a+b&c=d");
// Used for every wait on the page, the server and the bridge.
const int kWait = 15000;

// The ten keys of a game descriptor; the order matters, because mid(0, 8) drops exactly versionNo
// and versionName.
const QStringList kDescriptor = {"productId", "productName", "url",     "startcmd",  "installcmd",
                                 "logo",      "platform",    "package", "versionNo", "versionName"};

QString base64Of(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

// Only arrays and objects are handled; any other value goes through toObject and encodes as "{}".
QString base64Json(const QJsonValue& value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return base64Of(document.toJson(QJsonDocument::Compact));
}

// A JavaScript string literal for any text.
QString jsString(const QString& text)
{
    // QJsonDocument cannot hold a bare string, so the text is wrapped in an array and the brackets
    // are cut off. A JSON string literal is also a valid JavaScript one, so Tom's "Q" becomes
    // "Tom's \"Q\"" with its quotes escaped.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

} // namespace

// Stands in for the client's bridge: records every action the page sends.
class PageBridge final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Keeps arrival order, which the bridge's callback preserves.
    QList<QJsonObject> messages(const QString& action) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject& message : m_messages) {
            if (message.value("action").toString() == action)
                result.append(message);
        }
        return result;
    }
    int count(const QString& action) const { return messages(action).size(); }
    // The data of the last message with that action, or an empty object when there was none.
    QJsonObject data(const QString& action) const
    {
        const QList<QJsonObject> all = messages(action);
        return all.isEmpty() ? QJsonObject() : all.last().value("data").toObject();
    }
    // Every action in arrival order, so a test can take the part sent after a given point.
    QStringList actions() const
    {
        QStringList result;
        for (const QJsonObject& message : m_messages)
            result.append(message.value("action").toString());
        return result;
    }
    void clear() { m_messages.clear(); }

public slots:
    // Called over the web channel with the JSON text that doAction built. QVERIFY2 in a slot marks
    // the current test failed and returns, so text that is not a JSON object is never stored.
    void callback(const QString& text)
    {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        QVERIFY2(document.isObject(), qPrintable("the page sent text that is not a JSON object: " + text));
        m_messages.append(document.object());
    }

private:
    QList<QJsonObject> m_messages;
};

// Keeps the page's script errors, which would otherwise pass unnoticed.
class ConsolePage final : public QWebEnginePage
{
    Q_OBJECT

public:
    using QWebEnginePage::QWebEnginePage;

    // Filled for the whole current test; init clears it and cleanup fails the test if anything is
    // left.
    QStringList errors() const { return m_errors; }
    void clearErrors() { m_errors.clear(); }

protected:
    // Only error messages are kept; logs and warnings from the page are ignored.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override
    {
        if (level == ErrorMessageLevel)
            m_errors.append(source + ":" + QString::number(line) + ": " + message);
    }

private:
    QStringList m_errors;
};

// Drives one view and page for the whole case against a StorefrontProcess started on a generated
// catalogue. init reloads the main page before each test and waits for it to report ready. The
// start-up scripts are injected on every loadFinished. cleanup fails any test that left script
// errors.
class TestStorefrontPage final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pageReportsReadyOnce();
    void injectedTextsAreDecoded();
    void gameButtonSendsAction_data();
    void gameButtonSendsAction();
    void commandSendsAction_data();
    void commandSendsAction();
    void downloadStatusIsShown_data();
    void downloadStatusIsShown();
    void productListFillsMyGames();
    void quotedNameIsShownAsIs();
    void signInStateFollowsClient();
    void clientCallIsHandled_data();
    void clientCallIsHandled();
    void newMessageReachesClient();

    void oauthEndsOnSuccessUrl_data();
    void oauthEndsOnSuccessUrl();
    void oauthWrongPasswordStays();

private:
    // Looks a game up by id in the catalogue the service returned; an unknown id gives an empty
    // object.
    QJsonObject game(const QString& productId) const;
    // The first game of a platform, skipping the quoted game so the button and status rows work on
    // a generated sample game.
    QJsonObject gameOfPlatform(const QString& platform) const;
    void injectStartUp();
    QVariant js(QWebEnginePage* page, const QString& script);
    QVariant js(const QString& script) { return js(m_page, script); }
    bool settle();
    void setLocalState(const QJsonObject& game, const QString& status, const QString& installedVersion);
    QJsonObject viewState(const QString& container, const QString& productId);
    QJsonObject postForm(const QString& path, const QUrlQuery& form);

    QTemporaryDir m_dir;
    std::unique_ptr<StorefrontProcess> m_server;
    QJsonArray m_catalogue;
    // Base64 of the settings JSON, passed to setSystemConf after every load.
    QString m_settingsText;
    // Declared before the views, so that they are gone before the profile and channel they use.
    std::unique_ptr<QWebEngineProfile> m_profile;
    // Registered on m_channel as "bridge", the name the start-up script reads from
    // channel.objects.
    PageBridge m_bridge;
    QWebChannel m_channel;
    std::unique_ptr<QWebEngineView> m_view;
    // Owned by m_view as its parent; the pointer is kept only to reach the error list and
    // runJavaScript.
    ConsolePage* m_page = nullptr;
};

QJsonObject TestStorefrontPage::game(const QString& productId) const
{
    for (const QJsonValue& value : m_catalogue) {
        if (value.toObject().value("productId").toString() == productId)
            return value.toObject();
    }
    return {};
}

QJsonObject TestStorefrontPage::gameOfPlatform(const QString& platform) const
{
    for (const QJsonValue& value : m_catalogue) {
        const QJsonObject object = value.toObject();
        if (object.value("platform").toString() == platform && object.value("productId").toString() != kQuotedId)
            return object;
    }
    return {};
}

void TestStorefrontPage::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const QString catalogue = m_dir.filePath("catalogue");
    QProcess samples;
    samples.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The sample generator writes the catalogue folder, and hdiffz from the build is passed to it;
    // its error output is forwarded so failures show in the test log.
    samples.start(QStringLiteral("python3"),
                  {QStringLiteral(GC_SOURCE_DIR "/storefront/samples/make-samples"), catalogue,
                   QStringLiteral("--hdiffz"), QStringLiteral(GC_BIN_DIR "/hdiffz")});
    // Two minutes, because the samples are generated first.
    QVERIFY2(samples.waitForFinished(120000), "make-samples did not finish");
    QCOMPARE(samples.exitCode(), 0);

    // A game whose name needs quoting everywhere: quotes of both kinds, markup and an entity.
    QFile quoted(QDir(catalogue).filePath(kQuotedId + ".json"));
    QVERIFY(quoted.open(QIODevice::WriteOnly));
    // A platform "3" game: its url is taken from h5url, as gameButtonSendsAction checks.
    quoted.write(QJsonDocument(QJsonObject{{"productId", kQuotedId},
                                           {"productName", kQuotedName},
                                           {"platform", "3"},
                                           {"h5url", "/h5/sample/index.html"},
                                           {"description", "<i>not markup</i>"}})
                     .toJson());
    quoted.close();

    // An account whose name tells a correctly encoded hand-over from a sloppy one: "%41" must stay as it is.
    QFile usersFile(QDir(catalogue).filePath("users.json"));
    QVERIFY(usersFile.open(QIODevice::ReadOnly));
    // The generated users are read, extended by one tricky account and written back before the
    // service starts.
    QJsonArray users = QJsonDocument::fromJson(usersFile.readAll()).array();
    usersFile.close();
    QVERIFY(!users.isEmpty());
    users.append(
        QJsonObject{{"uid", "10099"}, {"username", kTrickyName}, {"password", "p@ss word&1"}, {"timeleft", "60"}});
    // Truncate, so the shorter or longer JSON replaces the old file completely.
    QVERIFY(usersFile.open(QIODevice::WriteOnly | QIODevice::Truncate));
    usersFile.write(QJsonDocument(users).toJson());
    usersFile.close();

    // Started only after both added files exist, so the service sees the quoted game and the
    // tricky account.
    m_server = std::make_unique<StorefrontProcess>(catalogue);
    QVERIFY2(m_server->start(), qPrintable(m_server->errorString()));

    const QJsonObject listing = m_server->request("GET", "/api/catalogue").json();
    // A status of 1 marks a good answer; data holds the game list.
    QCOMPARE(listing.value("status").toInt(), 1);
    m_catalogue = listing.value("data").toArray();
    // Both platforms must be present, because the rows below pick games of platform "1" and "3".
    QVERIFY(!gameOfPlatform("1").isEmpty());
    QVERIFY(!gameOfPlatform("3").isEmpty());
    QCOMPARE(game(kQuotedId).value("productName").toString(), kQuotedName);

    // userSelectInstallPath is base64 on its own and then sits inside the base64 of the whole
    // object.
    const QJsonObject settings{{"useSound", "1"},
                               {"closeAction", "0"},
                               {"laucherAppAfter", "1"},
                               {"userSelectInstallPath", base64Of(kInstallPath.toUtf8())}};
    m_settingsText = base64Json(settings);

    m_profile = std::make_unique<QWebEngineProfile>(); // off the record: nothing survives between runs
    m_view = std::make_unique<QWebEngineView>();
    // The page uses the private profile and is parented to the view.
    m_page = new ConsolePage(m_profile.get(), m_view.get());
    m_view->setPage(m_page);
    // The object is registered before the channel is handed to the page, so it is there when the
    // page's script asks for it.
    m_channel.registerObject("bridge", &m_bridge);
    m_page->setWebChannel(&m_channel);
    // The start-up runs after every finished load, the first and each later one, as the client
    // runs it.
    connect(m_view.get(), &QWebEngineView::loadFinished, this, &TestStorefrontPage::injectStartUp);
    m_view->resize(1280, 730);
    m_view->show();
}

// Every test starts on a freshly loaded main page that has reported ready.
void TestStorefrontPage::init()
{
    // Every row starts from the storefront's first state: unread messages, no sign-in, no faults.
    QVERIFY(m_server->reset());
    // The bridge and error lists are cleared before the load, so only this load's messages count.
    m_bridge.clear();
    m_page->clearErrors();
    // An empty authToken starts the page signed out.
    m_view->setUrl(m_server->url("/app/vizeVadaviv?productCode=" + kProductCode +
                                 "&versionNo=1&authToken=&channelCode=default&lang=zh&theme=vizeVadaviv"));
    // hideWait arriving once is the page's ready report; tests start only after it.
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.count("hideWait"), 1, kWait);
}

void TestStorefrontPage::cleanup()
{
    // Any script error during the test fails it, with the errors joined into the message.
    QVERIFY2(m_page->errors().isEmpty(), qPrintable(m_page->errors().join('\n')));
}

void TestStorefrontPage::injectStartUp()
{
    // doAction is defined before the channel starts, because the channel's callback runs pageInit,
    // and that may send actions at once.
    m_page->runJavaScript(kDoAction);
    m_page->runJavaScript(kChannelStartUp);
    m_page->runJavaScript("setSystemConf('" + m_settingsText + "')");
    // kAppName contains no quote characters, so plain double quotes are enough here.
    m_page->runJavaScript("setAppName(\"" + kAppName + "\")");
}

QVariant TestStorefrontPage::js(QWebEnginePage* page, const QString& script)
{
    // Shared, so that a result arriving after a time-out has somewhere to go.
    auto result = std::make_shared<std::optional<QVariant>>();
    page->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    // On a time-out a marker text is returned, so the comparison that follows fails with a
    // readable value.
    if (!QTest::qWaitFor([&result] { return result->has_value(); }, kWait))
        return QStringLiteral("<script did not answer>");
    // The optional is filled by the callback; both stars reach the QVariant inside it.
    return **result;
}

// Messages from the page arrive in order: once a probe sent now has arrived, everything the page sent before
// it has arrived too. This makes "nothing was sent" checkable without waiting for a while.
bool TestStorefrontPage::settle()
{
    // The count before sending, so an earlier probe cannot satisfy the wait.
    const int before = m_bridge.count("probe");
    js("doAction('probe', {})");
    return QTest::qWaitFor([this, before] { return m_bridge.count("probe") > before; }, kWait);
}

// What the client would report about the game on this machine: nothing ("" status), or one record.
void TestStorefrontPage::setLocalState(const QJsonObject& game, const QString& status, const QString& installedVersion)
{
    // An empty status leaves the list empty: the client knows nothing about this game.
    QJsonArray list;
    if (!status.isEmpty()) {
        QJsonObject record;
        for (const QString& key : kDescriptor)
            record.insert(key, game.value(key).toString());
        // The version is the installed one, not the catalogue's: "4" gives versionName "4.0.0",
        // and an empty version gives an empty name.
        record.insert("versionNo", installedVersion);
        record.insert("versionName", installedVersion.isEmpty() ? QString() : installedVersion + ".0.0");
        record.insert("rate", "0.00");
        record.insert("sizeRate", "0Byte/0Byte");
        record.insert("nowStatus", status);
        list.append(record);
    }
    // The second argument is '1', a full answer that replaces the list; the trailing 'done' shows
    // the call ran to the end without throwing.
    QCOMPARE(js("updateLocalProductStatus('" + base64Json(list) + "','1'); 'done'").toString(), QString("done"));
}

// What a game's view in the given container shows, read from the DOM.
QJsonObject TestStorefrontPage::viewState(const QString& container, const QString& productId)
{
    // The view is found by its data-pid in the container. The primary button is the first .btn
    // directly in .actions, and actions lists every data-action inside the view. The result comes
    // back as a JSON string and is parsed here; a missing view gives {missing: true}.
    const QString script = QStringLiteral(R"((function () {
        var view = Array.prototype.find.call(document.querySelectorAll(%1 + ' .game-view'),
                                             function (v) { return v.dataset.pid === %2; });
        if (!view)
            return JSON.stringify({ missing: true });
        var text = function (sel) { var e = view.querySelector(sel); return e ? e.textContent : null; };
        var primary = view.querySelector('.actions > .btn');
        return JSON.stringify({
            name: text('.name'), status: text('.status-text'), pct: text('.pct'), speed: text('.speed'),
            size: text('.size'), bar: view.querySelector('.bar').style.width,
            primary: primary ? primary.dataset.action : '', disabled: primary ? primary.disabled : false,
            actions: Array.prototype.map.call(view.querySelectorAll('[data-action]'),
                                              function (b) { return b.dataset.action; })
        });
    })())")
                               .arg(jsString(container), jsString(productId));
    // Text that is not JSON, such as the time-out marker, parses to an empty object.
    return QJsonDocument::fromJson(js(script).toString().toUtf8()).object();
}

QJsonObject TestStorefrontPage::postForm(const QString& path, const QUrlQuery& form)
{
    // The form goes out fully percent-encoded as a url-encoded body, and the service's JSON answer
    // is returned.
    return m_server
        ->request("POST", path, form.toString(QUrl::FullyEncoded).toUtf8(), "application/x-www-form-urlencoded")
        .json();
}

void TestStorefrontPage::pageReportsReadyOnce()
{
    // The settle probe shows everything the load sent has arrived: one hideWait with empty data
    // and one request to check all installs.
    QVERIFY(settle());
    QCOMPARE(m_bridge.count("hideWait"), 1);
    QCOMPARE(m_bridge.count("checkProductInstallAll"), 1);
    QCOMPARE(m_bridge.data("hideWait"), QJsonObject());

    // The client may run its start-up again on the same page.
    js("pageInit()");
    QVERIFY(settle());
    QCOMPARE(m_bridge.count("hideWait"), 1);

    // Every catalogue game is on the shelf.
    QCOMPARE(js("document.querySelectorAll('#grid .card').length").toInt(), m_catalogue.size());
}

void TestStorefrontPage::injectedTextsAreDecoded()
{
    // The app name goes both into the header and into the document title.
    QCOMPARE(js("document.getElementById('appName').textContent").toString(), kAppName);
    QCOMPARE(js("document.title").toString(), kAppName);
    // The settings arrive as base64 of UTF-8 JSON, and the install path inside them is base64 of UTF-8 again.
    QCOMPARE(js("document.querySelector('#mainMenu .menu-sub').textContent").toString(), kInstallPath);
}

void TestStorefrontPage::gameButtonSendsAction_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("status"); // what the client reported about the game; "" for nothing
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<bool>("confirm");

    // The actions that identify a game by its id only.
    const QStringList id{"productId"};
    // The first eight descriptor keys, without versionNo and versionName.
    const QStringList withoutVersions = kDescriptor.mid(0, 8);
    // The nine descriptor keys other than logo, sent by checkLocalGame.
    QStringList withoutLogo = kDescriptor;
    withoutLogo.removeAll("logo");

    // An empty status means the client reported nothing, so the card offers download, adding to my
    // games and locating an installed copy.
    QTest::newRow("download") << "1"
                              << ""
                              << "downGame" << kDescriptor << false;
    QTest::newRow("add to my games") << "1"
                                     << ""
                                     << "addGameToMy" << withoutVersions << false;
    QTest::newRow("locate installed game") << "1"
                                           << ""
                                           << "selectInstallPath" << kDescriptor << false;
    QTest::newRow("download from my games") << "1"
                                            << "6"
                                            << "downGame" << kDescriptor << false;
    QTest::newRow("pause") << "1"
                           << "1"
                           << "pauseDown" << id << false;
    // Cancelling a download, clearing data and removing from my games ask for confirmation first;
    // confirm marks these rows.
    QTest::newRow("cancel download") << "1"
                                     << "1"
                                     << "deleteDownTask" << id << true;
    QTest::newRow("resume") << "1"
                            << "4"
                            << "downGame" << kDescriptor << false;
    QTest::newRow("retry") << "1"
                           << "3"
                           << "downGame" << kDescriptor << false;
    QTest::newRow("install") << "1"
                             << "2"
                             << "recheckInstall" << kDescriptor << false;
    QTest::newRow("install again") << "1"
                                   << "9"
                                   << "recheckInstall" << kDescriptor << false;
    // Starting sends only the id, the start command and the platform.
    QTest::newRow("start") << "1"
                           << "5"
                           << "startApp" << QStringList{"productId", "startcmd", "platform"} << false;
    // An update sends the catalogue's version and address, which are newer than the installed
    // record.
    QTest::newRow("update") << "1"
                            << "5"
                            << "updateGame" << QStringList{"productId", "versionNo", "versionName", "url"} << false;
    QTest::newRow("repair") << "1"
                            << "5"
                            << "checkLocalGame" << withoutLogo << false;
    QTest::newRow("clear data") << "1"
                                << "5"
                                << "clearGameData" << id << true;
    QTest::newRow("pin") << "1"
                         << "5"
                         << "setProductTop" << id << false;
    QTest::newRow("remove from my games") << "1"
                                          << "5"
                                          << "deleteMyGame" << id << true;
    QTest::newRow("play h5") << "3"
                             << ""
                             << "openH5Game" << QStringList{"productId", "productName", "url", "logo", "platform"}
                             << false;
    QTest::newRow("play h5 from my games")
        << "3"
        << "10"
        << "openH5Game" << QStringList{"productId", "productName", "url", "logo", "platform"} << false;
    QTest::newRow("add h5") << "3"
                            << ""
                            << "addGameToMy" << withoutVersions << false;
}

void TestStorefrontPage::gameButtonSendsAction()
{
    QFETCH(QString, platform);
    QFETCH(QString, status);
    QFETCH(QString, action);
    QFETCH(QStringList, keys);
    QFETCH(bool, confirm);

    const QJsonObject game = gameOfPlatform(platform);
    const QString productId = game.value("productId").toString();
    // Installed one version behind the catalogue, so that an update is on offer.
    const QString installed = QString::number(game.value("versionNo").toString().toInt() - 1);
    setLocalState(game, status, status == "5" ? installed : QString());

    // Click as a user would: open the card's menu first when the button lives there.
    const QString click = QStringLiteral(R"((function () {
        var card = Array.prototype.find.call(document.querySelectorAll('#grid .game-view'),
                                             function (v) { return v.dataset.pid === %1; });
        var button = card && card.querySelector('[data-action="' + %2 + '"]');
        if (!button)
            return 'no button';
        if (button.disabled)
            return 'disabled';
        var wrap = button.closest('.popwrap');
        if (wrap)
            wrap.querySelector('.more-btn').click();
        button.click();
        return 'clicked';
    })())")
                              .arg(jsString(productId), jsString(action));
    // The click script answers 'no button' or 'disabled' instead, so a missing or disabled button
    // fails with a readable reason.
    QCOMPARE(js(click).toString(), QString("clicked"));
    // For confirmed actions nothing may be sent before OK: settle proves no message is pending,
    // and the dialog must be showing.
    if (confirm) {
        QVERIFY(settle());
        QCOMPARE(m_bridge.count(action), 0);
        QCOMPARE(js("document.getElementById('confirm').hidden").toBool(), false);
        js("document.querySelector('#confirm [data-role=ok]').click()");
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.count(action), 1, kWait);

    const QJsonObject data = m_bridge.data(action);
    // The key set must match exactly, so a missing or extra key fails.
    QCOMPARE(sorted(data.keys()), sorted(keys));
    for (const QString& key : keys) {
        QString expected = game.value(key).toString();
        // H5 games send their h5url as url.
        if (key == "url" && platform == "3")
            expected = game.value("h5url").toString();
        // Every value must be a JSON string, not a number or null.
        QVERIFY2(data.value(key).isString(), qPrintable(key));
        QCOMPARE(data.value(key).toString(), expected);
    }
    QVERIFY(!data.value("productId").toString().isEmpty());
}

void TestStorefrontPage::commandSendsAction_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QJsonObject>("data");

    // Entries inside a .popwrap menu are clicked only after its first button has opened it, unless
    // it is already open.
    const auto click = [](const QString& selector) {
        return QStringLiteral(R"((function () {
            var target = document.querySelector(%1);
            var wrap = target.closest('.popwrap');
            if (wrap && !wrap.classList.contains('open'))
                wrap.querySelector('button').click();
            target.click();
        })())")
            .arg(jsString(selector));
    };

    QTest::newRow("minimise") << click("[data-cmd=window_small]") << false << "window_small" << QJsonObject();
    QTest::newRow("maximise") << click("[data-cmd=window_full]") << false << "window_full" << QJsonObject();
    QTest::newRow("close") << click("[data-cmd=window_close]") << false << "window_close" << QJsonObject();
    // Dragging starts on a left-button mousedown on the drag space; no click is involved.
    QTest::newRow("drag title bar")
        << "document.querySelector('.drag-space').dispatchEvent(new MouseEvent('mousedown', "
           "{ bubbles: true, button: 0 }))"
        << false << "moveWindow" << QJsonObject();
    QTest::newRow("sign in") << click("#loginBtn") << false << "openLoginDialog" << QJsonObject();
    // Changing account and signing out belong to the signed-in user, so these rows sign in first.
    QTest::newRow("change account") << click("[data-cmd=changeAccount]") << true << "changeAccount" << QJsonObject();
    QTest::newRow("sign out") << click("[data-cmd=logout]") << true << "logout" << QJsonObject();
    // Settings go out with an empty productId and startcmd.
    QTest::newRow("settings") << click("#mainMenu [data-cmd=openSystemConf]") << false << "openSystemConf"
                              << QJsonObject{{"productId", ""}, {"startcmd", ""}};
    QTest::newRow("install folder") << click("#mainMenu [data-cmd=selectInstallPath]") << false << "selectInstallPath"
                                    << QJsonObject();
    QTest::newRow("about") << click("#mainMenu [data-cmd=openAboutme]") << false << "openAboutme" << QJsonObject();
    QTest::newRow("message box") << click("#mainMenu [data-cmd=messageBox]") << false << "openWindow"
                                 << QJsonObject{{"type", "messageBox"}, {"fun", "loadMessageList()"},
                                                {"modal", 0},           {"title", "消息中心"},
                                                {"width", 820},         {"height", 600}};
    QTest::newRow("download box") << click("#mainMenu [data-cmd=downloadBox]") << false << "openWindow"
                                  << QJsonObject{{"type", "downloadBox"}, {"fun", ""},    {"modal", 0},
                                                 {"title", "下载管理器"}, {"width", 860}, {"height", 600}};
    // %1 stands for the service's base address and is filled in by commandSendsAction.
    QTest::newRow("agreement") << click("footer [data-cmd=agreement]") << false << "openUrl"
                               << QJsonObject{
                                      {"url", "%1/agreement/show/type/1/productCode/" + kProductCode + ".html"}};
    QTest::newRow("privacy") << click("#mainMenu [data-cmd=privacy]") << false << "openUrl"
                             << QJsonObject{{"url", "%1/agreement/show/type/2/productCode/" + kProductCode + ".html"}};
}

void TestStorefrontPage::commandSendsAction()
{
    QFETCH(QString, script);
    QFETCH(bool, signedIn);
    QFETCH(QString, action);
    QFETCH(QJsonObject, data);

    if (signedIn)
        js("setUserInfo('10001','demo','token')");
    // Only the url entry carries the placeholder, so the expected data matches the running
    // service.
    if (data.contains("url"))
        data.insert("url", data.value("url").toString().arg(m_server->baseUrl().toString()));
    js(script);
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.count(action), 1, kWait);
    // The whole data object is compared, so any extra key fails.
    QCOMPARE(m_bridge.data(action), data);
}

void TestStorefrontPage::downloadStatusIsShown_data()
{
    QTest::addColumn<QStringList>("calls"); // page calls, PID standing for the product id
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("pct");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<bool>("disabled");

    // The arguments shown: '45.20' appears as "45.2%", '2.35' as "2.35 MB/s", and '5.3MB/11.8MB'
    // as sent.
    const QString downloading =
        "changeDownLoadStatus('downGame',PID,'zhengzaixiazai__45.20%','1','45.20','0','2.35','5.3MB/11.8MB')";
    QTest::newRow("downloading") << QStringList{downloading} << "下载中 45.20%"
                                 << "45.2%"
                                 << "2.35 MB/s"
                                 << "5.3MB/11.8MB"
                                 << "pauseDown" << false;
    QTest::newRow("queued") << QStringList{"changeDownLoadStatus('downGame',PID,'dengdaixiazai','1','0','0','','')"}
                            << "排队等待下载"
                            << "0%"
                            << ""
                            << ""
                            << "pauseDown" << false;
    // 'keep' keeps the earlier progress, so the pause still shows 45.2% and the size, while the
    // speed is cleared.
    QTest::newRow("paused keeps progress")
        << QStringList{downloading, "changeDownLoadStatus('downGame',PID,'yizanting','4','keep','0','','')"} << "已暂停"
        << "45.2%"
        << ""
        << "5.3MB/11.8MB"
        << "downGame" << false;
    // The error text is appended to the failed status after the colon.
    QTest::newRow("failed") << QStringList{downloading,
                                           "changeDownLoadStatus('downGame',PID,'xiazaichucuo','3','keep','0','','')",
                                           "changeDownload_error(PID,'Connection closed')"}
                            << "下载出错：Connection closed"
                            << "45.2%"
                            << ""
                            << "5.3MB/11.8MB"
                            << "downGame" << false;
    // The second call's 'keep' key keeps the first call's status text and moves the progress to
    // 62.5%; the size slot still shows the text the first call sent in its last argument.
    QTest::newRow("unpacking") << QStringList{"changeDownLoadStatus('downGame',PID,'kaishijieya__','7','100','1','-',"
                                              "'jieyazhongqingdengdai')",
                                              "changeDownLoadStatus('downGame',PID,'keep','7','62.50','1','62.50%','')"}
                               << "开始解压"
                               << "62.5%"
                               << ""
                               << "解压中，请稍候"
                               << "recheckInstall" << true;
    QTest::newRow("installer running")
        << QStringList{"changeDownLoadStatus('downGame',PID,'zhengzaianzhuang','2','100','1','0','')"} << "正在安装"
        << "100%"
        << ""
        << ""
        << "recheckInstall" << true;
    QTest::newRow("installed") << QStringList{"changeDownLoadStatus('downGame',PID,'qidongyouxi','5','100','0','','')"}
                               << "可以开始游戏"
                               << ""
                               << ""
                               << ""
                               << "startApp" << false;
    QTest::newRow("starting")
        << QStringList{"changeDownLoadStatus('downGame',PID,'zhengzaiqidong__','5','100','1','','')"} << "正在启动"
        << ""
        << ""
        << ""
        << "startApp" << true;
    // A key the page does not know shows the text for its status code, here '1'.
    QTest::newRow("unknown key shows the status")
        << QStringList{"changeDownLoadStatus('downGame',PID,'weizhizhuangtai','1','10','0','0.50','1MB/10MB')"}
        << "下载中"
        << "10%"
        << "0.50 MB/s"
        << "1MB/10MB"
        << "pauseDown" << false;
    // Text that is not a key is shown exactly as sent.
    QTest::newRow("translated text shown as sent")
        << QStringList{"changeDownLoadStatus('downGame',PID,'Downloading 10%','1','10','0','0.50','1MB/10MB')"}
        << "Downloading 10%"
        << "10%"
        << "0.50 MB/s"
        << "1MB/10MB"
        << "pauseDown" << false;
    QTest::newRow("removed from the list") << QStringList{"changeDownLoadStatus('downGame',PID,'kaishixiazai','6','0',"
                                                          "'0','','')"}
                                           << "未下载"
                                           << ""
                                           << ""
                                           << ""
                                           << "downGame" << false;
    // After a reset the card goes back to its idle state: no status text of its own, no progress,
    // and the download button.
    QTest::newRow("reset") << QStringList{downloading, "resetGameDownload(PID)"} << ""
                           << ""
                           << ""
                           << ""
                           << "downGame" << false;
    QTest::newRow("data cleared") << QStringList{downloading, "changeDownLoadStatus('downGame',PID,'huoquyouxi','0',"
                                                              "'0','0','','')"}
                                  << ""
                                  << ""
                                  << ""
                                  << ""
                                  << "downGame" << false;
}

void TestStorefrontPage::downloadStatusIsShown()
{
    QFETCH(QStringList, calls);
    QFETCH(QString, status);
    QFETCH(QString, pct);
    QFETCH(QString, speed);
    QFETCH(QString, size);
    QFETCH(QString, primary);
    QFETCH(bool, disabled);

    const QJsonObject game = gameOfPlatform("1");
    const QString productId = game.value("productId").toString();
    // PID becomes the quoted product id in each call.
    for (const QString& call : calls)
        js(QString(call).replace("PID", "'" + productId + "'"));

    const QJsonObject card = viewState("#grid", productId);
    QVERIFY(!card.value("missing").toBool());
    // An empty expected status means the idle size line, checked by its leading word only.
    if (status.isEmpty())
        QVERIFY2(card.value("status").toString().startsWith("大小"), qPrintable(card.value("status").toString()));
    else
        QCOMPARE(card.value("status").toString(), status);
    QCOMPARE(card.value("pct").toString(), pct);
    // The bar's width follows the percentage; with no percentage it is 0%.
    QCOMPARE(card.value("bar").toString(), pct.isEmpty() ? QString("0%") : pct);
    QCOMPARE(card.value("speed").toString(), speed);
    QCOMPARE(card.value("size").toString(), size);
    QCOMPARE(card.value("primary").toString(), primary);
    QCOMPARE(card.value("disabled").toBool(), disabled);

    // The download list follows the same reports.
    const QJsonObject row = viewState("#dlList", productId);
    const bool listed = !row.value("missing").toBool();
    // A game is in the download list exactly when it shows progress.
    QCOMPARE(listed, !pct.isEmpty());
    if (listed) {
        QCOMPARE(row.value("status").toString(), status);
        QCOMPARE(row.value("pct").toString(), pct);
    }
}

void TestStorefrontPage::productListFillsMyGames()
{
    const QJsonObject installed = gameOfPlatform("1");
    QJsonObject record;
    for (const QString& key : kDescriptor)
        record.insert(key, installed.value(key).toString());
    record.insert("rate", "100.00");
    record.insert("sizeRate", "3.2MB/3.2MB");
    record.insert("nowStatus", "5");
    // A game the catalogue no longer lists: only the client's record describes it.
    const QJsonObject gone{{"productId", "777"}, {"productName", "旧游戏 \"α\" <i>'β'</i>"},
                           {"logo", ""},         {"platform", "1"},
                           {"url", ""},          {"package", ""},
                           {"startcmd", ""},     {"installcmd", ""},
                           {"versionNo", "3"},   {"versionName", "3.0"},
                           {"rate", "0.00"},     {"sizeRate", "0Byte/0Byte"},
                           {"nowStatus", "6"}};
    // The client's order is kept: "777" first, then the installed game, even though "777" is not
    // in the catalogue.
    js("updateLocalProductStatus('" + base64Json(QJsonArray{gone, record}) + "','1')");

    QCOMPARE(js("Array.prototype.map.call(document.querySelectorAll('#mineList .game-view'), "
                "function (v) { return v.dataset.pid; }).join(',')")
                 .toString(),
             "777," + installed.value("productId").toString());
    // The old game's name is shown as text, quotes and markup included.
    QCOMPARE(viewState("#mineList", "777").value("name").toString(), gone.value("productName").toString());
    // Status "6" offers downloading again.
    QCOMPARE(viewState("#mineList", "777").value("primary").toString(), QString("downGame"));
    const QJsonObject card = viewState("#grid", installed.value("productId").toString());
    QVERIFY2(card.value("status").toString().startsWith("已安装"), qPrintable(card.value("status").toString()));
    QCOMPARE(card.value("primary").toString(), QString("startApp"));

    // A partial answer updates the games it names and keeps the others.
    QJsonObject paused = gone;
    paused.insert("nowStatus", "4");
    paused.insert("rate", "12.50");
    paused.insert("sizeRate", "1.0MB/8.0MB");
    // The second argument '0' marks a partial answer, so "777" is updated and the installed game
    // is kept.
    js("updateLocalProductStatus('" + base64Json(QJsonArray{paused}) + "','0')");
    QCOMPARE(js("document.querySelectorAll('#mineList .game-view').length").toInt(), 2);
    // '12.50' is shown as 12.5% both in my games and in the download list.
    QCOMPARE(viewState("#mineList", "777").value("pct").toString(), QString("12.5%"));
    QCOMPARE(viewState("#dlList", "777").value("size").toString(), QString("1.0MB/8.0MB"));

    // Text that is not a base64 list changes nothing.
    js("updateLocalProductStatus('not base64!','1')");
    js("updateLocalProductStatus('" + base64Of("{\"a\":1}") + "','1')");
    QCOMPARE(js("document.querySelectorAll('#mineList .game-view').length").toInt(), 2);

    // A full answer replaces the list.
    js("updateLocalProductStatus('" + base64Json(QJsonArray()) + "','1')");
    QCOMPARE(js("document.querySelectorAll('#mineList .game-view').length").toInt(), 0);
    // An empty full list shows the empty-list message.
    QCOMPARE(js("document.getElementById('mineMsg').hidden").toBool(), false);

    // The download box opened now gets the last full list.
    js("document.querySelector('[data-cmd=downloadBox]').click()");
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.count("openWindow"), 1, kWait);
    // The download box is opened with the last full list's call as its fun, so the new window can
    // repeat it.
    QCOMPARE(m_bridge.data("openWindow").value("fun").toString(),
             "updateLocalProductStatus('" + base64Json(QJsonArray()) + "','1')");
}

void TestStorefrontPage::quotedNameIsShownAsIs()
{
    const QJsonObject card = viewState("#grid", kQuotedId);
    QCOMPARE(card.value("name").toString(), kQuotedName);
    // The description is set as text, so "<i>" shows literally.
    QCOMPARE(js("Array.prototype.find.call(document.querySelectorAll('#grid .game-view'), function (v) { return "
                "v.dataset.pid === '" +
                kQuotedId + "'; }).querySelector('.desc').textContent")
                 .toString(),
             QString("<i>not markup</i>"));

    // The same name coming back from the client, in my games and in the details.
    js("updateLocalProductStatus('" +
       base64Json(QJsonArray{QJsonObject{
           {"productId", kQuotedId}, {"productName", kQuotedName}, {"platform", "3"}, {"nowStatus", "10"}}}) +
       "','1')");
    QCOMPARE(viewState("#mineList", kQuotedId).value("name").toString(), kQuotedName);
    js("Array.prototype.find.call(document.querySelectorAll('#grid .game-view'), function (v) { return v.dataset.pid "
       "=== '" +
       kQuotedId + "'; }).querySelector('.name').click()");
    QCOMPARE(js("document.querySelector('#detailPanel .name').textContent").toString(), kQuotedName);

    js("document.querySelector('#detailPanel [data-action=openH5Game]').click()");
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.count("openH5Game"), 1, kWait);
    // The name comes back unchanged through the action the details panel sends.
    QCOMPARE(m_bridge.data("openH5Game").value("productName").toString(), kQuotedName);
}

void TestStorefrontPage::signInStateFollowsClient()
{
    QCOMPARE(js("document.getElementById('loginBtn').hidden").toBool(), false);
    js("setUserInfo('10002','测试 用户','token')");
    QCOMPARE(js("document.getElementById('loginBtn').hidden").toBool(), true);
    QCOMPARE(js("document.getElementById('userName').textContent").toString(), QString("测试 用户"));
    // Clearing the user brings back the sign-in button and hides the user box.
    js("clearUserUnfo()");
    QCOMPARE(js("document.getElementById('loginBtn').hidden").toBool(), false);
    QCOMPARE(js("document.getElementById('userBox').hidden").toBool(), true);
}

void TestStorefrontPage::clientCallIsHandled_data()
{
    QTest::addColumn<QString>("call");        // as the client sends it; PID stands for a catalogue game's id
    QTest::addColumn<QString>("probe");       // an expression read back afterwards; empty for none
    QTest::addColumn<QString>("shown");       // NAME stands for that game's name
    QTest::addColumn<QStringList>("actions"); // what the page sends in answer

    // The text of the newest toast.
    const QString lastToast = "document.querySelector('#toasts .toast:last-child .toast-text').textContent";
    QTest::newRow("app name") << "setAppName(\"Ünïcode 中心\")"
                              << "document.getElementById('appName').textContent"
                              << "Ünïcode 中心" << QStringList();
    // A sign-in makes the page look for messages; the storefront has unread ones at start, so the answer always
    // ends with "newMessage" and the row waits for it instead of racing it.
    QTest::newRow("pay address") << "setUserInfo('1','a','t');setPayUrl(\"http://127.0.0.1:9/pay\")"
                                 << "String(document.getElementById('payItem').hidden)"
                                 << "false" << QStringList{"newMessage"};
    // A javascript: address is not offered, so the pay entry stays hidden.
    QTest::newRow("pay address that is not a web address")
        << "setUserInfo('1','a','t');setPayUrl(\"javascript:alert(1)\")"
        << "String(document.getElementById('payItem').hidden)"
        << "true" << QStringList{"newMessage"};
    QTest::newRow("devices connected") << "channgeUsbStatus('2')"
                                       << "document.getElementById('usbWrap').hidden + '/' + "
                                          "document.getElementById('usbCount').textContent"
                                       << "false/2" << QStringList();
    QTest::newRow("no device") << "channgeUsbStatus('2');channgeUsbStatus('0')"
                               << "String(document.getElementById('usbWrap').hidden)"
                               << "true" << QStringList();
    // The device list arrives as JSON text, and the default is chosen by deviceType.
    QTest::newRow("default device") << "setUsbDevices('[{\"name\":\"Pixel 7\",\"deviceType\":\"android\"},"
                                       "{\"name\":\"Tab\",\"deviceType\":\"pad\"}]');choseDefaultDevice('android')"
                                    << "document.querySelector('#usbList .current').textContent"
                                    << "Pixel 7" << QStringList();
    // Three calls in one row; only the toast's text is checked, which is shown as sent.
    QTest::newRow("disk warning")
        << "layer.msg('您的磁盘空间不足，请清理',{icon:2});setLastClick(2);stopAutoUpdateNoTips()" << lastToast
        << "您的磁盘空间不足，请清理" << QStringList();
    // A key sent instead of text is shown translated.
    QTest::newRow("untranslated key") << "layer.msg('pathNoGame',{icon:2})" << lastToast << "所选目录中没有找到这个游戏"
                                      << QStringList();
    // The argument carries spaces around the key and is still recognised.
    QTest::newRow("local data cleared") << "setHasSelectInstall(\" localHasClear \")" << lastToast
                                        << "本地游戏数据已清除" << QStringList();
    // NAME becomes the game's name at run time, so the toast shows the game's name before the
    // error.
    QTest::newRow("download error") << "changeDownload_error(PID,'Connection refused')" << lastToast
                                    << "NAME 下载出错：Connection refused" << QStringList();
    // With no update pending, no toast appears.
    QTest::newRow("up to date without update pending") << "stopAutoUpdate()"
                                                       << "String(document.querySelectorAll('#toasts .toast').length)"
                                                       << "0" << QStringList();
    QTest::newRow("messages read") << "clearUnReadaMessage()"
                                   << "String(document.getElementById('msgDot').hidden)"
                                   << "true" << QStringList();
    // Messages are waiting from the start, so the tray click opens the message box.
    QTest::newRow("tray click with messages waiting") << "changeToFriendPage()"
                                                      << ""
                                                      << "" << QStringList{"openWindow"};
    QTest::newRow("refresh") << "getProductInfoByProductCode()"
                             << ""
                             << "" << QStringList{"checkProductInstallAll"};
    // Once a game's data is cleared, a refresh with 1 also asks for that game to be downloaded
    // again.
    QTest::newRow("fetch a cleared game again")
        << "changeDownLoadStatus('downGame',PID,'huoquyouxi','0','0','0','','');getProductInfoByProductCode(1)"
        << ""
        << "" << QStringList{"checkProductInstallAll", "downGame"};
}

void TestStorefrontPage::clientCallIsHandled()
{
    QFETCH(QString, call);
    QFETCH(QString, probe);
    QFETCH(QString, shown);
    QFETCH(QStringList, actions);

    const QJsonObject game = gameOfPlatform("1");
    const QString productId = game.value("productId").toString();
    // The expected text names the same game the call is about.
    shown.replace("NAME", game.value("productName").toString());
    // Only actions sent after this point count, and probe messages from settle are dropped.
    const int before = m_bridge.actions().size();
    const auto sent = [this, before] {
        QStringList result = m_bridge.actions().mid(before);
        result.removeAll("probe");
        return result;
    };
    // An exception comes back as its text instead of 'ok', so a call the page cannot handle fails
    // here with the reason.
    QCOMPARE(js("try { " + QString(call).replace("PID", "'" + productId + "'") + "; 'ok' } catch (e) { String(e) }")
                 .toString(),
             QString("ok"));
    if (!probe.isEmpty())
        QCOMPARE(js(probe).toString(), shown);
    // The test waits for the expected actions, then settles and compares again, so actions sent
    // later than expected also fail the row.
    QTRY_COMPARE_WITH_TIMEOUT(sent(), actions, kWait);
    QVERIFY(settle());
    QCOMPARE(sent(), actions);
    if (actions.contains("openWindow"))
        QCOMPARE(m_bridge.data("openWindow").value("type").toString(), QString("messageBox"));
    if (actions.contains("downGame"))
        QCOMPARE(m_bridge.data("downGame").value("productId").toString(), productId);
}

void TestStorefrontPage::newMessageReachesClient()
{
    // A real sign-in with the demo account gives a token the service accepts for its message list.
    const QJsonObject login =
        postForm("/api/oauth/login", QUrlQuery{{"username", "demo"}, {"password", "demo123"}}).value("data").toObject();
    QVERIFY(!login.value("authToken").toString().isEmpty());
    // Each value is quoted with jsString, so names of any kind reach the page intact.
    js(QString("setUserInfo(%1,%2,%3)")
           .arg(jsString(login.value("uid").toString()), jsString(login.value("username").toString()),
                jsString(login.value("authToken").toString())));
    QTRY_COMPARE_WITH_TIMEOUT(m_bridge.count("newMessage"), 1, kWait);
    const QJsonObject data = m_bridge.data("newMessage");
    QVERIFY(!data.value("title").toString().isEmpty());
    QVERIFY(!data.value("content").toString().isEmpty());
    // isSelected and isMust arrive as numbers, not as text.
    QVERIFY(data.value("isSelected").isDouble());
    QVERIFY(data.value("isMust").isDouble());
    QCOMPARE(js("document.getElementById('msgDot').hidden").toBool(), false);
    js("clearUnReadaMessage()");
    QCOMPARE(js("document.getElementById('msgDot').hidden").toBool(), true);
}

void TestStorefrontPage::oauthEndsOnSuccessUrl_data()
{
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("successPath"); // the part after the storefront's base address

    QTest::addColumn<bool>("encoded"); // whether successUrl is passed percent-encoded

    // The rows run from a plain name to one with a space and Chinese, then kTrickyName, whose
    // "%41" and separators must survive both encodings.
    QTest::newRow("plain name") << "demo"
                                << "demo123"
                                << "10001"
                                << "/login/done" << false;
    QTest::newRow("name with space and Chinese") << "测试 用户"
                                                 << "test123"
                                                 << "10002"
                                                 << "/login/done" << false;
    QTest::newRow("name with escapes and separators") << kTrickyName << "p@ss word&1"
                                                      << "10099"
                                                      << "/login/done" << false;
    QTest::newRow("success address with a query") << "demo"
                                                  << "demo123"
                                                  << "10001"
                                                  << "/login/done?from=client" << true;
}

void TestStorefrontPage::oauthEndsOnSuccessUrl()
{
    QFETCH(QString, username);
    QFETCH(QString, password);
    QFETCH(QString, uid);
    QFETCH(QString, successPath);
    QFETCH(bool, encoded);

    const QString successUrl = m_server->baseUrl().toString() + successPath;
    // Only the last row encodes successUrl; the others pass it raw, as the login dialog builds it.
    const QString successParam = encoded ? QString::fromLatin1(QUrl::toPercentEncoding(successUrl)) : successUrl;
    QWebEngineView view;
    // A separate view on the same private profile, with its page owned by the view.
    auto* page = new QWebEnginePage(m_profile.get(), &view);
    view.setPage(page);
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    // Built as the login dialog builds it: nothing percent-encoded, unless the row says otherwise.
    view.setUrl(
        QUrl(m_server
                 ->url("/open/oauth?openId=vizeVadaviv&successUrl=" + successParam + "&productCode=" + kProductCode +
                       "&channelCode=default&sign=0123456789abcdef0123456789abcdef"
                       "&stopClose=1&theme=vizeVadaviv&lang=zh")
                 .toString(),
             QUrl::TolerantMode));
    QVERIFY(loaded.wait(kWait));
    // The first load must have succeeded, not merely finished.
    QVERIFY(loaded.first().first().toBool());
    js(page, QString("document.getElementById('username').value = %1;"
                     "document.getElementById('password').value = %2;"
                     "document.getElementById('submit').click();")
                 .arg(jsString(username), jsString(password)));
    // The success address gains the sign-in values: after '?' for a plain address, or after '&'
    // when it has a query, as in "/login/done?from=client&uid=…".
    QTRY_VERIFY_WITH_TIMEOUT(view.url().toString().startsWith(successUrl + (successPath.contains('?') ? "&" : "?")),
                             kWait);

    // Read back as the client reads it: the query decoded, then authToken and username decoded once more.
    const QUrlQuery query(view.url());
    // Exactly the four sign-in keys, plus "from" when the success address brought it.
    QCOMPARE(sorted(QStringList{"uid", "authToken", "username", "timeleft"} +
                    (successPath.contains('?') ? QStringList{"from"} : QStringList{})),
             [&query] {
                 QStringList keys;
                 for (const auto& item : query.queryItems())
                     keys.append(item.first);
                 return sorted(keys);
             }());
    // Each value is fully decoded once from the query, and username and authToken a second time
    // below. With kTrickyName, "%41" must still read "%41" after both passes.
    const auto item = [&query](const QString& key) { return query.queryItemValue(key, QUrl::FullyDecoded); };
    QCOMPARE(item("uid"), uid);
    QCOMPARE(QUrl::fromPercentEncoding(item("username").toUtf8()), username);
    const QString token = QUrl::fromPercentEncoding(item("authToken").toUtf8());
    QVERIFY(!token.isEmpty());
    QVERIFY(!item("timeleft").isEmpty());

    // A token with no '%' left shows it was not encoded more times than it is decoded.
    QVERIFY2(!token.contains('%'), qPrintable(token));
}

void TestStorefrontPage::oauthWrongPasswordStays()
{
    const QString successUrl = m_server->baseUrl().toString() + "/login/done";
    QWebEngineView view;
    auto* page = new QWebEnginePage(m_profile.get(), &view);
    view.setPage(page);
    QSignalSpy loaded(&view, &QWebEngineView::loadFinished);
    // The success address is passed raw, as the login dialog passes it.
    view.setUrl(m_server->url("/open/oauth?openId=vizeVadaviv&successUrl=" + successUrl +
                              "&productCode=" + kProductCode + "&lang=zh"));
    QVERIFY(loaded.wait(kWait));
    // The address before signing in, to show that a failed attempt stays on it.
    const QUrl signIn = view.url();
    QCOMPARE(signIn.path(), QString("/open/oauth"));

    js(page, "document.getElementById('username').value = 'demo';"
             "document.getElementById('password').value = 'wrong';"
             "document.getElementById('submit').click();");
    // The test waits for the error text, then checks the page did not move and the button can be
    // used again.
    QTRY_VERIFY_WITH_TIMEOUT(!js(page, "document.getElementById('error').textContent").toString().isEmpty(), kWait);
    QCOMPARE(view.url(), signIn);
    QCOMPARE(js(page, "document.getElementById('submit').disabled").toBool(), false);

    // Empty fields are caught before anything is sent.
    js(page, "document.getElementById('error').textContent = '';"
             "document.getElementById('username').value = '';"
             "document.getElementById('submit').click();");
    // The page answers at once with its own message without navigating, so nothing was sent.
    QCOMPARE(js(page, "document.getElementById('error').textContent").toString(), QString("请输入用户名"));
    QCOMPARE(view.url(), signIn);
}

int main(int argc, char** argv)
{
    // The web engine wants to share GL contexts; this must be set before the application exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The application must exist before the test object builds profiles and views in initTestCase.
    QApplication app(argc, argv);
    TestStorefrontPage test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storefront_page.moc"
