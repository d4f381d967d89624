/*
 * Watches one pop-up view's URL and title for the end of a sign-in or a real-name check, and
 * reports each result upward with loginSuccess or showRealName, followed by removeTab with the
 * pop-up's index. m_finished makes the first result the only one reported. The view is held
 * through a QPointer, so each step checks it before touching it.
 */
#include "shell/bridge/CWebViewObject.h"

#include "shell/bridge/CWebPage.h"
#include "shell/bridge/PageTrust.h"
#include "shell/signin/LoginUrls.h"

#include <QDebug>
#include <QVariant>

CWebViewObject::CWebViewObject(CWebPage* view, int index, QObject* parent)
    : QObject(parent)
    , m_view(view)
    , m_index(index)
{}

void CWebViewObject::Webview_mainWebView_urlChanged(const QUrl& url)
{
    const QString text = url.toString();
    qDebug().noquote() << "changeUrl===" << text;
    // Checked after the log line, so URL changes are still logged once a result has been reported.
    if (m_finished)
        return;
    if (!LoginUrls::isSuccessUrl(url))
        return;
    const LoginUrls::QueryMap query = LoginUrls::parseSuccessQuery(url);
    if (!LoginUrls::hasCredentials(query))
        return;

    const QString uid = query.value(QStringLiteral("uid"));
    const QString authToken = query.value(QStringLiteral("authToken"));
    const QString timeLeft = query.value(QStringLiteral("timeleft"));
    qDebug() << "uid" << uid;
    qDebug() << "authToken" << (authToken.isEmpty() ? "" : "***");
    qDebug() << "timeLeft" << timeLeft;

    // Set before the emits, so a receiver that triggers another URL or title change finds the
    // watcher already finished.
    m_finished = true;
    emit loginSuccess(uid, query.value(QStringLiteral("username")), authToken, timeLeft);
    emit removeTab(m_index);
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
    }
}

void CWebViewObject::Webview_mainWebView_titleChanged(const QString& title)
{
    qDebug() << "title" << title;
    if (m_finished || !m_view || !title.contains(QStringLiteral("实名认证")))
        return;
    // The result is handed to the sign-in page; only the storefront's own verification page may supply it.
    const QUrl url = m_view->url();
    if (!PageTrust::storefront().isTrusted(url)) {
        qDebug().noquote() << "real-name title ignored on untrusted origin" << PageTrust::describe(url);
        return;
    }
    m_finished = true;
    // Hidden at once; the pop-up is only deleted once the page has answered.
    m_view->hide();
    const QPointer<CWebViewObject> self(this);
    // The pop-up may go away before the page answers; the guarded self pointer drops the result if
    // this watcher was destroyed with it.
    m_view->page()->runJavaScript(QStringLiteral("getUserInfo()"), [self](const QVariant& result) {
        if (self)
            self->reportRealName(result);
    });
}

void CWebViewObject::reportRealName(const QVariant& result)
{
    const QString text = result.toString();
    qDebug() << "JavaScript function returned:" << text;
    emit showRealName(text);
    emit removeTab(m_index);
    if (m_view)
        m_view->deleteLater();
}
