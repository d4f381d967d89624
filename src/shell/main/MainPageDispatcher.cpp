/*
 * Turns the storefront page's bridge calls, an action name plus a parameter string, into signals
 * for the main window and the task pipeline. dispatch first raises the window signals, then ends
 * on the two sign-out actions, then parses the parameters into a PageMessage and looks the action
 * up in a static table of handlers; the handlers that need state are members. Window state
 * (foreground, visible, tray icon, open game windows) is read through m_state, and each query
 * answers false when m_state is null. Choosing an install path takes two steps:
 * selectInstallPathRequested carries the raw parameters out, and installPathChosen gets them back
 * together with the folder.
 */
#include "shell/main/MainPageDispatcher.h"

#include "app/CTool.h"
#include "app/QApi.h"
#include "shell/bridge/PageCall.h"
#include "shell/bridge/PageMessage.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>

#include <functional>

namespace {

using Handler = std::function<void(MainPageDispatcher&, const PageMessage&)>;

// The ten fields of a game descriptor, in the order of the task signals.
struct Descriptor
{
    // Reads the ten named fields once, so the handlers can pass them positionally to the task
    // signals.
    explicit Descriptor(const PageMessage& m)
        : productId(m.text("productId"))
        , productName(m.text("productName"))
        , url(m.text("url"))
        , startcmd(m.text("startcmd"))
        , installcmd(m.text("installcmd"))
        , logo(m.text("logo"))
        , platform(m.text("platform"))
        , package(m.text("package"))
        , versionNo(m.text("versionNo"))
        , versionName(m.text("versionName"))
    {}

    QString productId, productName, url, startcmd, installcmd, logo, platform, package, versionNo, versionName;
};

// The chosen folder is stored under this key in Base64, both after a plain pick and after an
// installed game is registered.
const QString kInstallPathSetting = QStringLiteral("userSelectInstallPath");

} // namespace

MainPageDispatcher::MainPageDispatcher(QObject* parent)
    : QObject(parent)
{}

MainPageDispatcher::~MainPageDispatcher() = default;

QString MainPageDispatcher::h5GameUrl(const QString& url, const QString& apiHost, const QString& authToken,
                                      const QString& ptToken)
{
    if (url.isEmpty())
        return apiHost + QStringLiteral("/gameCenter/error?authToken=") + authToken;
    if (url.contains(QLatin1String("ptToken")))
        return url;
    const QChar separator = url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
    return url + separator + QStringLiteral("ptToken=") + ptToken + QStringLiteral("&from=ririz");
}

// With no state attached, all three queries answer false, so the handlers treat the window as in
// the background, hidden and without a tray icon.
bool MainPageDispatcher::isForeground() const
{
    return m_state && m_state->isForeground();
}

bool MainPageDispatcher::isVisible() const
{
    return m_state && m_state->isVisible();
}

bool MainPageDispatcher::hasTrayIcon() const
{
    return m_state && m_state->hasTrayIcon();
}

