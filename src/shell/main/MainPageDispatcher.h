#pragma once

#include <QObject>
#include <QString>

class PageMessage;

// Turns the storefront page's actions into work: game tasks become signals for the task manager, window
// commands become requests for the main window, settings are changed on the spot. It holds no window itself, so
// the rules can be driven without one; what it needs to know about the window comes through WindowState and the
// token setters.
//
// H5 games are split between the two: dispatch() builds the game address (h5GameUrl) and asks for the window with
// openH5GameRequested(); the window minimises itself when "laucherAppAfter" says so, brings an already open game
// window to the front or creates, sizes and shows a new one. dispatch() then emits addGameToMy() only when no
// window for that product was open before, so a game brought back to the front is not added again.
//
// Install paths are split the same way: selectInstallPathRequested() asks the window for the folder picker, and
// the window hands the chosen folder ("" on cancel) back to installPathChosen().
class MainPageDispatcher final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MainPageDispatcher)

public:
    // The main window's side of the rules; the window implements it.
    class WindowState
    {
    public:
        virtual ~WindowState() = default;
        // Visible, not minimised, and the system's active window.
        virtual bool isForeground() const = 0;
        virtual bool isVisible() const = 0;
        virtual bool hasTrayIcon() const = 0;
        // Whether an H5 game window for the product is open.
        virtual bool hasGameWindow(const QString& productId) const = 0;
    };

    explicit MainPageDispatcher(QObject* parent = nullptr);
    ~MainPageDispatcher() override;

    // Not owned; without one the window counts as hidden, in the background, without tray icon or game windows.
    void setWindowState(const WindowState* state) { m_state = state; }
    // The signed-in user's tokens, which H5 game addresses carry; the window keeps them current ("" signed out).
    void setAuthToken(const QString& authToken) { m_authToken = authToken; }
    void setPtToken(const QString& ptToken) { m_ptToken = ptToken; }

    // The address an H5 game is opened at. `apiHost` ends with "/".
    static QString h5GameUrl(const QString& url, const QString& apiHost, const QString& authToken,
                             const QString& ptToken);

public slots:
    // One action of the page: `action` is its name, `params` the whole message text.
    void dispatch(const QString& action, const QString& params);
    // The folder the user picked for a "selectInstallPath" message (`params`); "" when the picker was cancelled.
    void installPathChosen(const QString& folder, const QString& params);

signals:
    // For the task manager.
    void manageThreadCrateTask(QString productId, QString productName, QString url, QString start, QString install,
                               QString logo, QString platform, QString package, QString versionNo, QString versionName);
    void checkLocalGameResource(QString productId, QString productName, QString url, QString start, QString install,
                                QString logo, QString platform, QString package, QString versionNo,
                                QString versionName);
    void manageThreadRecheckInstall(QString productId, QString productName, QString url, QString start, QString install,
                                    QString logo, QString platform, QString package, QString versionNo,
                                    QString versionName);
    void manageThreadCrateHasInstallTask(QString productId, QString productName, QString url, QString startcmd,
                                         QString installcmd, QString logo, QString platform, QString package,
                                         QString versionNo, QString versionName, QString directory);
    void addGameToMy(QString productId, QString productName, QString url, QString start, QString install, QString logo,
                     QString platform, QString package);
    void manageThreadStartApp(QString productId, QString installInfo, QString platform);
    void manageThreadPauseTask(QString productId);
    void manageThreadUpdateGame(QString productId, QString url, QString versionNo, QString versionName);
    void checkLocalProductIds(QString productIds);
    void checkLocalProductAll(bool all);
    void deleteDownLoadTask(QString productId);
    void setProductTop(QString s);
    void deleteMyGame(QString s);
    void clearLocalGameData(QString id, bool restart);
    void clearHistoryGameData(QString productId, QString keyword);
    // For the settings dialog.
    void updateSystemConfPage();
    // For an Android device side; nothing in the client receives these.
    void adbStartAndroidApp(QString productId, QString package, QString mainAcitivy);
    void changeDefaultDevice(QString s);
    void checkDevices();
    void runJavascript(QString fun);

    // For the main window.
    void minimizeRequested();
    void hideRequested();
    void closeRequested(bool forceQuit);
    void toggleMaximizeRequested();
    void signOutRequested(bool showLogin);
    // Flash the taskbar entry once.
    void flashRequested();
    // A tray balloon with the icon ":/images/icon.ico" for 1000 ms.
    void trayMessageRequested(QString title, QString content);
    // Remember that a message arrived while the window was hidden.
    void unreadMessage();
    // The page announced a new message ("newMessage"), whatever the window's state.
    void messageArrived();
    // Put the tray icon back to ":/images/icon.ico".
    void trayIconReset();
    // `type` is "messageBox" or "downloadBox": title, size, then open the page with (fun, modal).
    void openDialogPageRequested(QString type, QString title, QString fun, int modal, int width, int height);
    // Hide the settings dialog when it is visible, otherwise show it for the product with
    // PageCall::setProductId(productId, startcmd).
    void openSystemConfRequested(QString productId, QString startcmd);
    void openAboutRequested();
    void toggleLoginDialogRequested();
    void updateMainexeRequested(QString url, QString md5);
    // `gameUrl` is ready to load (h5GameUrl).
    void openH5GameRequested(QString productId, QString productName, QString gameUrl, QString logo, QString platform);
    // Show the folder picker and answer with installPathChosen(folder, params).
    void selectInstallPathRequested(QString params);
    // A script to run in the main page.
    void runMainPageScript(QString script);

private:
    bool isForeground() const;
    bool isVisible() const;
    bool hasTrayIcon() const;
    void newMessage(const PageMessage& message);
    void offline();
    void openWindow(const PageMessage& message);
    void startApp(const PageMessage& message);
    void openH5Game(const PageMessage& message);
    void updateSystemConf(const PageMessage& message);

    const WindowState* m_state = nullptr;
    QString m_authToken;
    QString m_ptToken;
};
