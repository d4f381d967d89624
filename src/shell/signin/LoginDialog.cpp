/*
 * Hosts the sign-in web page in a frameless, translucent, always-on-top dialog. A loading
 * animation shows until the first page load after `loadLoginUrl` finishes, and only then is the
 * view revealed and URL watching switched on. Sign-in completes either when the page lands on a
 * success URL whose query carries credentials, or when the page emits `loginSuccess`. Both paths
 * go through `completeSignIn`, which hides the dialog and emits `setUserInfo`. Real-name results
 * go back into the page only when its current URL passes the storefront trust check.
 */
#include "shell/signin/LoginDialog.h"

#include "shell/bridge/CWebPage.h"
#include "shell/bridge/PageCall.h"
#include "shell/bridge/PageTrust.h"
#include "shell/frameless/WindowMotion.h"
#include "shell/signin/LoginUrls.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

LoginDialog::LoginDialog(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("LoginDialogClass"));
    setWindowTitle(tr("LoginGame"));
    setFixedSize(530, 525);
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);

    // The outer margin of 11 pixels surrounds the image-bordered frame, and the window itself has
    // no frame or opaque background.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(11, 11, 11, 11);
    outer->setSpacing(0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("frame"));
    frame->setStyleSheet(QStringLiteral("QFrame#frame{border-image:url(:/images/Resources/images/bg.png);}"));
    outer->addWidget(frame);

    auto* inner = new QVBoxLayout(frame);
    inner->setContentsMargins(11, 11, 11, 11);
    inner->setSpacing(6);

    auto* topBar = new QWidget(frame);
    topBar->setFixedHeight(30);
    topBar->setMinimumWidth(500);
    auto* topLayout = new QHBoxLayout(topBar);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_closeButton = new QPushButton(topBar);
    m_closeButton->setObjectName(QStringLiteral("closeButton"));
    m_closeButton->setFixedSize(30, 30);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->setStyleSheet(
        QStringLiteral("QPushButton#closeButton{border:0;background-image:url(:/images/Resources/images/close.png);}"
                       "QPushButton#closeButton:hover{background-image:url(:/images/Resources/images/close_on.png);}"));
    topLayout->addWidget(m_closeButton);
    inner->addWidget(topBar);

    m_loading = new QLabel(frame);
    m_loading->setObjectName(QStringLiteral("loading"));
    m_loading->setAlignment(Qt::AlignCenter);
    m_loadingMovie = new QMovie(QStringLiteral(":/images/Resources/images/loading.gif"), QByteArray(), this);
    m_loadingMovie->setScaledSize(QSize(40, 40));
    m_loading->setMovie(m_loadingMovie);
    m_loadingMovie->start();
    inner->addWidget(m_loading, 1);

    m_webEngineView = new CWebPage(frame);
    m_webEngineView->setObjectName(QStringLiteral("webEngineView"));
    m_webEngineView->setLevel(CWebPage::SignIn);
    m_webEngineView->setUrl(QUrl(QStringLiteral("about:blank")));
    inner->addWidget(m_webEngineView, 1);

    connect(m_closeButton, &QPushButton::clicked, this, &LoginDialog::close_clicked);
    connect(m_webEngineView, &CWebPage::loginSuccess, this, &LoginDialog::recLoginSuccess);
    connect(m_webEngineView, &CWebPage::showRealName, this, &LoginDialog::recShowRealName);

    loadLoginUrl();
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::loadLoginUrl()
{
    // TolerantMode parses the sign-in address leniently instead of rejecting minor formatting
    // faults.
    m_webEngineView->setUrl(QUrl(LoginUrls::signInUrl(), QUrl::TolerantMode));
    m_loading->show();
    m_loadingMovie->start();
    m_webEngineView->hide();
    // Re-arming `m_firstLoad` and clearing `m_account` means a reload repeats the
    // loading-then-reveal cycle and forgets any earlier credentials.
    m_firstLoad = true;
    m_account.clear();
    // The flag keeps a single `loadFinished` connection however many times this method runs.
    if (!m_loadWatchConnected) {
        m_loadWatchConnected = true;
        connect(m_webEngineView, &CWebPage::loadFinished, this, &LoginDialog::Webview_mainWebView_loadFinished);
    }
}

