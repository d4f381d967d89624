#pragma once

#include "shell/frameless/CFramelessWindow.h"

#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QUrl>

class CWebPage;
class JavascriptCallback;
class LocalPage;
class PageMessage;
class QWebChannel;

// A frameless window showing one of the client's bundled pages (settings, message box, download box) with the
// page bridge. Every load gets a fresh bridge and channel and the values the page expects (token, product code,
// API address, settings, labels); the page's actions come back as this window's signals, and the main window and
// the task pipeline keep the page current through the page-call slots.
//
// Scripts reach the page only while it shows a trusted address (the bundle, PageTrust); a script asked for before
// the page has loaded waits for the load.
class DialogPage : public CFramelessWindow
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DialogPage)

public:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 680;

    explicit DialogPage(QWidget* parent = nullptr);
    ~DialogPage() override;

    // The signed-in user's token and the product code the page is given; a loaded page gets the new token at once.
    void setInjectedValues(const QString& authToken, const QString& productCode);
    QString authToken() const { return m_authToken; }
    // Translation key -> text, sent to the page as setLanguage() after each load.
    void setLanguageMap(const QMap<QString, QString>& map) { m_languageMap = map; }
    QMap<QString, QString> languageMap() const { return m_languageMap; }
    // The map as the page receives it: base64 of its one-line JSON text; "" for an empty map.
    static QString languageText(const QMap<QString, QString>& map);

    void loadUrl(const QString& url);
    // Runs a script in the page (after the load when the page is still loading); nothing for an untrusted page.
    void runScript(const QString& script);
    // The main page's "openWindow": modal 1 blocks the whole client, anything else nothing; runs `fun`, then
    // fades the window in.
    void openPage(const QString& fun, int modal);

    CWebPage* webView() const { return m_webEngineView; }
    // The bridge of the page as loaded now; null before the first load.
    JavascriptCallback* bridge() const;
    bool isPageLoaded() const { return m_loaded; }

signals:
    void clearUnreadMessage();
    void manageThreadCrateTask(QString productId, QString productName, QString url, QString start, QString install,
                               QString logo, QString platform, QString package, QString versionNo, QString versionName);
    void manageThreadCrateHasInstallTask(QString productId, QString productName, QString url, QString startcmd,
                                         QString installcmd, QString logo, QString platform, QString package,
                                         QString versionNo, QString versionName, QString directory);
    void manageThreadPauseTask(QString productId);
    void manageThreadStartApp(QString productId, QString installInfo, QString platform);
    void adbStartAndroidApp(QString productId, QString package, QString mainAcitivy);
    void checkLocalProductIds(QString productIds);
    void checkLocalProductAll(bool s);
    void deleteDownLoadTask(QString productId);
    void clearCache(QString productId);
    void clearLocalGameData(QString productId, bool restart);
    void openAbountMe();
    // The download box's install button: install the downloaded package again.
    void manageThreadRecheckInstall(QString productId, QString productName, QString url, QString start, QString install,
                                    QString logo, QString platform, QString package, QString versionNo,
                                    QString versionName);
    // The page was set up after a load (bridge, channel and values in place).
    void pageReady();

public slots:
    void changeDownload_status(const QString& action, const QString& productId, int downStatus, const QString& tips,
                               const QString& rate, const QString& runRate, bool showDisable, const QString& sizeRate);
    void changeDownload_error(const QString& productId, const QString& error);
    void requestDeleteDownLoadTask(const QString& id);
    void deleteFileCallback(int status, const QString& tips);
    void updateLocalProductStatus(const QString& str, bool updateMyGames);
    void updateSystemConf();

private slots:
    void Webview_mainWebView_loadFinished(bool s);
    void JS_mainPageEvent(const QString& action, const QString& text);

private:
    void openFilePath(const PageMessage& message);
    void deleteDownloadFile(const PageMessage& message);
    void selectInstallPath(const PageMessage& message);
    void runNow(const QString& script);

    QString m_authToken;
    QString m_productCode;
    QPointer<JavascriptCallback> m_bridge;
    QPointer<QWebChannel> m_channel;
    QMap<QString, QString> m_languageMap;
    QString m_cacheProductId;
    CWebPage* m_webEngineView = nullptr;
    LocalPage* m_page = nullptr;
    bool m_loaded = false;
    QUrl m_setUpUrl; // the address of the document the bridge was made for
    QStringList m_pendingScripts;
};
