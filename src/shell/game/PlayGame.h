#pragma once

#include "shell/bridge/PageTrust.h"
#include "shell/frameless/CFramelessWindow.h"

#include <QPointer>

class CWebEnginePage;
class CWebPage;
class JavascriptCallback;
class QFrame;
class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QPushButton;
class QWebChannel;

// The window a browser (H5) game runs in: a dark tool bar (game icon and name, the user's avatar, navigation,
// sound, phone mode, browser, full screen, minimise, close) above the game page. The game page gets the bridge
// and the user's values only while it shows the storefront or the origin of the game address the storefront asked
// to open; a page it navigates to elsewhere gets nothing.
class PlayGame final : public CFramelessWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PlayGame)

public:
    static constexpr int kWidth = 1133;
    static constexpr int kHeight = 700;
    static constexpr int kPhoneWidth = 600;

    explicit PlayGame(QWidget* parent = nullptr);
    ~PlayGame() override;

    // Loads the game (a web address; anything else is refused); its origin is the one the game page is trusted on.
    void loadUrl(const QString& url);
    void setGameInfo(const QString& uid, const QString& username, const QString& nickName, const QString& avatarUrl,
                     const QString& logo, const QString& productId, const QString& productName,
                     const QString& productCode, const QString& authToken, const QString& ptToken);

    // The size a game window opens with inside an available area of `available`: 90 % of it, and the phone
    // width for the storefront's own phone-format games.
    static QSize initialSize(const QString& gameUrl, const QSize& available);

    QString productId() const { return m_productId; }
    CWebPage* webView() const { return m_webEngineView; }
    JavascriptCallback* bridge() const;
    bool isMuted() const;
    QPushButton* soundButton() const { return m_soundSwitch; }
    QLabel* avatarLabel() const { return m_avatar; }
    QLabel* iconLabel() const { return m_icon; }

signals:
    void closePlayGamePage(QString productId);
    // The game page was set up after a load (only for a trusted page).
    void pageReady();
    // An image download (icon or avatar) finished; `shown` tells whether its image replaced the one shown.
    void imageReplied(bool shown);

public slots:
    void Webview_mainWebView_loadFinished(bool s);
    void JS_mainPageEvent(const QString& action, const QString& text);
    void backButtonClicked();
    void forwardButtonClicked();
    void refershButtonClicked();
    void soundSwitch();
    void phonemodeClicked();
    void useBrowerClicked();
    void fullButtonClicked();
    void smallButtonClicked();
    void closeButtonClicked();
    void replyFinished(QNetworkReply* sreply);
    void replyFinished2(QNetworkReply* sreply);

private:
    void setUpWidgets();
    QPushButton* addButton(const QString& name, const QString& image, const QString& tip);
    void showSoundState(bool muted);

    QString m_authToken;
    QString m_productCode;
    QString m_uid;
    QString m_username;
    QString m_nickName;
    QString m_avatarUrl;
    QString m_productId = QStringLiteral("0");
    QString m_logo;
    QString m_productName;
    QPointer<JavascriptCallback> m_bridge;
    QPointer<QWebChannel> m_channel;
    QNetworkAccessManager* m_iconLoader = nullptr;
    QNetworkAccessManager* m_avatarLoader = nullptr;
    PageTrust m_trust;

    QFrame* m_actionArea = nullptr;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_avatar = nullptr;
    QPushButton* m_soundSwitch = nullptr;
    CWebPage* m_webEngineView = nullptr;
    CWebEnginePage* m_page = nullptr;
};