void LoginDialog::close_clicked()
{
    // Closing only hides the dialog, so the same object and its page can be shown again.
    hide();
}

void LoginDialog::Webview_mainWebView_loadFinished(bool)
{
    // Later loads, such as navigation inside the sign-in page, leave the view as it is.
    if (!m_firstLoad)
        return;
    m_firstLoad = false;
    // URL changes are examined only after the first load finishes, and the connection is made
    // once.
    if (!m_urlWatchConnected) {
        m_urlWatchConnected = true;
        connect(m_webEngineView, &CWebPage::urlChanged, this, &LoginDialog::Webview_mainWebView_urlChanged);
    }
    m_loading->hide();
    m_loadingMovie->stop();
    m_webEngineView->show();
}

void LoginDialog::Webview_mainWebView_urlChanged(const QUrl& url)
{
    const QString text = url.toString();
    qDebug() << "changeUrl===" << text;
    // Both checks must pass, so a success URL without credentials is ignored and `m_account` stays
    // unchanged.
    if (!LoginUrls::isSuccessUrl(url))
        return;
    const LoginUrls::QueryMap query = LoginUrls::parseSuccessQuery(url);
    if (!LoginUrls::hasCredentials(query))
        return;
    m_account = query;
    qDebug() << "uid" << m_account.value(QStringLiteral("uid"));
    // The token is masked in the log, showing only whether it is present.
    qDebug() << "authToken" << (m_account.value(QStringLiteral("authToken")).isEmpty() ? "" : "***");
    qDebug() << "timeLeft" << m_account.value(QStringLiteral("timeleft"));
    completeSignIn(m_account.value(QStringLiteral("uid")), m_account.value(QStringLiteral("username")),
                   m_account.value(QStringLiteral("authToken")));
    // Runs after the dialog is already hidden by `completeSignIn`.
    m_webEngineView->hideLoginPopups();
}

void LoginDialog::recLoginSuccess(const QString& uid, const QString& username, const QString& authToken,
                                  const QString& timleft)
{
    m_account = {{QStringLiteral("uid"), uid},
                 {QStringLiteral("username"), username},
                 {QStringLiteral("authToken"), authToken},
                 {QStringLiteral("timleft"), timleft}};
    completeSignIn(uid, username, authToken);
}

void LoginDialog::recShowRealName(const QString& s)
{
    const QUrl url = m_webEngineView->url();
    // When the page has navigated to an origin the storefront trust list rejects, the result is
    // logged and dropped.
    if (!PageTrust::storefront().isTrusted(url)) {
        qDebug().noquote() << "real-name result not handed to untrusted origin" << PageTrust::describe(url);
        return;
    }
    // Builds a call to the page's `showRealName` with `s` passed as one double-quoted argument.
    m_webEngineView->page()->runJavaScript(
        PageCall::call(QStringLiteral("showRealName"), {s}, PageCall::Quote::Double));
}

void LoginDialog::completeSignIn(const QString& uid, const QString& username, const QString& authToken)
{
    // Hiding comes first so the dialog is out of the way before receivers of the signal react. The
    // signal fills the nickname and avatar with empty strings because sign-in does not supply
    // them, and the token fills the last argument.
    hide();
    emit setUserInfo(uid, username, QString(), QString(), authToken);
}

void LoginDialog::mousePressEvent(QMouseEvent* event)
{
    // A left press hands dragging to the system, since the frameless window has no title bar. The
    // base handler still runs for every button.
    if (event->button() == Qt::LeftButton)
        WindowMotion::startSystemMove(this);
    QDialog::mousePressEvent(event);
}
