#pragma once

#include <QObject>
#include <QPointer>
#include <QUrl>

class CWebPage;

// Watches one pop-up view for the end of a sign-in (the success URL with "uid" and "authToken") or of a real-name
// verification (a title with "实名认证"), reports the result to the opener and ends the pop-up. It reports at most
// once: the pop-up is on its way out after the first result.
//
// The pop-up's page reaches this object as "bridge", so it offers the page nothing to call: the watchers below are
// plain members connected to the view's signals. A page that could call them would sign the user in with a URL of
// its choosing without ever navigating there.
class CWebViewObject : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CWebViewObject)

public:
    CWebViewObject(CWebPage* view, int index, QObject* parent = nullptr);

    int index() const { return m_index; }

    // Connected to the pop-up view's urlChanged and titleChanged.
    void Webview_mainWebView_urlChanged(const QUrl& url);
    void Webview_mainWebView_titleChanged(const QString& title);

signals:
    void loginSuccess(const QString& s1, const QString& s2, const QString& s3, const QString& s4);
    void showRealName(const QString& s);
    void removeTab(int index);

private:
    void reportRealName(const QVariant& result);

    QPointer<CWebPage> m_view;
    int m_index = 0;
    bool m_finished = false;
};