void MainPageDispatcher::dispatch(const QString& action, const QString& params)
{
    qDebug().noquote() << QStringLiteral("js event callback main") + action + QStringLiteral("==>") + params;

    // Window commands do not end the dispatch.
    if (action == QLatin1String("window_small"))
        emit minimizeRequested();
    if (action == QLatin1String("window_hide"))
        emit hideRequested();
    if (action == QLatin1String("window_close"))
        emit closeRequested(false);
    if (action == QLatin1String("window_full"))
        emit toggleMaximizeRequested();

    // The sign-out actions end here, before the parameters are logged or parsed; changeAccount
    // passes true and logout passes false.
    if (action == QLatin1String("changeAccount")) {
        emit signOutRequested(true);
        return;
    }
    if (action == QLatin1String("logout")) {
        emit signOutRequested(false);
        return;
    }

    // The parameters of every other action are logged before parsing, including those later
    // dropped as invalid.
    CTool::log(params);
    const PageMessage message(params);
    // Unparseable parameters or a message without data stop here, so neither the table handlers
    // nor selectInstallPath run for them; the window signals above have already fired.
    if (!message.isValid() || !message.hasData())
        return;

    // Built once on the first call as a function-local static and shared by all dispatchers. The
    // handlers take the dispatcher as an argument, so the table holds no instance, and member
    // functions such as newMessage fit the std::function as pointers to members.
    static const QHash<QString, Handler> table{
        {QStringLiteral("newMessage"), &MainPageDispatcher::newMessage},
        {QStringLiteral("offline"), [](MainPageDispatcher& d, const PageMessage&) { d.offline(); }},
        {QStringLiteral("clearGameData"),
         [](MainPageDispatcher& d, const PageMessage& m) { emit d.clearLocalGameData(m.text("productId"), false); }},
        {QStringLiteral("clearHistoryData"),
         [](MainPageDispatcher& d, const PageMessage& m) {
             emit d.clearHistoryGameData(m.text("productId"), m.text("keyword"));
         }},
        {QStringLiteral("openWindow"), &MainPageDispatcher::openWindow},
        {QStringLiteral("checkLocalGame"),
         [](MainPageDispatcher& d, const PageMessage& m) {
             const Descriptor g(m);
             // checkLocalGame passes an empty string where the other task signals pass the logo.
             emit d.checkLocalGameResource(g.productId, g.productName, g.url, g.startcmd, g.installcmd, QString(),
                                           g.platform, g.package, g.versionNo, g.versionName);
         }},
        {QStringLiteral("downGame"),
         [](MainPageDispatcher& d, const PageMessage& m) {
             const Descriptor g(m);
             emit d.manageThreadCrateTask(g.productId, g.productName, g.url, g.startcmd, g.installcmd, g.logo,
                                          g.platform, g.package, g.versionNo, g.versionName);
         }},
        {QStringLiteral("recheckInstall"),
         [](MainPageDispatcher& d, const PageMessage& m) {
             const Descriptor g(m);
             emit d.manageThreadRecheckInstall(g.productId, g.productName, g.url, g.startcmd, g.installcmd, g.logo,
                                               g.platform, g.package, g.versionNo, g.versionName);
         }},
        {QStringLiteral("pauseDown"),
         [](MainPageDispatcher& d, const PageMessage& m) { emit d.manageThreadPauseTask(m.text("productId")); }},
        {QStringLiteral("updateGame"),
         [](MainPageDispatcher& d, const PageMessage& m) {
             emit d.manageThreadUpdateGame(m.text("productId"), m.text("url"), m.text("versionNo"),
                                           m.text("versionName"));
         }},
        {QStringLiteral("startApp"), &MainPageDispatcher::startApp},
        {QStringLiteral("startAndroidApp"),
         [](MainPageDispatcher& d, const PageMessage& m) {
             emit d.adbStartAndroidApp(m.text("productId"), m.text("package"), m.text("startcmd"));
         }},
        {QStringLiteral("checkProductInstall"),
         [](MainPageDispatcher& d, const PageMessage& m) { emit d.checkLocalProductIds(m.text("productIds")); }},
        {QStringLiteral("checkProductInstallAll"),
         [](MainPageDispatcher& d, const PageMessage&) { emit d.checkLocalProductAll(true); }},
        {QStringLiteral("deleteDownTask"),
         [](MainPageDispatcher& d, const PageMessage& m) { emit d.deleteDownLoadTask(m.text("productId")); }},
        {QStringLiteral("addGameToMy"),
         [](MainPageDispatcher& d, const PageMessage& m) {
             const Descriptor g(m);
             // addGameToMy takes only the first eight fields; the version values are dropped.
             emit d.addGameToMy(g.productId, g.productName, g.url, g.startcmd, g.installcmd, g.logo, g.platform,
                                g.package);
         }},
        {QStringLiteral("changeDefaultDevice"),
         [](MainPageDispatcher& d, const PageMessage& m) { emit d.changeDefaultDevice(m.text("deviceType")); }},
        {QStringLiteral("setProductTop"),
         [](MainPageDispatcher& d, const PageMessage& m) { emit d.setProductTop(m.text("productId")); }},
        {QStringLiteral("deleteMyGame"),
         [](MainPageDispatcher& d, const PageMessage& m) {
             // Deleting a game pauses its task, resets its download state on the page and then
             // removes it, in that order.
             const QString productId = m.text("productId");
             emit d.manageThreadPauseTask(productId);
             emit d.runMainPageScript(PageCall::resetGameDownload(productId));
             emit d.deleteMyGame(productId);
         }},
        {QStringLiteral("openH5Game"), &MainPageDispatcher::openH5Game},
        {QStringLiteral("updateSystemConf"), &MainPageDispatcher::updateSystemConf},
        {QStringLiteral("openSystemConf"),
         [](MainPageDispatcher& d, const PageMessage& m) {
             emit d.openSystemConfRequested(m.text("productId"), m.text("startcmd"));
         }},
        {QStringLiteral("checkDevices"), [](MainPageDispatcher& d, const PageMessage&) { emit d.checkDevices(); }},
        {QStringLiteral("runJavascript"),
         [](MainPageDispatcher& d, const PageMessage& m) { emit d.runJavascript(m.text("fun")); }},
        {QStringLiteral("falshWindow"), [](MainPageDispatcher& d, const PageMessage&) { emit d.flashRequested(); }},
        {QStringLiteral("updateMainexe"),
         [](MainPageDispatcher& d, const PageMessage& m) {
             emit d.updateMainexeRequested(m.text("url"), m.text("md5"));
         }},
        {QStringLiteral("openAboutme"), [](MainPageDispatcher& d, const PageMessage&) { emit d.openAboutRequested(); }},
        {QStringLiteral("openLoginDialog"),
         [](MainPageDispatcher& d, const PageMessage&) { emit d.toggleLoginDialogRequested(); }},
    };

    // The picker answers through installPathChosen(), which needs the whole message again.
    if (action == QLatin1String("selectInstallPath")) {
        emit selectInstallPathRequested(params);
        return;
    }
    // Unknown actions end here without a signal, having only been logged.
    const auto handler = table.constFind(action);
    if (handler != table.constEnd())
        (*handler)(*this, message);
}

