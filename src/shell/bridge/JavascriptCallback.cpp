/*
 * Carries out the bridge's side of page messages. callback first checks the attached page's
 * current origin, then parses the JSON text, announces the action through mainPageEvent and runs
 * the handlers that need no window. Links pass through openUrlTarget and openInBrowser, which lets
 * only http and https addresses reach the desktop. The static helpers build addresses without any
 * state, so they can be tested apart from a page.
 */
#include "shell/bridge/JavascriptCallback.h"

#include "account/CredentialStore.h"
#include "app/QApi.h"
#include "platform/Platform.h"
#include "shell/bridge/DesktopServices.h"
#include "shell/bridge/PageMessage.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QWebEnginePage>

namespace {

// Pages may only send the browser to web addresses; other schemes would start arbitrary local handlers.
bool isWebUrl(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // An invalid URL fails even with a web scheme, and an address such as "mailto:x" fails on its
    // scheme.
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void openInBrowser(const QString& text)
{
    const QUrl url(text);
    if (!isWebUrl(url)) {
        qDebug().noquote() << "bridge refuses to open" << text;
        return;
    }
    // Goes through DesktopServices, so a test can record the request instead of launching a
    // browser.
    DesktopServices::instance()->openUrl(url);
}

} // namespace

JavascriptCallback::JavascriptCallback(QObject* parent)
    : QObject(parent)
{}

JavascriptCallback::~JavascriptCallback() = default;

QString JavascriptCallback::openUrlTarget(const QString& url, const QString& productCode, const QString& website,
                                          const QString& apiHost, const QString& uid, const QString& token)
{
    QString target = url;
    target.replace(QLatin1String("{productCode}"), productCode);
    // An address with "http" anywhere in it counts as absolute; "games/1" becomes website followed
    // directly by "games/1", with nothing added between them.
    if (!target.contains(QLatin1String("http")))
        target.prepend(website);
    if (!uid.isEmpty() && !token.isEmpty() && isStorefrontUrl(target, apiHost, website)) {
        target += target.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?');
        target += QLatin1String("authToken=") + token;
    }
    return target;
}

bool JavascriptCallback::isStorefrontUrl(const QString& url, const QString& apiHost, const QString& website)
{
    // Browsers read a backslash as a slash where URL parsers may not; such an address is never trusted.
    if (url.contains(QLatin1Char('\\')))
        return false;
    // Two checks: PageTrust compares the address with the two origins, and isWebUrl also rejects
    // any non-web scheme.
    return PageTrust({apiHost, website}).isTrusted(QUrl(url)) && isWebUrl(QUrl(url));
}

void JavascriptCallback::attachPage(QWebEnginePage* page, const PageTrust& trust)
{
    m_page = page;
    m_trust = trust;
    m_pageAttached = true;
}

bool JavascriptCallback::pageIsTrusted()
{
    // Until attachPage is called, every message is accepted.
    if (!m_pageAttached)
        return true;
    // Attached but destroyed: the QPointer has become null, so nothing is accepted.
    if (!m_page)
        return false;
    const QUrl url = m_page->url();
    if (m_trust.isTrusted(url)) {
        // Cleared on a trusted origin, so an untrusted origin that comes back later is logged
        // again.
        m_refusedOrigin.clear();
        return true;
    }
    const QString origin = PageTrust::describe(url);
    // The empty page a view starts with is no site; naming it would only add noise at every start.
    if (origin != m_refusedOrigin && url != QUrl(QStringLiteral("about:blank"))) {
        m_refusedOrigin = origin;
        qDebug().noquote() << "bridge closed to untrusted origin" << origin;
    }
    return false;
}

QString JavascriptCallback::signedInPageUrl(const QString& apiHost, const QString& authToken,
                                            const QString& productCode, int versionNo)
{
    // Plain concatenation: each value appears in the address exactly as given, the token included.
    return apiHost + QStringLiteral("/app/ririz?from=pcapp&authToken=") + authToken + QStringLiteral("&productCode=") +
           productCode + QStringLiteral("&versionNo=") + QString::number(versionNo);
}

void JavascriptCallback::callback(const QString& text)
{
    // Dropped messages are counted but never parsed, so droppedMessages shows how often an
    // untrusted origin tried.
    if (!pageIsTrusted()) {
        ++m_droppedMessages;
        return;
    }
    const PageMessage message(text);
    qDebug().noquote() << "js event callback" << text;
    if (!message.isValid())
        return;

    const QString action = message.action();
    // A window may close, and delete this bridge, while it handles the action.
    const QPointer<JavascriptCallback> alive(this);
    emit mainPageEvent(action, text);
    // A receiver of mainPageEvent may have destroyed this bridge; any member access after that
    // would use freed memory, so the handlers are skipped.
    if (!alive)
        return;

    // Actions not listed here are left to mainPageEvent's receivers alone; "changeAutoLauch" is
    // matched as spelled.
    if (action == QLatin1String("loginSuccess"))
        loginSuccess(message);
    else if (action == QLatin1String("moveWindow"))
        emit moveMainWindow();
    else if (action == QLatin1String("hideWait"))
        emit mainPageLoadSuccess(text);
    else if (action == QLatin1String("openUrl"))
        openUrl(message);
    else if (action == QLatin1String("openUrl2"))
        openUrlUnchanged(message);
    else if (action == QLatin1String("openFilePath"))
        openFilePath(message);
    else if (action == QLatin1String("openPic"))
        openPictures();
    else if (action == QLatin1String("changeAutoLauch"))
        changeAutoLaunch(message);
}

void JavascriptCallback::loginSuccess(const PageMessage& message)
{
    // Every page with a bridge can send this, third-party game pages included; only the local sign-in page may
    // replace the user's credentials.
    if (!m_ownerWindow) {
        qDebug() << "loginSuccess ignored: this page is not the sign-in page";
        return;
    }
    const QString uid = message.text("uid");
    const QString authToken = message.text("authToken");
    // Emitted before the store, so the sign-in page hears of success even when storing the
    // credentials fails.
    emit loginPageLoadSuccess(QStringLiteral("1"));
    if (!CredentialStore::saveCredentials(uid, authToken))
        qWarning() << "the sign-in could not be stored";

    const QApi* api = QApi::instance();
    const QString url = signedInPageUrl(api->apiHost(), authToken, api->productCode(), api->versionNo());
    emit localSignInCompleted(uid, message.text("username"), message.text("nickName"), message.text("avatarUrl"),
                              message.text("ptToken"), url, authToken);
}

void JavascriptCallback::openUrl(const PageMessage& message)
{
    const QApi* api = QApi::instance();
    // Read on each call, so a sign-in or sign-out since the last link takes effect; with no stored
    // uid or token, no token is appended.
    const QMap<QString, QString> credentials = CredentialStore::loadCredentials();
    openInBrowser(openUrlTarget(message.text("url"), api->productCode(), api->website(), api->apiHost(),
                                credentials.value(QStringLiteral("uid")), credentials.value(QStringLiteral("token"))));
}

void JavascriptCallback::openUrlUnchanged(const PageMessage& message)
{
    // No product code, no relative base and no token: only the web-scheme rule applies.
    openInBrowser(message.text("url"));
}

void JavascriptCallback::openFilePath(const PageMessage& message)
{
    // Only a local file or folder that exists: a URL of any scheme here would be a way around openUrl's web-only
    // rule, and a relative path would depend on the client's working directory.
    const QString path = message.text("path");
    if (!QDir::isAbsolutePath(path) || !QFileInfo::exists(path)) {
        qDebug().noquote() << "bridge refuses to open the path" << path;
        return;
    }
    // Handed over as a file URL, so the desktop opens it with the handler for its type.
    DesktopServices::instance()->openUrl(QUrl::fromLocalFile(path));
}

void JavascriptCallback::openPictures()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        return;
    const QString own = pictures + QStringLiteral("/Velmoria");
    // The client's own subfolder is opened when it exists as a folder, and the pictures folder
    // itself otherwise.
    DesktopServices::instance()->openUrl(QUrl::fromLocalFile(QFileInfo(own).isDir() ? own : pictures));
}

void JavascriptCallback::changeAutoLaunch(const PageMessage& message)
{
    // Only a status of exactly 1 enables start at logon; any other number removes it.
    const bool enable = message.number("status") == 1;
    Platform* platform = Platform::instance();
    if (!platform->setLaunchAtLogon(QApi::instance()->appName(), platform->executablePath(), enable))
        qWarning() << "start at logon could not be" << (enable ? "set" : "removed");
}
