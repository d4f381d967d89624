#pragma once

#include "shell/bridge/PageTrust.h"

#include <QObject>
#include <QPointer>
#include <QString>

class PageMessage;
class QWebEnginePage;

// The object a page reaches as "bridge" over the web channel. A page sends every action as JSON text to
// callback(); the bridge hands each one to its window through mainPageEvent and carries out the few actions that
// need no window: opening links, folders and pictures, start at logon, and the local sign-in.
//
// Only callback() is a public slot: the web channel offers every public slot to the page.
class JavascriptCallback final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JavascriptCallback)

public:
    explicit JavascriptCallback(QObject* parent = nullptr);
    ~JavascriptCallback() override;

    // The page whose channel offers this bridge, and the origins that may use it. A message that arrives while the
    // page shows another origin is dropped: frames cannot reach the channel and other origins cannot script the
    // page (web security), so the page's own address says who sent it.
    void attachPage(QWebEnginePage* page, const PageTrust& trust);
    // Whether the attached page may use the bridge now. Logs the origin once each time an untrusted one shows up.
    bool pageIsTrusted();
    // Messages dropped because the page showed an untrusted origin.
    int droppedMessages() const { return m_droppedMessages; }

    // The window that shows the local sign-in page; null on every other bridge. Only that page may sign in.
    QObject* ownerWindow() const { return m_ownerWindow.data(); }
    void setOwnerWindow(QObject* window) { m_ownerWindow = window; }

    // The address "openUrl" opens: "{productCode}" filled in, a relative address (one without "http") put under
    // `website`, and the user's token appended when there is a sign-in and the address belongs to the
    // storefront (the origin of `apiHost` or `website`), so that no other site ever receives it.
    static QString openUrlTarget(const QString& url, const QString& productCode, const QString& website,
                                 const QString& apiHost, const QString& uid, const QString& token);
    // Whether `url` is on the origin (scheme, host, port) of `apiHost` or of `website`.
    static bool isStorefrontUrl(const QString& url, const QString& apiHost, const QString& website);
    // The main page a local sign-in opens. `apiHost` ends with "/".
    static QString signedInPageUrl(const QString& apiHost, const QString& authToken, const QString& productCode,
                                   int versionNo);

signals:
    void moveMainWindow();
    void mainPageLoadSuccess(QString text);
    void loginPageLoadSuccess(QString text);
    // Every parsed action, before the bridge's own handling: the action name and the whole message text.
    void mainPageEvent(QString s, QString params);
    // The local sign-in page signed the user in and the credentials are stored: the shell opens a main window
    // on `url` for this user, attached to ownerWindow().
    void localSignInCompleted(QString uid, QString username, QString nickName, QString avatarUrl, QString ptToken,
                              QString url, QString authToken);

public slots:
    void callback(const QString& text);

private:
    void loginSuccess(const PageMessage& message);
    void openUrl(const PageMessage& message);
    void openUrlUnchanged(const PageMessage& message);
    void openFilePath(const PageMessage& message);
    void openPictures();
    void changeAutoLaunch(const PageMessage& message);

    QPointer<QObject> m_ownerWindow;
    QPointer<QWebEnginePage> m_page;
    PageTrust m_trust;
    bool m_pageAttached = false;
    int m_droppedMessages = 0;
    QString m_refusedOrigin; // the last untrusted origin logged, so a chatty page costs one log line
};
