#pragma once

#include "tasks/TransferTable.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QThread>

#include <functional>

class DiffTask;
class DownloadPipeline;
class InstallTask;
class ZipTask;

using TaskRecord = QMap<QString, QString>;

// The game task pipeline. The object lives on the GUI thread, so its slots (page requests and the workers'
// reports) run there; its own thread runs only the download pipeline, which owns the network access manager,
// every DownloadThread and every reply. Starts asked for on the GUI thread are handed to the pipeline by a
// queued call, and the workers' signals come back queued.
//
// The pipeline waits for work instead of polling: it looks at the waiting rows when a task is created or a
// transfer ends, and on a slow timer as a safety net. At most three transfers run, the oldest waiting row goes
// first, and a product never has two transfers.
//
// A downloaded file is installed on the GUI thread by the helper programs next to the client: an archive is
// unpacked by the archiver (ZipTask), a patch applied by the patcher (DiffTask) and then unpacked, an installer
// run through the command interpreter (InstallTask). A product has at most one of these at a time. What an unpack
// wrote into a folder the user chose is listed beside the game's version file, so that removing the game removes
// exactly that.
class ManageThread : public QThread
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ManageThread)

public:
    // Status codes of a task, stored as nowStatus and sent with every report.
    enum Status
    {
        Waiting = 0,
        Downloading = 1,
        Downloaded = 2,
        Failed = 3,
        Paused = 4,
        Installed = 5,
        NotDownloaded = 6,
        Unpacking = 7,
        UnpackFailed = 9,
    };

    // How long a quit waits for an archiver or patcher it stops.
    static constexpr int kToolStopTimeoutMs = 60000;

    static constexpr int kDefaultSafetyNetMs = 5000;
    // Progress reaches the page at most this often per transfer; the first and the last always do.
    static constexpr int kProgressReportIntervalMs = 200;

    // Free bytes for a save path; tests replace it.
    using FreeSpaceProbe = std::function<qint64(const QString& path)>;

    explicit ManageThread(QObject* parent = nullptr);
    // A pipeline still running is stopped without waiting for its reports (the GUI thread cannot take them
    // now): the transfers are aborted and their rows keep status 1, which the product list shows as paused.
    ~ManageThread() override;

    void setAuthToken(const QString& authToken) { m_authToken = authToken; }
    QString authToken() const { return m_authToken; }

    // Tests: how often the pipeline looks at the waiting rows without being woken, and how long a transfer
    // may receive nothing before it fails. Set before start().
    void setSafetyNetInterval(int milliseconds) { m_safetyNetMs = milliseconds; }
    int safetyNetInterval() const { return m_safetyNetMs; }
    void setStallTimeout(int milliseconds) { m_stallTimeoutMs = milliseconds; }
    int stallTimeout() const { return m_stallTimeoutMs; }
    void setFreeSpaceProbe(FreeSpaceProbe probe);
    // Tests of the download flow only: off, a finished download stays at 2 ("zhunbeianzhuang") and nothing is
    // installed. On by default.
    void setInstallsDownloads(bool on) { m_installsDownloads = on; }
    // Tests: how often an unpack's progress is measured (400 ms by default).
    void setUnpackProgressInterval(int milliseconds) { m_unpackProgressMs = milliseconds; }

    // The products with a running transfer (or one about to start).
    QStringList runningProducts();
    int activeCount();
    // The products being unpacked, patched or installed.
    QStringList installingProducts() const;
    // The archiver or patcher of a product still runs.
    bool toolRunning() const;

    // The file a new download of the row is written to: a time-stamped name in the product's games folder.
    static QString newSavePath(const TaskRecord& row);
    // The same for a file name given by the server (made safe here).
    static QString newSavePath(const QString& productId, const QString& fileName);
    static QString gamesDirectory(const QString& productId);
    // A helper program of the application directory ("7z", "hpatchz") by its name on this system.
    static QString helperProgram(const QString& baseName);

signals:
    void updateDownloadTaskStatus(QString action, QString id, int status, QString tips, QString rate, QString runRate,
                                  bool showDisable, QString downSizeRate);
    void updateLocalProductStatus(QString localProduct, bool updateMyGames);
    void updateDownloadTaskError(QString productId, QString error);
    void checkDeviceCanInstall(QString productId, QString savePath, QString installcmd);
    void mainWindowMini();
    void clearAutoUpdateKey();
    void runMainPageFunc(QString s);
    void spaceWarn(QString productId);
    void spaceWarnOnlyTips(QString productId);
    void runSystemPageFun(QString s);

