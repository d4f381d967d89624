/*
 * Builds the game window's tool bar and web view, loads a game address, and wires the page's
 * bridge after each load. The constructor builds the widgets first, then creates two network
 * managers whose finished signals feed replyFinished (icon) and replyFinished2 (avatar);
 * setGameInfo starts those downloads. loadUrl refuses non-web addresses and rebuilds m_trust
 * around the game's address. Each loadFinished then creates a fresh JavascriptCallback and
 * QWebChannel, swaps them in for the previous pair, and runs the token-bearing scripts only when
 * the bridge reports the page trusted. The mute state is read from the system configuration at
 * construction and toggled on the page afterwards.
 */
#include "shell/game/PlayGame.h"

#include "app/QApi.h"
#include "shell/bridge/CWebEnginePage.h"
#include "shell/bridge/CWebPage.h"
#include "shell/bridge/DesktopServices.h"
#include "shell/bridge/JavascriptCallback.h"
#include "shell/bridge/PageScripts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebChannel>

// Outside any namespace, as the resource system requires.
static void initGameImages()
{
    // Registers the gcimages resource bundle so the :/images paths below resolve; the constructor
    // calls this before any image is loaded.
    Q_INIT_RESOURCE(gcimages);
}

namespace {

// Prefix put in front of every image file name this window loads.
const QString kImages = QStringLiteral(":/images/Resources/images/");
const QString kMutedImage = QStringLiteral("sound_1.png");
const QString kSoundImage = QStringLiteral("sound_2.png");
// Logical edge in pixels of the avatar label and of the circle roundPixmap draws for it.
constexpr int kAvatarSize = 20;

// The image cut to a circle of the label's size.
QPixmap roundPixmap(const QPixmap& source, int size)
{
    const qreal ratio = 2.0; // drawn at twice the size so the edge stays smooth on any screen
    QPixmap result(int(size * ratio), int(size * ratio));
    // The transparent fill leaves the corners outside the circle see-through.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, size * ratio, size * ratio));
    painter.setClipPath(circle);
    // KeepAspectRatioByExpanding scales the source to cover the whole square and crops the longer
    // side, so a non-square image fills the circle without gaps.
    painter.drawPixmap(result.rect(),
                       source.scaled(result.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
    painter.end();
    // Marks the pixmap as double density: for size 20 the 40×40 pixmap is laid out as 20×20
    // logical pixels.
    result.setDevicePixelRatio(ratio);
    return result;
}

// Gives a null pixmap on a network error or when the data is not a readable image; callers test
// isNull() to decide whether to replace what is shown.
QPixmap readImage(QNetworkReply* reply)
{
    QPixmap pixmap;
    if (reply->error() == QNetworkReply::NoError)
        pixmap.loadFromData(reply->readAll());
    return pixmap;
}

} // namespace

PlayGame::PlayGame(QWidget* parent)
    : CFramelessWindow(parent)
    , m_trust(PageTrust::storefront())
{
    // The resources must be registered before setUpWidgets loads the icons from them.
    initGameImages();
    setUpWidgets();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowTitle(tr("开始游戏"));
    setWindowIcon(QIcon(kImages + QStringLiteral("icon.png")));

    // Two managers rather than one, so each finished signal goes to its own slot: icon replies
    // reach replyFinished and avatar replies reach replyFinished2.
    m_iconLoader = new QNetworkAccessManager(this);
    m_avatarLoader = new QNetworkAccessManager(this);
    connect(m_iconLoader, &QNetworkAccessManager::finished, this, &PlayGame::replyFinished);
    connect(m_avatarLoader, &QNetworkAccessManager::finished, this, &PlayGame::replyFinished2);

    // Only the exact value "1" of h5closeSound mutes; the default "0" keeps the sound on. m_page
    // already exists here because setUpWidgets ran first.
    const bool muted =
        QApi::instance()->systemConf(QStringLiteral("h5closeSound"), QStringLiteral("0")) == QLatin1String("1");
    m_page->setAudioMuted(muted);
    showSoundState(muted);
}

PlayGame::~PlayGame() = default;

// Stacks the tool bar (at least 40 pixels high) above the web view, which takes all remaining
// height through stretch factor 1.
void PlayGame::setUpWidgets()
{
    setObjectName(QStringLiteral("PlayGameClass"));
    resize(kWidth, kHeight);
    // The phone format is narrower than a desktop game window may otherwise get.
    setMinimumSize(kPhoneWidth, 600);
    setMaximumSize(5000, 5000);

    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("centralWidget"));
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    m_actionArea = new QFrame(central);
    m_actionArea->setObjectName(QStringLiteral("actionArea"));
    m_actionArea->setMinimumHeight(40);
    m_actionArea->setStyleSheet(
        QStringLiteral("QFrame#actionArea{background:#03050B;}"
                       "QLabel#title{color:#ffffff;font-family:\"Microsoft YaHei\";font-size:13px;}"
                       "QLabel#separator{color:#3a3f4b;}"
                       "QPushButton{border:0;border-radius:4px;background:transparent;min-width:24px;max-width:24px;"
                       "min-height:24px;max-height:24px;}"
                       "QPushButton:hover{background:rgba(255,255,255,0.14);}"
                       "QPushButton:pressed{background:rgba(255,255,255,0.24);}"
                       "QPushButton#closeButton:hover{background:#e81123;}"));
    // addButton appends to this layout through m_actionArea->layout(), so the buttons appear on
    // screen in the order of the calls below, after the stretch.
    auto* bar = new QHBoxLayout(m_actionArea);
    bar->setContentsMargins(11, 11, 11, 11);
    bar->setSpacing(6);

    m_icon = new QLabel(m_actionArea);
    m_icon->setObjectName(QStringLiteral("icon"));
    m_icon->setFixedSize(16, 16);
    m_icon->setScaledContents(true);
    m_icon->setPixmap(QPixmap(kImages + QStringLiteral("icon.png")));
    bar->addWidget(m_icon);

    m_title = new QLabel(tr("网页标题"), m_actionArea);
    m_title->setObjectName(QStringLiteral("title"));
    m_title->setMinimumWidth(200);
    bar->addWidget(m_title);
    // The stretch pushes the avatar, the separator and the buttons to the right edge.
    bar->addStretch(1);

    m_avatar = new QLabel(m_actionArea);
    m_avatar->setObjectName(QStringLiteral("avatar"));
    m_avatar->setFixedSize(kAvatarSize, kAvatarSize);
    m_avatar->setPixmap(roundPixmap(QPixmap(kImages + QStringLiteral("defaultAvatar.png")), kAvatarSize));
    bar->addWidget(m_avatar);
    auto* separator = new QLabel(QStringLiteral("|"), m_actionArea);
    separator->setObjectName(QStringLiteral("separator"));
    bar->addWidget(separator);

    // Connects a button's clicked signal to a parameterless PlayGame slot.
    auto connectButton = [this](QPushButton* button, void (PlayGame::*slot)()) {
        connect(button, &QPushButton::clicked, this, slot);
    };
    connectButton(addButton(QStringLiteral("backButton"), QStringLiteral("h5_back.png"), tr("返回")),
                  &PlayGame::backButtonClicked);
    connectButton(addButton(QStringLiteral("forwardButton"), QStringLiteral("h5_forward.png"), tr("前进")),
                  &PlayGame::forwardButtonClicked);
    connectButton(addButton(QStringLiteral("refershButton"), QStringLiteral("h5_refresh.png"), tr("刷新")),
                  &PlayGame::refershButtonClicked);
    // Kept so showSoundState can swap its icon and tooltip; it starts with the sound-on image
    // until the constructor applies the stored state.
    m_soundSwitch = addButton(QStringLiteral("soundSwitch"), kSoundImage, tr("点击关闭声音"));
    connectButton(m_soundSwitch, &PlayGame::soundSwitch);
    connectButton(addButton(QStringLiteral("phonemode"), QStringLiteral("h5_phone.png"), tr("手游模式")),
                  &PlayGame::phonemodeClicked);
    connectButton(addButton(QStringLiteral("useBrower"), QStringLiteral("h5_browser.png"), tr("使用浏览器打开游戏")),
                  &PlayGame::useBrowerClicked);
    connectButton(addButton(QStringLiteral("fullButton"), QStringLiteral("h5_full.png"), tr("全屏模式")),
                  &PlayGame::fullButtonClicked);
    connectButton(addButton(QStringLiteral("smallButton"), QStringLiteral("h5_small.png"), tr("最小化")),
                  &PlayGame::smallButtonClicked);
    connectButton(addButton(QStringLiteral("closeButton"), QStringLiteral("h5_close.png"), tr("关闭")),
                  &PlayGame::closeButtonClicked);
    layout->addWidget(m_actionArea);

    m_webEngineView = new CWebPage(central);
    m_webEngineView->setObjectName(QStringLiteral("webEngineView"));
    m_webEngineView->setContextMenuPolicy(Qt::NoContextMenu);
    // The page is parented to the view, so the view's destruction takes the page with it.
    m_page = new CWebEnginePage(m_webEngineView);
    m_webEngineView->setPage(m_page);
    m_page->applyBridgePageSettings();
    // The view starts empty, as on "about:blank", without a load of its own: a blank load finishing late would
    // otherwise be taken for the page's.
    connect(m_webEngineView, &CWebPage::loadFinished, this, &PlayGame::Webview_mainWebView_loadFinished);
    layout->addWidget(m_webEngineView, 1);
    setCentralWidget(central);
}

// Creates a button with a 12×12 icon that never takes focus, so clicking it leaves keyboard focus
// where it was; the caller connects its clicked signal.
QPushButton* PlayGame::addButton(const QString& name, const QString& image, const QString& tip)
{
    auto* button = new QPushButton(m_actionArea);
    button->setObjectName(name);
    button->setIcon(QIcon(kImages + image));
    button->setIconSize(QSize(12, 12));
    button->setToolTip(tip);
    button->setCursor(Qt::PointingHandCursor);
    button->setFocusPolicy(Qt::NoFocus);
    m_actionArea->layout()->addWidget(button);
    return button;
}

QSize PlayGame::initialSize(const QString& gameUrl, const QSize& available)
{
    // Example: an available area of 1920×1040 gives 1728×936; int() drops the fractions.
    QSize size(int(available.width() * 0.9), int(available.height() * 0.9));
    // Only an address containing "gameCenter" together with "enjoy" or "play" gets the phone width
    // of 600, and its height stays at 90 %. The match is a plain substring test anywhere in the
    // address.
    if (gameUrl.contains(QLatin1String("gameCenter")) &&
        (gameUrl.contains(QLatin1String("enjoy")) || gameUrl.contains(QLatin1String("play"))))
        size.setWidth(kPhoneWidth);
    return size;
}

void PlayGame::loadUrl(const QString& url)
{
    // A game is a web page. A local page would run with file and remote access, and a bundled page is trusted
    // with the bridge and the token wherever its address came from.
    const QUrl address(url, QUrl::TolerantMode);
    // Lowercased so "HTTPS" passes as well; an address without a scheme is refused.
    const QString scheme = address.scheme().toLower();
    const bool web = address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    // about:blank is the one non-web address accepted and leaves the view empty; a refused address
    // keeps the previous trust and page.
    if (!web && address != QUrl(QStringLiteral("about:blank"))) {
        qWarning().noquote() << "not a game address, not loaded:" << PageTrust::describe(address);
        return;
    }
    // The trust is rebuilt from the storefront each time, so an earlier game's origin is no longer
    // included once a new address is loaded. It is set before the load starts, so the loadFinished
    // handler sees the new origin.
    m_trust = PageTrust::storefront().including(url);
    m_webEngineView->setUrl(address);
}

// Stores the user and product values for later loads and starts the icon and avatar downloads; the
// last parameter is ignored.
void PlayGame::setGameInfo(const QString& uid, const QString& username, const QString& nickName,
                           const QString& avatarUrl, const QString& logo, const QString& productId,
                           const QString& productName, const QString& productCode, const QString& authToken,
                           const QString&)
{
    m_uid = uid;
    m_username = username;
    m_nickName = nickName;
    m_avatarUrl = avatarUrl;
    m_logo = logo;
    m_productId = productId;
    m_productName = productName;
    m_productCode = productCode;
    m_authToken = authToken;
    setWindowTitle(productName);
    m_title->setText(productName);

    // An empty logo keeps the bundled icon; a download's result arrives in replyFinished.
    if (!logo.isEmpty())
        m_iconLoader->get(QNetworkRequest(QUrl(logo, QUrl::TolerantMode)));
    // An empty avatar address puts the default picture back, so an avatar set by an earlier call
    // does not remain.
    if (!avatarUrl.isEmpty())
        m_avatarLoader->get(QNetworkRequest(QUrl(avatarUrl, QUrl::TolerantMode)));
    else
        m_avatar->setPixmap(roundPixmap(QPixmap(kImages + QStringLiteral("defaultAvatar.png")), kAvatarSize));
}

bool PlayGame::isMuted() const
{
    return m_page->isAudioMuted();
}

// Runs on each loadFinished of the view, so every loaded page gets a bridge bound to the current
// trust; the success flag is ignored.
void PlayGame::Webview_mainWebView_loadFinished(bool)
{
    auto* bridge = new JavascriptCallback(this);
    connect(bridge, &JavascriptCallback::mainPageEvent, this, &PlayGame::JS_mainPageEvent);
    bridge->attachPage(m_page, m_trust);
    // The new channel is installed before the old pair is released. deleteLater defers their
    // destruction to the event loop, so nothing in this call touches a deleted object.
    auto* channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("bridge"), bridge);
    m_page->setWebChannel(channel);
    // m_channel and m_bridge are QPointers, so they are null on the first load or once their
    // objects have been destroyed.
    if (m_channel)
        m_channel->deleteLater();
    if (m_bridge)
        m_bridge->deleteLater();
    m_bridge = bridge;
    m_channel = channel;

