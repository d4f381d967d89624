#pragma once

#include "tasks/TransferTable.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QThread>

#include <functional>

class DownloadPipeline;

using TaskRecord = QMap<QString, QString>;

// The game task pipeline. The object lives on the GUI thread, so its slots (page requests and the workers'
// reports) run there; its own thread runs only the download pipeline, which owns the network access manager,
// every DownloadThread and every reply. Starts asked for on the GUI thread are handed to the pipeline by a
// queued call, and the workers' signals come back queued.
//
// The pipeline waits for work instead of polling: it looks at the waiting rows when a task is created or a
// transfer ends, and on a slow timer as a safety net. At most three transfers run, the oldest waiting row goes
// first, and a product never has two transfers.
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

    // The products with a running transfer (or one about to start).
    QStringList runningProducts();
    int activeCount();

    // The file a new download of the row is written to: a time-stamped name in the product's games folder.
    static QString newSavePath(const TaskRecord& row);
    // The same for a file name given by the server (made safe here).
    static QString newSavePath(const QString& productId, const QString& fileName);
    static QString gamesDirectory(const QString& productId);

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

    // The install step for a downloaded file. Installing is not part of the client yet: the task reports that
    // its download is complete (2) and waits there.
    void doInstallDownloadFile(QString productId, QString savePath, QString installcmd, QString startcmd);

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
    // Starting an installed game is not part of the client yet; it is reported ready to start.
    void startInstalledGame(const QString& productId, const QString& startcmd, const QString& platform);
    bool hasCompleteVersionFile(const QString& installDirectory) const;

    TransferTable m_transfers;
    DownloadPipeline* m_pipeline = nullptr; // guarded by m_transfers.mutex; lives on the pipeline thread

    bool m_spaceChecked = false;
    bool m_clearing = false;
    QString m_authToken;
    int m_safetyNetMs = kDefaultSafetyNetMs;
    int m_stallTimeoutMs = 0; // 0: the worker's own default
    FreeSpaceProbe m_freeSpace;

    // GUI thread only.
    QHash<QString, Report> m_lastReport;
    QHash<QString, qint64> m_lastProgressMs;
    QSet<QString> m_spaceWarned;
    QSet<QString> m_deleted;
};