public slots:
    // Stops the pipeline: running transfers are aborted and stored as paused; the thread's finished() follows
    // once their reports have been handled.
    void wantManageThreadQuit();

    void createTask(QString productId, QString productName, QString url, QString startcmd, QString installcmd,
                    QString logo, QString platform, QString package, QString versionNo, QString versionName);
    void pauseTask(QString productId);
    void deleteDownLoadTask(QString productId);

    void workFinish(QString id, QString productId, qlonglong localsize, QString savePath, QString installcmd,
                    QString startcmd);
    void workAbort(QString id, QString productId, qlonglong localsize, int callbackType);
    void workRunErrored(QString id, QString productId, QString errorString);
    void notifyManageDownloadProgressSlot(QString id, QString productId, qlonglong rec, qlonglong all, QString savePath,
                                          QString runRate, bool writeDB);

    // The task store refused to record a step of the product's download: the task ends as failed (3) with a tips
    // key of its own, and the reason goes to the log and to the page.
    void reportStoreFailure(const QString& productId, const QString& reason);

    // The install step for a downloaded file, by its suffix: an installer, an archive, a patch or an apk.
    void doInstallDownloadFile(QString productId, QString savePath, QString installcmd, QString startcmd);
    void doInstallPCexe(QString productId, QString savePath, QString installcmd, QString startcmd);
    void doInstallApk(QString productId, QString savePath, QString installcmd, QString startcmd);
    // The end of an install: exit code 0 stores and reports 5; any other (an installer that failed) stores 9 with
    // a tips key of its own and keeps the installer for another try.
    void installFinish(QString productId, int exitCode);
    void changeInstallStatus(QString productId, int status, QString tips, QString error);
    void recheckInstall(QString productId, QString productName, QString url, QString startcmd, QString installcmd,
                        QString logo, QString platform, QString package, QString versionNo, QString versionName);
    // Starts an installed game detached, in its own folder, with the launch parameters.
    void manageThreadStartApp(QString productId, QString startcmd, QString platform);

    // Unpacking (the archiver's reports).
    void unzipProgressStatus(QString productId, quint64 now, quint64 all);
    void slot_unzipProcessHasEnd(QString productId, QString savePath, bool success);

    // Patch updates.
    void updateGame(QString productId, QString url, QString versionNo, QString versionName);
    void slot_dffPathHasEnd(QString productId, QString savePath, bool success);

    // Local checks and clean-up.
    void checkLocalProductIds(QString productIds);
    void checkLocalProductAll(bool s);
    void addGameToMy(QString productId, QString productName, QString url, QString startcmd, QString installcmd,
                     QString logo, QString platform, QString package);
    void setProductTop(QString productId);
    void deleteMyGame(QString productId);
    void createHasInstallTask(QString productId, QString productName, QString url, QString startcmd, QString installcmd,
                              QString logo, QString platform, QString package, QString versionNo, QString versionName,
                              QString savePath);
    void checkLocalGameResource(QString productId, QString productName, QString url, QString startcmd,
                                QString installcmd, QString logo, QString platform, QString package, QString versionNo,
                                QString versionName);
    void clearGameData(QString productId, bool restart);
    void clearHistoryGameData(QString productId, QString keyword);

protected:
    void run() override;

private:
    struct Report
    {
        int status = 0;
        QString tips;
        QString rate;
        QString runRate;
        bool showDisable = false;
        QString sizeRate;
    };

    void report(const QString& productId, int status, const QString& tips, const QString& rate,
                const QString& runRate = QString(), bool showDisable = false, const QString& sizeRate = QString());
    // Hands a start to the pipeline thread; without a pipeline yet the row waits in the queue instead.
    void resume(TaskRecord record, qint64 offset);
    void wakePipeline();
    // Wakes the pipeline for a product that was asked for again.
    void retryPipeline(const QString& productId);
    // A failed store write ends the task as failed (reported); true when the write succeeded.
    bool stored(bool ok, const QString& productId, const QString& what);
    // Marks the quit and aborts every transfer on the pipeline thread; `endPipelineNow` also stops
    // its event loop at once instead of letting it end after the abort reports.
    void abortAllTransfers(bool endPipelineNow);
    // Ends the product's transfer on this side; false when it was not running (a late or stray report).
    bool transferEnded(const QString& productId);
    bool hasCompleteVersionFile(const QString& productId) const;
    // The product's last report again: asked for work it is already doing.
    void repeatLastReport(const QString& productId);
    bool isInstalling(const QString& productId) const;

    // Unpacks the archive into the product's install folder (the archiver's end comes to
    // slot_unzipProcessHasEnd).
    void unpack(const QString& productId, const QString& archivePath);
    // The archiver printed the unpacked total: more than there is room for stops it.
    void unpackTotalKnown(const QString& productId, quint64 total);
    // Adds what the unpack wrote to the product's unpack list.
    void recordWritten(const ZipTask* task);
    void patch(const QString& productId, const QString& patchPath);
    // Stops the product's archiver or patcher without a report; its unpack list keeps what it wrote.
    void stopTools(const QString& productId, int timeoutMs);
    // Removes the installed game (the install folder, or what its unpacks wrote into a chosen folder).
    void removeInstalledGame(const QString& productId);
    // A clean-up may only act on a decimal product id.
    static bool acceptedId(const char* operation, const QString& productId);

    TransferTable m_transfers;
    DownloadPipeline* m_pipeline = nullptr; // guarded by m_transfers.mutex; lives on the pipeline thread

    bool m_spaceChecked = false;
    bool m_clearing = false;
    QString m_authToken;
    int m_safetyNetMs = kDefaultSafetyNetMs;
    int m_stallTimeoutMs = 0; // 0: the worker's own default
    FreeSpaceProbe m_freeSpace;

    bool m_installsDownloads = true;
    int m_unpackProgressMs = 0; // 0: the task's own default
    bool m_quitting = false;

    // GUI thread only. The running helper programs by product; each task owns its process.
    QMap<QString, QPointer<ZipTask>> m_unpacks;
    QMap<QString, QPointer<DiffTask>> m_patches;
    QMap<QString, QPointer<InstallTask>> m_installs;
    QHash<QString, Report> m_lastReport;
    QHash<QString, qint64> m_lastProgressMs;
    QSet<QString> m_spaceWarned;
    QSet<QString> m_deleted;
};