    // The user's token is for the game the storefront opened, not for a site the game led to.
    if (!bridge->pageIsTrusted())
        return;
    // The scripts carry the auth token, the product code and the API host. They, and pageReady,
    // only happen for a trusted page.
    const QStringList scripts = PageScripts::gamePage(m_authToken, m_productCode, QApi::instance()->apiHost());
    for (const QString& script : scripts)
        m_page->runJavaScript(script);
    emit pageReady();
}

// Only these two page actions are handled; any other action and the text argument are ignored.
void PlayGame::JS_mainPageEvent(const QString& action, const QString&)
{
    if (action == QLatin1String("moveDialogWindow"))
        startNativeMove();
    else if (action == QLatin1String("hideWindow"))
        hide();
}

void PlayGame::backButtonClicked()
{
    m_webEngineView->back();
}

void PlayGame::forwardButtonClicked()
{
    m_webEngineView->forward();
}

void PlayGame::refershButtonClicked()
{
    m_webEngineView->reload();
}

// The new state is read from the page rather than from the button, so the icon follows the page's
// real mute state.
void PlayGame::soundSwitch()
{
    const bool mute = !m_page->isAudioMuted();
    m_page->setAudioMuted(mute);
    showSoundState(mute);
}

void PlayGame::showSoundState(bool muted)
{
    m_soundSwitch->setIcon(QIcon(kImages + (muted ? kMutedImage : kSoundImage)));
    m_soundSwitch->setToolTip(muted ? tr("点击恢复声音") : tr("点击关闭声音"));
}