// Example: with the window in front, isMust 0 neither flashes nor notifies; isMust 1 flashes, and
// adds a tray notice when a tray icon exists and isSelected is 1. Separately, a hidden window also
// gets the unread signal.
void MainPageDispatcher::newMessage(const PageMessage& message)
{
    emit messageArrived();
    if (!isForeground() || message.number("isMust") == 1) {
        emit flashRequested();
        if (hasTrayIcon() && message.number("isSelected") == 1)
            emit trayMessageRequested(message.text("title"), message.text("content"));
    }
    if (!isVisible())
        emit unreadMessage();
}

// Flashes only when the window is not in front; the tray icon is reset whenever one exists.
void MainPageDispatcher::offline()
{
    if (!isForeground())
        emit flashRequested();
    if (hasTrayIcon())
        emit trayIconReset();
}

void MainPageDispatcher::openWindow(const PageMessage& message)
{
    const QString type = message.text("type");
    // Only the two dialog page types are opened; modal, width and height are passed on from the
    // message as numbers without checks.
    if (type != QLatin1String("messageBox") && type != QLatin1String("downloadBox")) {
        qDebug().noquote() << "openWindow: no dialog page of type" << type;
        return;
    }
    emit openDialogPageRequested(type, message.text("title"), message.text("fun"), message.number("modal"),
                                 message.number("width"), message.number("height"));
}

void MainPageDispatcher::startApp(const PageMessage& message)
{
    QString productId = message.text("productId");
    QString startcmd = message.text("startcmd");
    QString platform = message.text("platform");
    // A machine set up for one fixed local program always starts that program.
    const QString fixed = QApi::instance()->fixLocalpath();
    // The override applies only when the configured path names an existing file; the page's
    // product id, command and platform are then replaced by "1", that path and "11".
    if (!fixed.isEmpty() && QFileInfo(fixed).isFile()) {
        productId = QStringLiteral("1");
        startcmd = fixed;
        platform = QStringLiteral("11");
    }
    emit manageThreadStartApp(productId, startcmd, platform);
}

void MainPageDispatcher::openH5Game(const PageMessage& message)
{
    const QString productId = message.text("productId");
    const QString productName = message.text("productName");
    const QString url = message.text("url");
    const QString logo = message.text("logo");
    // Read before the request is emitted, so it reflects only the windows that were open before
    // this call.
    const bool alreadyOpen = m_state && m_state->hasGameWindow(productId);
    // The game window gets the address with the user's pt token appended by h5GameUrl.
    emit openH5GameRequested(productId, productName,
                             h5GameUrl(url, QApi::instance()->apiHost(), m_authToken, m_ptToken), logo,
                             message.text("platform"));
    // The page's own address, not the one with the user's tokens: this one is kept in the task store.
    if (!alreadyOpen)
        emit addGameToMy(productId, productName, url, QString(), QString(), logo, QStringLiteral("3"), QString());
}

// An empty key is rejected before anything is written; an empty value is passed on.
void MainPageDispatcher::updateSystemConf(const PageMessage& message)
{
    const QString key = message.text("key");
    if (key.isEmpty()) {
        qDebug() << "updateSystemConf without a key ignored";
        return;
    }
    // updateSystemConfPage follows every accepted write.
    QApi::instance()->setSystemConfFromPage(key, message.text("val"));
    emit updateSystemConfPage();
}

void MainPageDispatcher::installPathChosen(const QString& folder, const QString& params)
{
    // A cancelled picker, giving an empty folder, changes nothing.
    if (folder.isEmpty())
        return;
    const PageMessage message(params);
    QApi* api = QApi::instance();
    // Without a start command, the pick only sets the default install folder.
    if (!message.hasText("startcmd")) {
        api->setSystemConfValue(kInstallPathSetting, CTool::toBase64(folder));
        return;
    }

    const Descriptor game(message);
    QString program = game.startcmd;
    // Example: startcmd "APP_PATH/bin/game.exe" with the folder "D:/Games/X" gives
    // "D:/Games/X/bin/game.exe", which must exist as a file.
    program.replace(QLatin1String("APP_PATH"), folder);
    if (!QFileInfo(program).isFile()) {
        // When the program is missing, the page shows a message and the folder is not stored.
        emit runMainPageScript(PageCall::layerMsg(QObject::tr("pathNoGame")));
        return;
    }
    // The version values come from the chosen folder, not from the page's message, and the
    // original startcmd with its placeholder is what is passed on.
    const QMap<QString, QString> version = api->readVersionData(folder);
    emit manageThreadCrateHasInstallTask(
        game.productId, game.productName, game.url, game.startcmd, game.installcmd, game.logo, game.platform,
        game.package, version.value(QStringLiteral("versionNo")), version.value(QStringLiteral("versionName")), folder);
    // The folder is stored only after the task has been requested.
    api->setSystemConfValue(kInstallPathSetting, CTool::toBase64(folder));
}
