#pragma once

#include <QDialog>
#include <QMap>
#include <QUrl>

class CWebPage;
class QLabel;
class QMovie;
class QPushButton;

// The sign-in window: shows the storefront's sign-in page and recognises a
// completed sign-in by the success URL the client handed to that page.
class LoginDialog final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginDialog)

public:
    explicit LoginDialog(QWidget* parent = nullptr);
    ~LoginDialog() override;

    // Builds the sign-in URL and loads it; the page is shown once that first load has finished.
    void loadLoginUrl();

    CWebPage* webView() const { return m_webEngineView; }
    bool isFirstLoad() const { return m_firstLoad; }

signals:
    void setUserInfo(const QString& uid, const QString& username, const QString& nickName, const QString& avatarUrl,
                     const QString& authToken);

public slots:
    void close_clicked();
    void Webview_mainWebView_loadFinished(bool s);
    void Webview_mainWebView_urlChanged(const QUrl& url);
    void recLoginSuccess(const QString& uid, const QString& username, const QString& authToken, const QString& timleft);
    void recShowRealName(const QString& s);

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void completeSignIn(const QString& uid, const QString& username, const QString& authToken);

    QLabel* m_loading = nullptr;
    QMovie* m_loadingMovie = nullptr;
    QPushButton* m_closeButton = nullptr;
    CWebPage* m_webEngineView = nullptr;
    bool m_firstLoad = false;
    bool m_loadWatchConnected = false;
    bool m_urlWatchConnected = false;
    QMap<QString, QString> m_account;
};