// Keeps the current height, narrows the window to the phone width and centres it again.
void PlayGame::phonemodeClicked()
{
    resize(kPhoneWidth, height());
    centerOnScreen();
}

// Only http and https addresses are handed to the desktop browser, so an empty view such as
// about:blank does nothing.
void PlayGame::useBrowerClicked()
{
    const QUrl url = m_webEngineView->url();
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        DesktopServices::instance()->openUrl(url);
}

void PlayGame::fullButtonClicked()
{
    if (!isFullScreen())
        showFullScreen();
    else
        showNormal();
}

void PlayGame::smallButtonClicked()
{
    showMinimized();
}

// m_productId stays "0" until setGameInfo sets it. With "0" the window only hides; otherwise the
// owner is asked, by product id, to close the game.
void PlayGame::closeButtonClicked()
{
    if (m_productId != QLatin1String("0"))
        emit closePlayGamePage(m_productId);
    else
        hide();
}

// The icon download is scaled to twice the 16×16 label (32×32, aspect kept), which the
// scaled-contents label then draws at 16×16, and the same image becomes the window icon.
void PlayGame::replyFinished(QNetworkReply* sreply)
{
    const QPixmap pixmap = readImage(sreply);
    // deleteLater releases the reply after this slot, because the network manager does not delete
    // finished replies itself.
    sreply->deleteLater();
    if (!pixmap.isNull()) {
        m_icon->setPixmap(pixmap.scaled(m_icon->size() * 2, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        setWindowIcon(QIcon(pixmap));
    }
    // Also emitted on failure, with false, so a waiter learns that each download has ended.
    emit imageReplied(!pixmap.isNull());
}

// Avatar download result; a failed or unreadable image leaves the label showing what it showed
// before.
void PlayGame::replyFinished2(QNetworkReply* sreply)
{
    const QPixmap pixmap = readImage(sreply);
    sreply->deleteLater();
    if (!pixmap.isNull())
        m_avatar->setPixmap(roundPixmap(pixmap, kAvatarSize));
    emit imageReplied(!pixmap.isNull());
}

// Null before the first load finishes, or after the bridge is destroyed, because m_bridge is a
// QPointer.
JavascriptCallback* PlayGame::bridge() const
{
    return m_bridge.data();
}
