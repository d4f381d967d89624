#pragma once

#include <QMap>
#include <QPointer>
#include <QWebEngineView>

class CWebViewObject;

// The client's web view. Windows its page opens become separate always-on-top pop-up views, tracked in an ordered
// map by index; a sign-in or real-name result found in a pop-up (by its CWebViewObject) travels up through every
// opener to the top view's loginSuccess/showRealName.
class CWebPage : public QWebEngineView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CWebPage)

public:
    enum Level
    {
        Ordinary = 0,
        SignIn = 1, // the sign-in view of the login dialog
        Popup = 2,
    };

    // Appended once to the pop-ups' profile user agent so the storefront's pages can tell the client apart.
    static const QString kUserAgentSuffix;

    explicit CWebPage(QWidget* parent = nullptr);
    ~CWebPage() override;

    // The window title of every pop-up, by which the sign-in pop-ups are found again.
    static QString loginPopupTitle();

    int level() const { return m_level; }
    void setLevel(int level) { m_level = level; }
    int nextIndex() const { return m_nextIndex; }
    int ownIndex() const { return m_ownIndex; }
    // The pop-ups this view opened and that are still alive, by index.
    const QMap<int, QPointer<CWebPage>>& popups() const { return m_popups; }

    // On the login dialog's view only: hides (does not close) its sign-in pop-ups.
    void hideLoginPopups();

signals:
    void loginSuccess(const QString& uid, const QString& username, const QString& authToken, const QString& timleft);
    void showRealName(const QString& s);
    void removeParentTab(int t);

public slots:
    void recloginSuccess(const QString& uid, const QString& username, const QString& authToken, const QString& timleft);
    void recShowRealName(const QString& s);
    void removeTab(int index);

protected:
    void closeEvent(QCloseEvent* event) override;
    QWebEngineView* createWindow(QWebEnginePage::WebWindowType type) override;

private:
    QMap<int, QPointer<CWebPage>> m_popups;
    int m_level = Ordinary;
    int m_nextIndex = 0;
    int m_ownIndex = 0;
    QPointer<CWebViewObject> m_watcher; // set on pop-ups: the object watching this view for its opener
};
