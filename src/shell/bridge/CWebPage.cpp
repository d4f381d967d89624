#include "shell/bridge/CWebPage.h"

#include "shell/bridge/CWebViewObject.h"

#include <QCloseEvent>
#include <QDebug>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

const QString CWebPage::kUserAgentSuffix = QStringLiteral(" TarvoGam Laucher");

CWebPage::CWebPage(QWidget* parent)
    : QWebEngineView(parent)
{}

CWebPage::~CWebPage()
{
    qDebug() << "level" << m_level;
    // The watcher goes before the page: a script result still pending is then dropped instead of being reported
    // from a half-destroyed view.
    delete m_watcher;

    // Deferred: this view may be going away inside a pop-up's own signal (a sign-in completed in it).
    const auto popups = m_popups;
    m_popups.clear();
    for (const QPointer<CWebPage>& popup : popups) {
        if (popup) {
            popup->close();
            popup->deleteLater();
        }
    }
    if (m_level == Popup)
        emit removeParentTab(m_ownIndex);
}

QString CWebPage::loginPopupTitle()
{
    return QObject::tr("shouquandenglu");
}

void CWebPage::hideLoginPopups()
{
    if (m_level != SignIn)
        return;
    const QString title = loginPopupTitle();
    for (const QPointer<CWebPage>& popup : qAsConst(m_popups)) {
        if (popup && popup->windowTitle() == title)
            popup->hide();
    }
}

void CWebPage::recloginSuccess(const QString& uid, const QString& username, const QString& authToken,
                               const QString& timleft)
{
    emit loginSuccess(uid, username, authToken, timleft);
}

void CWebPage::recShowRealName(const QString& s)
{
    emit showRealName(s);
}

void CWebPage::removeTab(int index)
{
    qDebug() << "des" << m_level;
    m_popups.remove(index);
}

void CWebPage::closeEvent(QCloseEvent* event)
{
    if (m_level != Popup) {
        QWebEngineView::closeEvent(event);
        return;
    }
    // A closed pop-up is done for good; its destruction takes it out of the opener's map.
    hide();
    deleteLater();
    event->accept();
}

QWebEngineView* CWebPage::createWindow(QWebEnginePage::WebWindowType)
{
    // No parent: a pop-up is a window of its own. This view owns it through m_popups and ends it in its destructor.
    auto* popup = new CWebPage();
    // The engine only adopts the new window into a page of the opener's profile.
    QWebEngineProfile* profile = page()->profile();
    popup->setPage(new QWebEnginePage(profile, popup));
    QWebEngineSettings* settings = popup->page()->settings();
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
    settings->setAttribute(QWebEngineSettings::XSSAuditingEnabled, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);

    popup->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    popup->resize(800, 600);
    popup->setWindowTitle(loginPopupTitle());
    popup->m_level = Popup;
    popup->show();

    const int index = m_nextIndex;
    auto* watcher = new CWebViewObject(popup, index, popup);
    popup->m_watcher = watcher;
    popup->m_ownIndex = index;
    popup->m_nextIndex = index;
    qDebug() << "this is" << m_level;

    connect(popup, &QWebEngineView::urlChanged, watcher, &CWebViewObject::Webview_mainWebView_urlChanged);
    connect(popup, &QWebEngineView::titleChanged, watcher, &CWebViewObject::Webview_mainWebView_titleChanged);
    connect(watcher, &CWebViewObject::loginSuccess, this, &CWebPage::recloginSuccess);
    connect(watcher, &CWebViewObject::showRealName, this, &CWebPage::recShowRealName);
    connect(watcher, &CWebViewObject::removeTab, this, &CWebPage::removeTab);
    connect(popup, &CWebPage::removeParentTab, this, &CWebPage::removeTab);
    // What reaches the pop-up from its own pop-ups goes on up, so a result found two levels down arrives at the top.
    connect(popup, &CWebPage::loginSuccess, this, &CWebPage::recloginSuccess);
    connect(popup, &CWebPage::showRealName, this, &CWebPage::recShowRealName);

    // Only the first pop-up changes the agent. The engine reloads pages of the profile that are still loading at that
    // moment, so an opener that opens a window before it has finished loading is loaded (and runs its scripts) again.
    const QString userAgent = profile->httpUserAgent();
    if (!userAgent.endsWith(kUserAgentSuffix))
        profile->setHttpUserAgent(userAgent + kUserAgentSuffix);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);

    auto* channel = new QWebChannel(popup->page());
    channel->registerObject(QStringLiteral("bridge"), watcher);
    popup->page()->setWebChannel(channel);

    m_popups.insert(index, popup);
    ++m_nextIndex;
    return popup;
}
