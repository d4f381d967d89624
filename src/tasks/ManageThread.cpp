/*
 * Drives a game's download, install, unpack, patch and launch, and answers the page with status
 * reports that are also kept per product in m_lastReport for replay. Transfers are carried out by
 * a DownloadPipeline that exists only while run() executes. Other code reaches it only through
 * queued calls made under the transfer table's mutex, which also guards the reserved and
 * active-download sets the pipeline shares. A transfer's end comes back through workFinish,
 * workAbort or workRunErrored, which free the slot, store the outcome and wake the pipeline.
 * Downloaded files then go to installers, archivers or patchers, tracked per product in
 * m_installs, m_unpacks and m_patches.
 */
#include "tasks/ManageThread.h"

#include "account/CredentialStore.h"
#include "app/CTool.h"
#include "app/QApi.h"
#include "baselibs/Json.h"
#include "platform/Platform.h"
#include "tasks/DiffTask.h"
#include "tasks/DownloadFileName.h"
#include "tasks/DownloadPipeline.h"
#include "tasks/FreeSpace.h"
#include "tasks/GameFolders.h"
#include "tasks/GameRemoval.h"
#include "tasks/InstallCommand.h"
#include "tasks/InstallTask.h"
#include "tasks/LaunchCommand.h"
#include "tasks/PatchHeader.h"
#include "tasks/ProductJson.h"
#include "tasks/TaskManager.h"
#include "tasks/TransferText.h"
#include "tasks/UnpackManifest.h"
#include "tasks/VersionFile.h"
#include "tasks/ZipTask.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>
#include <QUrl>

#include <limits>

namespace {

// The action name that every status report carries.
const QString kAction = QStringLiteral("downGame");

// Returns milliseconds on a clock started at the first call, so only differences between readings
// mean anything. Unlike wall time, it does not jump when the system clock is changed.
qint64 monotonicMs()
{
    // The static local is initialised once, even when first calls race, as the language
    // guarantees.
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

// An empty path counts as missing before any lookup, and a directory does not count as a file.
bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

// The free-space probe defaults to FreeSpace::bytesAvailable until setFreeSpaceProbe replaces it.
ManageThread::ManageThread(QObject* parent)
    : QThread(parent)
    , m_freeSpace(&FreeSpace::bytesAvailable)
{
    setObjectName(QStringLiteral("ManageThread"));
    // The store's first connection opens on the thread that asks first; that is this one, before the pipeline runs.
    TaskManager::instance();
}

ManageThread::~ManageThread()
{
    // Only a running thread needs stopping. The aborts are queued with endPipelineNow so the
    // pipeline's event loop quits right after them. wait() then blocks until run() has returned
    // and cleared m_pipeline.
    if (isRunning()) {
        // Torn down without waiting for the abort reports: nobody is left to receive them.
        abortAllTransfers(true);
        wait();
    }
    qDebug() << "manageThread has destroy..";
}

void ManageThread::setFreeSpaceProbe(FreeSpaceProbe probe)
{
    // An empty probe falls back to the default, so m_freeSpace always holds something callable.
    m_freeSpace = probe ? std::move(probe) : FreeSpaceProbe(&FreeSpace::bytesAvailable);
}

QStringList ManageThread::runningProducts()
{
    QMutexLocker lock(&m_transfers.mutex);
    // Products with an active transfer come first, then reserved ones not already listed, each
    // appearing once. The list is read under the mutex the pipeline also holds.
    QStringList products = m_transfers.activeDownloads.keys();
    for (const QString& productId : qAsConst(m_transfers.reserved)) {
        if (!products.contains(productId))
            products << productId;
    }
    return products;
}

int ManageThread::activeCount()
{
    QMutexLocker lock(&m_transfers.mutex);
    // Reserved products that have not started yet are not counted here.
    return m_transfers.activeDownloads.size();
}

QString ManageThread::gamesDirectory(const QString& productId)
{
    // This is the same folder GameFolders::games builds.
    return QApi::instance()->applicationDir() + QStringLiteral("/Data/download/games/") + productId;
}

QString ManageThread::newSavePath(const TaskRecord& row)
{
    return newSavePath(row.value(QStringLiteral("productId")), row.value(QStringLiteral("fileName")));
}

QString ManageThread::newSavePath(const QString& productId, const QString& fileName)
{
    const QString dir = gamesDirectory(productId);
    // The folder is made first. The timestamp prefix, formatted yyyyMMddhhmmss and followed by an
    // underscore and the sanitised name, keeps a new download off the name of an older file.
    QDir().mkpath(dir);
    // Rows written by older clients may hold a name taken with the link's query.
    return dir + QLatin1Char('/') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) +
           QLatin1Char('_') + DownloadFileName::sanitize(fileName);
}

void ManageThread::run()
{
    qDebug() << "manageThread has run..";
    // The pipeline lives on this function's stack for as long as the event loop runs.
    DownloadPipeline pipeline(this, &m_transfers);
    pipeline.setSafetyNetInterval(m_safetyNetMs);
    pipeline.setStallTimeout(m_stallTimeoutMs);
    {
        QMutexLocker lock(&m_transfers.mutex);
        // It is published under the mutex so other threads may queue calls to it.
        m_pipeline = &pipeline;
    }
    // A first wake happens before the event loop starts, so the pipeline does not wait for an
    // outside request before it looks for work.
    pipeline.wake();
    exec();
    {
        QMutexLocker lock(&m_transfers.mutex);
        // It is cleared after exec() returns, under the same mutex, so no later call is queued to
        // a destroyed object.
        m_pipeline = nullptr;
    }
}

void ManageThread::wakePipeline()
{
    QMutexLocker lock(&m_transfers.mutex);
    // When the pipeline is not running this does nothing; otherwise the wake is queued to the
    // pipeline's thread rather than called here.
    if (m_pipeline)
        QMetaObject::invokeMethod(m_pipeline, &DownloadPipeline::wake, Qt::QueuedConnection);
}

void ManageThread::retryPipeline(const QString& productId)
{
    // The ticket is drawn before the lock; when no pipeline runs, the retry and its ticket are
    // simply dropped.
    const quint64 ticket = DownloadPipeline::nextTicket();
    QMutexLocker lock(&m_transfers.mutex);
    if (m_pipeline) {
        DownloadPipeline* pipeline = m_pipeline;
        QMetaObject::invokeMethod(
            pipeline, [pipeline, productId, ticket] { pipeline->retry(productId, ticket); }, Qt::QueuedConnection);
    }
}

void ManageThread::wantManageThreadQuit()
{
    // Once this is set, workFinish installs nothing more.
    m_quitting = true;
    // An archiver or patcher is stopped and waited for; the product keeps its stored 7, which the next start
    // shows as an unpack to do again. An installer is left to end.
    QStringList tools = m_unpacks.keys();
    for (const QString& productId : m_patches.keys()) {
        if (!tools.contains(productId))
            tools << productId;
    }
    for (const QString& productId : qAsConst(tools)) {
        qDebug() << "unzip prcess has not exit ,wait ..";
        // Blocks for up to kToolStopTimeoutMs per product, one product after another.
        stopTools(productId, kToolStopTimeoutMs);
        qDebug() << "rec unzip process finish sign ..";
    }
    // The aborts report through workAbort like a pause; the pipeline ends once those reports are handled.
    abortAllTransfers(false);
    qDebug() << " manageThread rec signals to quit..";
}

void ManageThread::abortAllTransfers(bool endPipelineNow)
{
    QMutexLocker lock(&m_transfers.mutex);
    // This is set even when no pipeline runs, so createTask refuses new tasks from now on.
    m_transfers.quitRequested = true;
    if (!m_pipeline)
        return;
    DownloadPipeline* pipeline = m_pipeline;
    QMetaObject::invokeMethod(
        pipeline,
        [pipeline, endPipelineNow] {
            // This runs on the pipeline's thread. Ending now quits its event loop at once;
            // otherwise the pipeline is woken and goes on until the abort reports are handled.
            pipeline->abortAll();
            if (endPipelineNow)
                pipeline->thread()->quit();
            else
                pipeline->wake();
        },
        Qt::QueuedConnection);
}

void ManageThread::report(const QString& productId, int status, const QString& tips, const QString& rate,
                          const QString& runRate, bool showDisable, const QString& sizeRate)
{
    // Each report is stored before it is emitted, so repeatLastReport and createTask can replay
    // the latest state of a product.
    m_lastReport.insert(productId, Report{status, tips, rate, runRate, showDisable, sizeRate});
    emit updateDownloadTaskStatus(kAction, productId, status, tips, rate, runRate, showDisable, sizeRate);
}

void ManageThread::reportStoreFailure(const QString& productId, const QString& reason)
{
    // An empty reason from the store is shown as "unknown reason".
    const QString text = QStringLiteral("the task store cannot be written: ") +
                         (reason.isEmpty() ? QStringLiteral("unknown reason") : reason);
    qDebug().noquote() << "download of" << productId << "stopped," << text;
    // Worth a try: a store that refused one statement may take the next.
    TaskManager::instance()->setStatusByProductId(productId, Failed);
    // Rate "keep" leaves the shown progress as it was.
    report(productId, Failed, tr("wufabaocunrenwu"), QStringLiteral("keep"));
    emit updateDownloadTaskError(productId, text);
}

bool ManageThread::stored(bool ok, const QString& productId, const QString& what)
{
    // ok is passed through unchanged, so callers can write "if (!stored(...)) return". On failure
    // the report reads like "queueing the download: " followed by the store's last error.
    if (!ok)
        reportStoreFailure(productId, what + QStringLiteral(": ") + TaskManager::instance()->lastError());
    return ok;
}

void ManageThread::resume(TaskRecord record, qint64 offset)
{
    const qint64 total = record.value(QStringLiteral("totalSize")).toLongLong();
    qDebug() << "restar task  offset :" << offset << " allSize:" << total;
    const QString productId = record.value(QStringLiteral("productId"));
    // The page sees the percentage already on disk before the row is handed to the pipeline or
    // back to the store.
    report(productId, Downloading, tr("jijiangkaishi"), TransferText::percent(offset, total));

    QMutexLocker lock(&m_transfers.mutex);
    if (m_transfers.isRunning(productId))
        return; // the pipeline took the row from the queue meanwhile
    if (!m_pipeline) {
        // The pipeline starts it from the file's size as soon as it runs.
        const bool ok = TaskManager::instance()->setStatusById(record.value(QStringLiteral("id")), Waiting);
        // The lock is released before stored(), which writes to the store again and emits signals.
        lock.unlock();
        stored(ok, productId, QStringLiteral("queueing the download"));
        return;
    }
    // The product is reserved under the same lock as the check above. runningProducts then counts
    // it, and createTask cannot start a second transfer before the queued start arrives.
    m_transfers.reserved.insert(productId);
    DownloadPipeline* pipeline = m_pipeline;
    const QString savePath = record.value(QStringLiteral("savePath"));
    QMetaObject::invokeMethod(
        pipeline, [pipeline, record, savePath, offset] { pipeline->start(record, savePath, offset, true); },
        Qt::QueuedConnection);
}

bool ManageThread::hasCompleteVersionFile(const QString& productId) const
{
    const QString path = GameFolders::versionFile(productId);
    if (!QFileInfo(path).isFile())
        return false;
    Json::Object data;
    // A file that does not parse as JSON counts as incomplete.
    if (!data.parse(CTool::readTextFile(path).toUtf8().toStdString()))
        return false;
    // Both keys must hold non-empty strings; a numeric versionNo fails the has<String> test.
    return data.has<Json::String>("versionNo") && data.has<Json::String>("versionName") &&
           !data.get<Json::String>("versionNo").empty() && !data.get<Json::String>("versionName").empty();
}

// Starts a product's download, or routes the request elsewhere when the stored row shows the
// product is already downloaded, installed, or transferring.
void ManageThread::createTask(QString productId, QString productName, QString url, QString startcmd, QString installcmd,
                              QString logo, QString platform, QString package, QString versionNo, QString versionName)
{
    // The id names folders and rows; anything but digits is refused before it reaches either.
    if (!TaskManager::isDecimal(productId)) {
        qDebug().noquote() << "createTask refused, the product id is not a decimal number:" << productId;
        return;
    }
    TaskManager* store = TaskManager::instance();

    // Transfers running, about to run, and rows the pipeline is about to take: a task behind three of them waits.
    int busy = 0;
    {
        QMutexLocker lock(&m_transfers.mutex);
        // Counting starts from the slots in use. Waiting rows of other products that are not yet
        // running are added only while the count is under the limit. For example, with a limit of
        // three, one running transfer plus two other waiting rows gives 3, so this task waits.
        busy = m_transfers.busy();
        if (busy < TransferTable::kMaxActive) {
            const QList<TaskRecord> waiting = store->pendingTasks();
            for (const TaskRecord& row : waiting) {
                const QString waitingProduct = row.value(QStringLiteral("productId"));
                if (waitingProduct != productId && !m_transfers.isRunning(waitingProduct))
                    ++busy;
            }
        }
        // This is checked under the same lock as the count, so a quitting manager takes no task,
        // not even a repeat.
        if (m_transfers.quitRequested) {
            qDebug() << "createTask ignored, the task manager is quitting:" << productId;
            return;
        }
        if (m_transfers.isRunning(productId)) {
            // One transfer per product: the page learns where the running one stands.
            lock.unlock();
            // Without an earlier report, the page is told that the transfer started at 0.
            const Report last = m_lastReport.value(
                productId, Report{Downloading, tr("kaishixiazai"), QStringLiteral("0"), {}, false, {}});
            report(productId, last.status, last.tips, last.rate, last.runRate, last.showDisable, last.sizeRate);
            return;
        }
    }

    if (store->taskExists(productId)) {
        TaskRecord record = store->getTask(productId);
        const QString savePath = record.value(QStringLiteral("savePath"));
        const QString status = record.value(QStringLiteral("nowStatus"));
        // A downloaded file still on disk decides the route. Status "2", "7" or "9" installs it,
        // "5" launches the game, and anything else resumes the transfer from the file's size.
        if (fileExists(savePath)) {
            if (status == QLatin1String("2") || status == QLatin1String("7") || status == QLatin1String("9")) {
                doInstallDownloadFile(productId, savePath, record.value(QStringLiteral("installcmd")),
                                      record.value(QStringLiteral("startcmd")));
                return;
            }
            if (status == QLatin1String("5")) {
                manageThreadStartApp(productId, startcmd, platform);
                return;
            }
            // A link the storefront handed out may have expired: a new one replaces it for the rest of the file.
            if (!url.isEmpty() && url != record.value(QStringLiteral("url"))) {
                // The two writes happen under the transfer mutex, like the other status writes the
                // pipeline's taking of waiting rows must not interleave with.
                QMutexLocker lock(&m_transfers.mutex);
                bool ok = store->insertDownloadTask(productId, productName, url, startcmd, installcmd, logo, platform,
                                                    package, versionNo, versionName);
                // The insert queues the row; it goes back to its own status until the start below or the queue.
                ok = ok && store->setStatusByProductId(productId, status.toInt());
                // When the insert failed, the status write is skipped and the failure is reported
                // once.
                if (!ok) {
                    lock.unlock();
                    stored(ok, productId, QStringLiteral("recording the new address"));
                    return;
                }
                // The record is reloaded so the resume below carries the new url.
                record = store->getTask(productId);
            }
            // platform and package from the page override the stored values only in the copy
            // passed on, not in the store.
            record.insert(QStringLiteral("platform"), platform);
            record.insert(QStringLiteral("package"), package);
            // With a free slot, the download resumes from the file's current size. Otherwise the
            // row is marked waiting, then falls through to the insert and report below.
            if (busy < TransferTable::kMaxActive) {
                resume(record, QFileInfo(savePath).size());
                return;
            }
            if (!stored(store->setStatusById(record.value(QStringLiteral("id")), Waiting), productId,
                        QStringLiteral("queueing the download")))
                return;
        } else {
            // With no file on disk, an install folder that no longer exists drops the row. An
            // install folder holding a complete version file is recorded as installed. In any
            // other case the task is stored anew below.
            const QString installDir = QApi::instance()->installPath(productId);
            if (!QFileInfo(installDir).isDir()) {
                store->deleteTask(productId);
            } else if (hasCompleteVersionFile(productId)) {
                // The empty strings leave no pending update on the row.
                store->setUpdate(productId, Installed, QString(), QString(), QString(), QString(), QString());
                emit clearAutoUpdateKey();
                report(productId, Installed, tr("qidongyouxi"), QStringLiteral("100"));
                return;
            }
        }
    }

    // Reported once it is stored: a task the store does not hold would never start.
    if (!stored(store->insertDownloadTask(productId, productName, url, startcmd, installcmd, logo, platform, package,
                                          versionNo, versionName),
                productId, QStringLiteral("storing the new task")))
        return;
    // The tip follows the busy count taken above; retryPipeline then asks the pipeline to take the
    // row.
    report(productId, Downloading, busy < TransferTable::kMaxActive ? tr("kaishixiazai") : tr("dengdaixiazai"),
           QStringLiteral("0"));
    retryPipeline(productId);
}

// Pauses a download in whichever state it is: reserved, still waiting in the store, or active in
// the pipeline.
void ManageThread::pauseTask(QString productId)
{
    TaskManager* store = TaskManager::instance();
    QMutexLocker lock(&m_transfers.mutex);
    // Not started yet (its start withdrawn), or still waiting for a slot: paused where it stands. The status is
    // written under the task mutex, under which the pipeline takes waiting rows, so it cannot take this one now.
    const bool withdrawn = m_transfers.reserved.remove(productId);
    // A stored status "0" with no active transfer is the still-waiting case.
    if (withdrawn || (!m_transfers.activeDownloads.contains(productId) &&
                      store->getTask(productId).value(QStringLiteral("nowStatus")) == QLatin1String("0"))) {
        const bool ok = store->setStatusByProductId(productId, Paused);
        // The lock is released before stored(), which may write and emit again.
        lock.unlock();
        if (!stored(ok, productId, QStringLiteral("pausing the download")))
            return;
        report(productId, Paused, tr("yizanting"), QStringLiteral("keep"));
        // A withdrawn reservation frees a slot, so the pipeline is woken to fill it.
        if (withdrawn)
            wakePipeline();
        return;
    }
    // With nothing active, or no pipeline, there is nothing to abort and no report is sent.
    if (!m_transfers.activeDownloads.contains(productId) || !m_pipeline) {
        qDebug() << "abort unlock";
        return;
    }
    qDebug() << "send work abort";
    DownloadPipeline* pipeline = m_pipeline;
    // During clearGameData the abort is tagged 1, so workAbort treats it as part of the clear
    // rather than as a pause.
    const int callbackType = m_clearing ? 1 : 0;
    QMetaObject::invokeMethod(
        pipeline, [pipeline, productId, callbackType] { pipeline->abort(productId, callbackType); },
        Qt::QueuedConnection);
    lock.unlock();
    qDebug() << "abort unlock return";
}

// Takes a download off the list while keeping its row. The status becomes not-downloaded, and a
// running transfer is aborted with a mark in m_deleted, so each end handler keeps the row off the
// list.
void ManageThread::deleteDownLoadTask(QString productId)
{
    TaskManager* store = TaskManager::instance();
    if (!store->taskExists(productId))
        return;
    bool withdrawn = false;
    bool ok = false;
    {
        QMutexLocker lock(&m_transfers.mutex);
        withdrawn = m_transfers.reserved.remove(productId);
        if (m_transfers.activeDownloads.contains(productId) && m_pipeline) {
            // The mark is set before the abort is queued, so the end report, which may arrive at
            // any time after, always finds it.
            m_deleted.insert(productId);
            DownloadPipeline* pipeline = m_pipeline;
            QMetaObject::invokeMethod(
                pipeline, [pipeline, productId] { pipeline->abort(productId, 0); }, Qt::QueuedConnection);
        }
        // Under the task mutex, like the pipeline's taking of waiting rows: a start cannot slip in before it.
        ok = store->setStatusByProductId(productId, NotDownloaded);
    }
    if (stored(ok, productId, QStringLiteral("removing the download")))
        report(productId, NotDownloaded, tr("kaishixiazai"), QStringLiteral("0"));
    if (withdrawn)
        wakePipeline();
}

// Frees the product's slot; returns true only when the product actually had an active transfer.
bool ManageThread::transferEnded(const QString& productId)
{
    // The progress throttle and the space warning start afresh for the product's next transfer.
    m_lastProgressMs.remove(productId);
    m_spaceWarned.remove(productId);
    QMutexLocker lock(&m_transfers.mutex);
    return m_transfers.activeDownloads.remove(productId) > 0;
}

// Handles a transfer's normal end. It frees the slot, stores the finished size and path, and
// installs the file unless the row was deleted, the client is quitting, or installing is off.
void ManageThread::workFinish(QString id, QString productId, qlonglong localsize, QString savePath, QString installcmd,
                              QString startcmd)
{
    qDebug().noquote() << "manageThread rec workerdownload finish " + productId;
    transferEnded(productId);
    TaskManager* store = TaskManager::instance();
    // remove() both tests and consumes the mark left by deleteDownLoadTask.
    if (m_deleted.remove(productId)) {
        // Deleted from the list while its last bytes arrived: it stays off the list.
        store->setFinished(id, NotDownloaded, localsize, savePath);
    } else if (stored(store->setFinished(id, Downloaded, localsize, savePath), productId,
                      QStringLiteral("recording the finished download"))) {
        report(productId, Downloaded, tr("zhunbeianzhuang"), QStringLiteral("100"));
        // A client that is quitting installs nothing; the next start does (the file is kept at 2).
        if (m_installsDownloads && !m_quitting)
            doInstallDownloadFile(productId, savePath, installcmd, startcmd);
    }
    // The pipeline is woken in every case, since the freed slot can take the next waiting row.
    wakePipeline();
}

// Handles an aborted transfer, whether it was paused, deleted, or aborted by a clear (callbackType
// 1).
void ManageThread::workAbort(QString id, QString productId, qlonglong localsize, int callbackType)
{
    qDebug() << "rec abort want to remove threadPool";
    transferEnded(productId);
    qDebug() << "remove threadPool success";
    TaskManager* store = TaskManager::instance();
    if (m_deleted.remove(productId)) {
        // The delete already answered the page; the row keeps its place off the list, with the bytes on disk.
        store->setStatusAndSize(id, NotDownloaded, localsize);
    } else {
        // The received size is kept on the row in both branches below; only the pause path checks
        // that it was stored.
        const bool ok = store->setStatusAndSize(id, Paused, localsize);
        // A clear has already deleted the row, so the page is shown the product as waiting again,
        // and the download folder is removed once the transfer has closed its file.
        if (callbackType == 1) {
            report(productId, Waiting, tr("huoquyouxi"), QStringLiteral("0"));
            // The partial file went into the download folder; a chosen install folder was cleaned by the clear.
            GameRemoval::removeDownloads(productId);
            emit runSystemPageFun(QStringLiteral("clearLocalDataSuccess()"));
        } else if (stored(ok, productId, QStringLiteral("recording the pause"))) {
            report(productId, Paused, tr("yizanting"), QStringLiteral("keep"));
        }
    }
    wakePipeline();
}

void ManageThread::workRunErrored(QString id, QString productId, QString errorString)
{
    qDebug().noquote() << "download failed:" << productId << errorString;
    transferEnded(productId);
    // A deleted row stays off the list even when its transfer failed, and no error is shown.
    if (m_deleted.remove(productId)) {
        TaskManager::instance()->setStatusByIdThread(id, NotDownloaded);
    } else if (stored(TaskManager::instance()->setStatusByIdThread(id, Failed), productId,
                      QStringLiteral("recording the failure (") + errorString + QLatin1Char(')'))) {
        report(productId, Failed, tr("xiazaichucuo"), QStringLiteral("keep"));
        emit updateDownloadTaskError(productId, errorString);
    }
    wakePipeline();
}

// Turns a progress signal into an optional store write, a free-space check and a throttled report.
void ManageThread::notifyManageDownloadProgressSlot(QString id, QString productId, qlonglong rec, qlonglong all,
                                                    QString savePath, QString runRate, bool writeDB)
{
    // Reports still queued from a transfer that was deleted must not put it back on the page.
    if (m_deleted.contains(productId))
        return;
    {
        QMutexLocker lock(&m_transfers.mutex);
        // Reports that arrive after the slot was freed are dropped.
        if (!m_transfers.activeDownloads.contains(productId))
            return;
    }
    // With a zero total, nothing is written to the store.
    if (writeDB && all > 0)
        TaskManager::instance()->setProgress(id, rec, all, savePath);

    // m_spaceChecked is one flag for this object. Once it is set, no later report of any product
    // is checked again.
    if (!m_spaceChecked && all > 0) {
        const qint64 free = m_freeSpace(savePath);
        // For example, a 2 GB file with 13 GB free passes for good (13 ≥ 12). With a check rate of
        // 2, 3 GB free warns (3 < 4), while 5 GB free passes this report but is checked again at
        // the next one. A negative result means unknown and never warns.
        if (free >= 0 && free >= 6 * all) {
            m_spaceChecked = true;
            qDebug() << "check space used,the space > 6 , no check all";
        } else if (free >= 0 && free < QApi::instance()->spaceCheckRate() * all) {
            // Once per transfer: the main window pauses it, and the reports queued meanwhile need no second warning.
            if (!m_spaceWarned.contains(productId)) {
                m_spaceWarned.insert(productId);
                qDebug() << "check space warn=>" << free << "=>filesize" << all << "=>checkRate"
                         << QApi::instance()->spaceCheckRate();
                emit spaceWarn(productId);
            }
            // The function returns even after the first warning, so no progress is shown while
            // space stays short.
            return;
        }
    }

    // Without a total (a server that sends no length) the page sees the bytes received, and no percentage.
    const bool totalKnown = all > 0;
    // last means the total is reached; it bypasses the throttle, so the final report is never
    // dropped.
    const bool last = totalKnown && rec >= all;
    const qint64 now = monotonicMs();
    const auto previous = m_lastProgressMs.constFind(productId);
    // Reports closer than kProgressReportIntervalMs to the product's previous one are skipped; a
    // product with no previous time always reports.
    if (!last && previous != m_lastProgressMs.constEnd() && now - previous.value() < kProgressReportIntervalMs)
        return;
    m_lastProgressMs.insert(productId, now);

    if (!totalKnown) {
        // The running size doubles as tip text and as sizeRate, while the rate stays as it was.
        report(productId, Downloading, tr("zhengzaixiazai__") + TransferText::size(rec), QStringLiteral("keep"),
               runRate, false, TransferText::size(rec));
        return;
    }
    const QString percent = TransferText::percent(rec, all);
    // The final report shows a finishing tip instead of a percentage.
    const QString tips = last ? tr("jijiangwancheng") : tr("zhengzaixiazai__") + percent + QLatin1Char('%');
    report(productId, Downloading, tips, percent, runRate, false, TransferText::sizeRate(rec, all));
}

// ---- Installing and launching ----

QString ManageThread::helperProgram(const QString& baseName)
{
    // The helper lies next to the application, and its name takes the platform's program-file
    // form.
    return QApi::instance()->applicationDir() + QLatin1Char('/') + Platform::instance()->programFileName(baseName);
}

QStringList ManageThread::installingProducts() const
{
    QStringList products;
    // Products with a live archiver, patcher or installer are listed, each once. A QPointer whose
    // task was deleted reads as null and is skipped.
    for (auto it = m_unpacks.cbegin(); it != m_unpacks.cend(); ++it) {
        if (it.value())
            products << it.key();
    }
    for (auto it = m_patches.cbegin(); it != m_patches.cend(); ++it) {
        if (it.value() && !products.contains(it.key()))
            products << it.key();
    }
    for (auto it = m_installs.cbegin(); it != m_installs.cend(); ++it) {
        if (it.value() && !products.contains(it.key()))
            products << it.key();
    }
    return products;
}

bool ManageThread::toolRunning() const
{
    // Only archivers and patchers count, and only while their process runs; installers are not
    // considered.
    for (const QPointer<ZipTask>& task : m_unpacks) {
        if (task && task->isRunning())
            return true;
    }
    for (const QPointer<DiffTask>& task : m_patches) {
        if (task && task->isRunning())
            return true;
    }
    return false;
}

bool ManageThread::isInstalling(const QString& productId) const
{
    // A pointer left to a deleted task counts as not installing.
    return m_unpacks.value(productId) || m_patches.value(productId) || m_installs.value(productId);
}

bool ManageThread::acceptedId(const char* operation, const QString& productId)
{
    // The id names folders that are written and removed; anything but digits is refused before it reaches one.
    if (TaskManager::isDecimal(productId))
        return true;
    // Long ids are cut to 80 characters in the log.
    qDebug().noquote() << operation << "refused, the product id is not a decimal number:" << productId.left(80);
    return false;
}

void ManageThread::repeatLastReport(const QString& productId)
{
    // Without a stored report, the page is shown an unpack in progress.
    const Report last = m_lastReport.value(
        productId,
        Report{Unpacking, tr("jieyazhongqingdengdai"), QStringLiteral("keep"), QStringLiteral("keep"), true, {}});
    report(productId, last.status, last.tips, last.rate, last.runRate, last.showDisable, last.sizeRate);
}

void ManageThread::doInstallDownloadFile(QString productId, QString savePath, QString installcmd, QString startcmd)
{
    if (!acceptedId("install", productId))
        return;
    // A second request only repeats the last report, so no second tool is started for the product.
    if (isInstalling(productId)) {
        // Asked again while it is being installed: the page learns where it stands.
        repeatLastReport(productId);
        return;
    }
    // With installing turned off, the file just stays reported as ready.
    if (!m_installsDownloads) {
        report(productId, Downloaded, tr("zhunbeianzhuang"), QStringLiteral("100"));
        return;
    }
    if (!fileExists(savePath)) {
        report(productId, Failed, tr("xiazaichucuo"), QStringLiteral("0"));
        return;
    }
    // The suffix is lowercased first, so "GAME.ZIP" goes to unpack like "game.zip". Any suffix not
    // handled here is reported as not installable.
    const QString suffix = QFileInfo(savePath).suffix().toLower();
    if (Platform::instance()->installerSuffixes().contains(suffix))
        doInstallPCexe(productId, savePath, installcmd, startcmd);
    else if (suffix == QLatin1String("patch"))
        patch(productId, savePath);
    else if (suffix == QLatin1String("package") || suffix == QLatin1String("zip"))
        unpack(productId, savePath);
    else if (suffix == QLatin1String("apk"))
        doInstallApk(productId, savePath, installcmd, startcmd);
    else
        report(productId, Downloaded, tr("wufaanzhuang"), QStringLiteral("100"), QString(), true);
}

void ManageThread::doInstallPCexe(QString productId, QString savePath, QString installcmd, QString)
{
    // This is reported before the run; the end comes through installFinish.
    report(productId, Downloaded, tr("zhengzaianzhuang"), QStringLiteral("100"), QStringLiteral("0"), true);
    const QString installDir = GameFolders::install(productId);
    // The folder is made so that it can serve as the shell's working directory.
    QDir().mkpath(installDir);
    // The line as the storefront gave it: the downloader's copy has "APP_PATH" filled in with its own folder.
    const TaskRecord record = TaskManager::instance()->getTask(productId);
    const QString line =
        record.value(QStringLiteral("savePath")) == savePath ? record.value(QStringLiteral("installcmd")) : installcmd;
    const InstallCommand::Line command = InstallCommand::forShell(line, savePath, installDir);
    // A failure is only logged; the line still runs, and its exit code decides the outcome.
    if (!command.installer.isEmpty() && !Platform::instance()->makeExecutable(command.installer))
        qDebug().noquote() << "install: cannot make the installer executable:" << command.installer;

    auto* task = new InstallTask(this);
    // The process is owned by the task, and the task by this object; installFinish later takes it
    // out of m_installs and deletes it.
    task->setInstallInfo(productId, savePath, new QProcess(task));
    connect(task, &InstallTask::installFinish, this, &ManageThread::installFinish);
    // The task is inserted before start(), because a shell that cannot start ends the task at
    // once. installFinish then runs from inside start() and must find the entry.
    m_installs.insert(productId, task);
    qDebug().noquote() << "install: running the install line of" << productId << "in" << installDir;
    task->start(Platform::instance()->shellProgram(), command.script, installDir);
}

void ManageThread::doInstallApk(QString productId, QString savePath, QString installcmd, QString)
{
    // The device side is asked through checkDeviceCanInstall; the status stays at unpacking until
    // the answer is stored.
    report(productId, Unpacking, tr("jijianganzhuang__"), QStringLiteral("100"), QStringLiteral("0"), true);
    emit checkDeviceCanInstall(productId, savePath, installcmd);
    TaskManager::instance()->setStatusByProductId(productId, Unpacking);
}

void ManageThread::installFinish(QString productId, int exitCode)
{
    // take() removes the entry even when the task is already gone. deleteLater is used because
    // this runs from the task's own signal.
    if (QPointer<InstallTask> installer = m_installs.take(productId))
        installer->deleteLater();
    TaskManager* store = TaskManager::instance();
    // Any non-zero code is stored with its reason, including -1 for a shell that could not run or
    // did not exit normally.
    if (exitCode != 0) {
        // The installer stays for another try ("recheckInstall").
        const QString reason = QStringLiteral("the install line ended with exit code ") + QString::number(exitCode);
        qDebug().noquote() << "install of" << productId << "failed:" << reason;
        store->setStatusAndError(productId, UnpackFailed, reason);
        report(productId, UnpackFailed, tr("anzhuangshibai"), QStringLiteral("keep"), QStringLiteral("keep"));
        return;
    }
    store->setStatusByProductId(productId, Installed);
    report(productId, Installed, tr("qidongyouxi"), QStringLiteral("100"));
}

void ManageThread::changeInstallStatus(QString productId, int status, QString tips, QString error)
{
    // This stores and reports a status decided elsewhere, with a full rate.
    TaskManager::instance()->setStatusAndError(productId, status, error);
    report(productId, status, tips, QStringLiteral("100"), QStringLiteral("0"));
}

// Only the product id is used; the install file and lines come from the stored row.
void ManageThread::recheckInstall(QString productId, QString, QString, QString, QString, QString, QString, QString,
                                  QString, QString)
{
    if (!acceptedId("recheckInstall", productId))
        return;
    TaskManager* store = TaskManager::instance();
    const TaskRecord record = store->getTask(productId);
    const QString savePath = record.value(QStringLiteral("savePath"));
    // A missing row gives an empty savePath, which fails fileExists as well.
    if (!store->taskExists(productId) || !fileExists(savePath)) {
        report(productId, Failed, tr("xiazaichucuo"), QStringLiteral("0"));
        return;
    }
    doInstallDownloadFile(productId, savePath, record.value(QStringLiteral("installcmd")),
                          record.value(QStringLiteral("startcmd")));
}

void ManageThread::manageThreadStartApp(QString productId, QString startcmd, QString platform)
{
    report(productId, Installed, tr("zhengzaiqidong__"), QStringLiteral("100"), QString(), true);
    if (!acceptedId("startApp", productId))
        return;
    const QString savePath = TaskManager::instance()->getTask(productId).value(QStringLiteral("savePath"));
    const QString program = LaunchCommand::programPath(startcmd, GameFolders::install(productId), savePath);
    // A command that is not a PC program ends here, with no further report.
    if (!LaunchCommand::isPcProgram(startcmd, program)) {
        qDebug().noquote() << "startApp: not a program this client starts, platform" << platform;
        return;
    }
    // Only an existing regular file is started; anything else is reported as a failed start.
    if (!QFileInfo(program).isFile()) {
        qDebug().noquote() << "startApp: no program at" << program;
        report(productId, Installed, tr("qidongshibai"), QStringLiteral("100"));
        return;
    }
    QApi* api = QApi::instance();
    // The uid, token and username come from the stored credentials. Without both a uid and a
    // token, the game gets only the base parameters.
    const QMap<QString, QString> user = CredentialStore::loadCredentials();
    const QStringList arguments = LaunchCommand::arguments(
        api->channelCode(), api->lang(), api->oversea(), api->productCode(), user.value(QStringLiteral("uid")),
        user.value(QStringLiteral("token")), user.value(QStringLiteral("username")));
    report(productId, Installed, tr("zhengzaiqidong__"), QStringLiteral("100"));
    // The parameters carry the user's token: only their number is logged.
    qDebug().noquote() << "startApp:" << program << "with" << arguments.size() << "launch parameters";
    if (!Platform::instance()->startDetached(program, arguments, QFileInfo(program).absolutePath())) {
        qDebug().noquote() << "startApp: the program cannot be started:" << program;
        report(productId, Installed, tr("qidongshibai"), QStringLiteral("100"));
        return;
    }
    report(productId, Installed, tr("qidongyouxi"), QStringLiteral("100"));
    if (api->systemConf(QStringLiteral("laucherAppAfter"), QStringLiteral("1")) == QLatin1String("1"))
        emit mainWindowMini();
}

// ---- Unpacking ----

void ManageThread::unpack(const QString& productId, const QString& archivePath)
{
    // A second request during a running install only repeats the last report.
    if (isInstalling(productId)) {
        repeatLastReport(productId);
        return;
    }
    TaskManager* store = TaskManager::instance();
    const QString installDir = GameFolders::install(productId);
    const QFileInfo archive(archivePath);
    if (archive.isFile()) {
        // The folder the files go to decides, wherever it lies.
        const qint64 free = m_freeSpace(installDir);
        const int rate = QApi::instance()->spaceCheckRate();
        if (free >= 0 && free < rate * archive.size()) {
            qDebug() << "check space warn=>" << free << "=>filesize" << archive.size() << "=>checkRate" << rate;
            report(productId, Downloaded, tr("wufaanzhuang"), QStringLiteral("100"));
            emit spaceWarnOnlyTips(productId);
            return;
        }
    }
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(installDir)) {
        qDebug().noquote() << "unzip: cannot make the install folder" << installDir;
        store->setStatusByProductId(productId, UnpackFailed);
        report(productId, UnpackFailed, tr("jieyashibai"), QStringLiteral("keep"), QStringLiteral("keep"), false,
               tr("qingguanbiyouxichongxinjieya"));
        return;
    }
    // Stored first: a client killed meanwhile shows an unpack to do again at its next start.
    store->setStatusByProductId(productId, Unpacking);
    report(productId, Unpacking, tr("kaishijiaye__"), QStringLiteral("100"), QStringLiteral("-"), true,
           tr("jieyazhongqingdengdai"));

    auto* task = new ZipTask(this);
    // A value of zero or less keeps ZipTask's own interval.
    if (m_unpackProgressMs > 0)
        task->setProgressInterval(m_unpackProgressMs);
    task->setUnzipInfo(productId, archivePath, installDir, new QProcess(task));
    connect(task, &ZipTask::unzipProcessHasEnd, this, &ManageThread::slot_unzipProcessHasEnd);
    connect(task, &ZipTask::zipThreadSigProgress, this, &ManageThread::unzipProgressStatus);
    // Queued: the check may stop the archiver, which is not done from inside its own output handler.
    connect(task, &ZipTask::totalBytesKnown, this, &ManageThread::unpackTotalKnown, Qt::QueuedConnection);
    // The task is inserted before start(), so its progress and end signals find it.
    m_unpacks.insert(productId, task);
    task->start(helperProgram(QStringLiteral("7z")), QApi::instance()->applicationDir());
}

void ManageThread::unpackTotalKnown(const QString& productId, quint64 total)
{
    // The archiver may have ended or been stopped before this queued call arrives.
    QPointer<ZipTask> task = m_unpacks.value(productId);
    if (!task || !task->isRunning())
        return;
    const qint64 free = m_freeSpace(task->targetDir());
    // For example, 5 GB to unpack with 8 GB free goes on, while 5 GB with 4 GB free stops the
    // archiver. An unknown (negative) free size never stops it.
    if (free < 0 || quint64(free) >= total)
        return;
    // The archiver has written nothing yet, or little: stopped here, it does not fill the disk.
    qDebug() << "check space warn=>" << free << "=>unpacked size" << total;
    // The task is removed from the map before the cancel, so progress it reports meanwhile is
    // ignored by unzipProgressStatus.
    m_unpacks.remove(productId);
    task->cancel(kToolStopTimeoutMs);
    // What the archiver had already written is listed, so removing the install can find it.
    recordWritten(task);
    task->deleteLater();
    // The row goes back to downloaded, and the archive stays for another try once space is freed.
    TaskManager::instance()->setStatusByProductId(productId, Downloaded);
    report(productId, Downloaded, tr("wufaanzhuang"), QStringLiteral("100"));
    emit spaceWarnOnlyTips(productId);
}

void ManageThread::recordWritten(const ZipTask* task)
{
    const QStringList written = task->written();
    // An empty list leaves the manifest untouched.
    if (written.isEmpty())
        return;
    UnpackManifest manifest(GameFolders::manifestFile(task->productId()), task->targetDir());
    if (!manifest.record(written))
        qDebug().noquote() << "unzip: the list of unpacked files cannot be written:"
                           << GameFolders::manifestFile(task->productId());
}

void ManageThread::unzipProgressStatus(QString productId, quint64 now, quint64 all)
{
    // Progress from a tool that is no longer tracked is dropped.
    if (!m_unpacks.value(productId) && !m_patches.value(productId))
        return;
    // The end is reported by the tool's end alone: a folder that reached the total may still be being written.
    QString tips = QStringLiteral("keep");
    // now and all are unsigned; they are clamped to the largest qint64 before the signed
    // conversion, so a huge value cannot turn negative.
    constexpr quint64 kMax = quint64(std::numeric_limits<qint64>::max());
    QString rate = TransferText::percent(qint64(qMin(now, kMax)), qint64(qMin(all, kMax)));
    QString runRate;
    // Reaching the total shows a verifying tip at 100. Before that, a rounded "100.00" is held at
    // "99.99", so completion is never shown early.
    if (all > 0 && now >= all) {
        tips = tr("zhengzaiyanzheng__");
        rate = QStringLiteral("100");
        runRate = QStringLiteral("100%");
    } else {
        if (rate == QLatin1String("100.00"))
            rate = QStringLiteral("99.99");
        runRate = rate + QLatin1Char('%');
    }
    const Report last = m_lastReport.value(productId);
    // Identical consecutive reports are suppressed. runRate is not compared because it follows
    // from rate.
    if (last.status == Unpacking && last.tips == tips && last.rate == rate)
        return;
    report(productId, Unpacking, tips, rate, runRate, true);
}

// Runs after the archiver ends. It lists what was written, then on success writes the version
// file, stores the version, reports the game installed and handles the archive.
void ManageThread::slot_unzipProcessHasEnd(QString productId, QString savePath, bool success)
{
    qDebug() << "qprcess has exit.. unzip status" << success;
    // The task may already be gone, taken by unpackTotalKnown or stopTools.
    if (QPointer<ZipTask> task = m_unpacks.take(productId)) {
        recordWritten(task);
        task->deleteLater();
    }
    TaskManager* store = TaskManager::instance();
    if (!success) {
        // The archive stays for another try.
        store->setStatusByProductId(productId, UnpackFailed);
        report(productId, UnpackFailed, tr("jieyashibai"), QStringLiteral("keep"), QStringLiteral("keep"), false,
               tr("qingguanbiyouxichongxinjieya"));
        return;
    }

    const TaskRecord record = store->getTask(productId);
    QString versionNo = record.value(QStringLiteral("updateToVersion"));
    QString versionName = record.value(QStringLiteral("updateToVersionName"));
    // A row without a target version gets "1" and "1.0.0".
    if (versionNo.isEmpty())
        versionNo = QStringLiteral("1");
    if (versionName.isEmpty())
        versionName = QStringLiteral("1.0.0");
    const QString versionFile = GameFolders::versionFile(productId);
    // The base version from the existing file is kept only when savePath ends in ".patch"; for any
    // other file, the new version becomes the base.
    QString base = QApi::instance()->readVersionFile(versionFile).value(QStringLiteral("baseVersionNo"));
    if (QFileInfo(savePath).suffix().toLower() != QLatin1String("patch"))
        base = versionNo;
    // The version is in place before the page hears that the game is ready.
    if (!VersionFile::write(versionFile, versionNo, versionName, base))
        qDebug().noquote() << "unzip: the version file cannot be written:" << versionFile;
    else if (GameFolders::versionDir(productId) == GameFolders::install(productId))
        UnpackManifest(GameFolders::manifestFile(productId), GameFolders::install(productId))
            .record({QStringLiteral("version.data")});
    store->setVersion(productId, versionNo, versionName);
    // installFinish with code 0 stores the installed status and reports it.
    installFinish(productId, 0);

    // With useHidiffz at 1, the archive is kept as the source for later patches, and every other
    // .package, .patch and .zip in the download folder goes. Otherwise only the archive itself is
    // removed, and only if it lies inside that folder.
    if (QApi::instance()->useHidiffz() == 1) {
        // Kept for patches against this version; the older archives and patches go.
        if (TaskManager::isDecimal(versionNo))
            store->saveZipRecord(productId, versionNo, savePath);
        GameRemoval::removeArchives(
            productId, {QStringLiteral("*.package"), QStringLiteral("*.patch"), QStringLiteral("*.zip")},
            QFileInfo(savePath).fileName(), QStringLiteral("delete  history zip and patch files =="));
    } else if (QFileInfo(savePath).isFile() && GameFolders::isInside(savePath, GameFolders::games(productId))) {
        QFile::remove(savePath);
    }
    // The id is sent in parentheses, the same form createHasInstallTask sends.
    checkLocalProductIds(QStringLiteral("(") + productId + QLatin1Char(')'));
}

void ManageThread::stopTools(const QString& productId, int timeoutMs)
{
    // Either tool may be absent. Each one present is cancelled, waiting up to timeoutMs, and
    // released later; the archiver's written files are listed first.
    if (QPointer<ZipTask> task = m_unpacks.take(productId)) {
        task->cancel(timeoutMs);
        recordWritten(task);
        task->deleteLater();
    }
    if (QPointer<DiffTask> task = m_patches.take(productId)) {
        task->cancel(timeoutMs);
        task->deleteLater();
    }
}

// ---- Patch updates ----

void ManageThread::updateGame(QString productId, QString url, QString versionNo, QString versionName)
{
    if (!acceptedId("updateGame", productId))
        return;
    // Any running patcher or archiver, of any product, blocks an update.
    for (const QPointer<DiffTask>& task : qAsConst(m_patches)) {
        if (task && task->isRunning()) {
            qDebug() << "diff process is runing ,ignore update request";
            return;
        }
    }
    for (const QPointer<ZipTask>& task : qAsConst(m_unpacks)) {
        if (task && task->isRunning()) {
            qDebug() << "unzipProcess is runing ,ignore update request";
            return;
        }
    }
    TaskManager* store = TaskManager::instance();
    const TaskRecord record = store->getTask(productId);
    // toInt gives 0 for a missing or non-numeric versionNo.
    const int current = record.value(QStringLiteral("versionNo")).toInt();
    const QString status = record.value(QStringLiteral("nowStatus"));
    // Status "2" installs the file already downloaded instead of updating; only "5" goes on to an
    // update.
    if (status == QLatin1String("2")) {
        doInstallDownloadFile(productId, record.value(QStringLiteral("savePath")),
                              record.value(QStringLiteral("installcmd")), record.value(QStringLiteral("startcmd")));
        return;
    }
    if (status != QLatin1String("5")) {
        qDebug() << "only now status is 5 can update game";
        return;
    }
    // The suffix comes from the URL's path, so a query is ignored: ".../g.zip?t=1" gives "zip".
    const QString suffix = QFileInfo(QUrl(url).path()).suffix().toLower();
    // A full archive for a version other than the recorded base replaces the game: the installed
    // files and older .package and .zip files go first. A base missing from the version file reads
    // as "0".
    if (suffix != QLatin1String("patch") && QApi::instance()->useHidiffz() == 1) {
        const QString base = QApi::instance()
                                 ->readVersionFile(GameFolders::versionFile(productId))
                                 .value(QStringLiteral("baseVersionNo"), QStringLiteral("0"));
        qDebug() << "prepare to unzip ,now target versionNo :" << versionNo << " == nowBaseVersionNo :" << base;
        if (versionNo != base) {
            removeInstalledGame(productId);
            GameRemoval::removeArchives(productId, {QStringLiteral("*.package"), QStringLiteral("*.zip")}, QString(),
                                        QStringLiteral("delete old archive =="));
        }
    }
    if (!stored(store->setUpdate(productId, Waiting, url, versionNo, versionName, DownloadFileName::fromUrl(url),
                                 QString::number(current)),
                productId, QStringLiteral("queueing the update")))
        return;
    // The update then starts like a new download through the pipeline.
    report(productId, Downloading, tr("zhunbeigengxin"), QStringLiteral("0"));
    retryPipeline(productId);
}

void ManageThread::patch(const QString& productId, const QString& patchPath)
{
    TaskManager* store = TaskManager::instance();
    const TaskRecord record = store->getTask(productId);
    const QString from = record.value(QStringLiteral("fromVersion"));
    // Without a decimal, non-zero starting version, no patch can apply, so the game is cleared and
    // requested again.
    if (!TaskManager::isDecimal(from) || from.toLongLong() == 0) {
        qDebug() << "check package fail,get fromVersion is 0";
        clearGameData(productId, true);
        return;
    }
    QString to = record.value(QStringLiteral("updateToVersion"));
    if (!TaskManager::isDecimal(to))
        to = QStringLiteral("new"); // a page's text never becomes part of a path
    // An empty result means no archive of the starting version was kept.
    const QString oldArchive = store->zipSavePath(productId, from);
    store->setStatusByProductId(productId, Unpacking);
    report(productId, Unpacking, tr("kaishijiaye__"), QStringLiteral("100"), QStringLiteral("-"), true,
           tr("jieyazhongqingdengdai"));
    // The patched archive goes into the download folder, for example as diffpath_12_13.zip when
    // patching from 12 to 13.
    const QString newArchive =
        GameFolders::games(productId) + QStringLiteral("/diffpath_") + from + QLatin1Char('_') + to + ".zip";
    if (oldArchive.isEmpty()) {
        qDebug().noquote() << "diff: no archive of version" << from << "kept for" << productId;
        // A missing archive is handled like a failed patch, which clears the game.
        slot_dffPathHasEnd(productId, newArchive, false);
        return;
    }
    auto* task = new DiffTask(this);
    task->setDiffInfo(productId, newArchive, GameFolders::install(productId), new QProcess(task),
                      quint64(qMax<qint64>(PatchHeader::newSize(patchPath), 0)));
    connect(task, &DiffTask::unzipProcessHasEnd, this, &ManageThread::slot_dffPathHasEnd);
    connect(task, &DiffTask::zipThreadSigProgress, this, &ManageThread::unzipProgressStatus);
    m_patches.insert(productId, task);
    task->start(helperProgram(QStringLiteral("hpatchz")), oldArchive, patchPath, QApi::instance()->applicationDir());
}

void ManageThread::slot_dffPathHasEnd(QString productId, QString savePath, bool success)
{
    qDebug() << "diff file end status:" << success << " rec path" << savePath;
    // deleteLater is used because this runs from the task's own signal.
    if (QPointer<DiffTask> task = m_patches.take(productId))
        task->deleteLater();
    if (!success) {
        qDebug() << "make diff patch fail,clear local game and re download..";
        clearGameData(productId, true);
        return;
    }
    // The patched archive is then unpacked like a full one.
    unpack(productId, savePath);
}

// ---- Local checks and clean-up ----

void ManageThread::checkLocalProductIds(QString productIds)
{
    QApi* api = QApi::instance();
    const QString fixed = api->fixLocalpath();
    // A fixed local program, when it is set and present, replaces the store's answer. Exactly one
    // id must be given, and the page gets a single entry with that program as its start command.
    if (!fixed.isEmpty() && QFileInfo(fixed).isFile()) {
        QStringList ids;
        if (!TaskManager::parseIdList(productIds, &ids) || ids.size() != 1) {
            qDebug().noquote() << "checkLocalProductIds refused, not one product id:" << productIds.left(80);
            return;
        }
        Json::Object game;
        game << "productId" << ProductJson::toStd(ids.first()) << "productName" << ProductJson::toStd(api->appName())
             << "logo"
             << ""
             << "platform"
             << "11"
             << "url"
             << ""
             << "package"
             << ""
             << "startcmd" << ProductJson::toStd(fixed) << "installcmd"
             << ""
             << "versionNo"
             << "100000"
             << "versionName"
             << ""
             << "rate"
             << "0"
             << "sizeRate"
             << "0"
             << "nowStatus"
             << "5";
        Json::Array list;
        list << std::move(game);
        emit updateLocalProductStatus(ProductJson::encode(list), false);
        // The game is reported installed only when mustLogin is "1".
        if (api->mustLogin() == QLatin1String("1"))
            report(ids.first(), Installed, tr("qidongyouxi"), QStringLiteral("100"), QString(), true);
        return;
    }
    // Otherwise the store builds the JSON for the ids, given the products currently transferring.
    const QString text = TaskManager::instance()->productsJson(productIds, runningProducts());
    qDebug() << "check Local game status ====";
    emit updateLocalProductStatus(text, false);
}

void ManageThread::checkLocalProductAll(bool s)
{
    emit updateLocalProductStatus(TaskManager::instance()->allProductsJson(runningProducts(), s, installingProducts()),
                                  true);
}

void ManageThread::addGameToMy(QString productId, QString productName, QString url, QString startcmd,
                               QString installcmd, QString logo, QString platform, QString package)
{
    if (!acceptedId("addGameToMy", productId))
        return;
    TaskManager* store = TaskManager::instance();
    // Only a product not yet stored is added; an existing row is left as it is.
    if (!store->taskExists(productId))
        store->insertMyGameTask(productId, productName, url, startcmd, installcmd, logo, platform, package);
}

void ManageThread::setProductTop(QString productId)
{
    TaskManager::instance()->setTop(productId);
}

void ManageThread::deleteMyGame(QString productId)
{
    // The record only: the game's files stay where they are.
    TaskManager::instance()->deleteTask(productId);
}

void ManageThread::createHasInstallTask(QString productId, QString productName, QString url, QString startcmd,
                                        QString installcmd, QString logo, QString platform, QString package,
                                        QString versionNo, QString versionName, QString savePath)
{
    if (!acceptedId("createHasInstallTask", productId))
        return;
    TaskManager::instance()->insertInstalledTask(productId, productName, url, startcmd, installcmd, logo, platform,
                                                 package, versionNo, versionName, savePath);
    report(productId, Installed, tr("qidongyouxi"), QStringLiteral("100"));
    checkLocalProductIds(QStringLiteral("(") + productId + QLatin1Char(')'));
}

void ManageThread::checkLocalGameResource(QString productId, QString productName, QString url, QString startcmd,
                                          QString installcmd, QString logo, QString platform, QString package,
                                          QString versionNo, QString versionName)
{
    if (!acceptedId("checkLocalGameResource", productId))
        return;
    // A product that is installing or transferring is left alone, and the page gets its last
    // state.
    if (isInstalling(productId) || runningProducts().contains(productId)) {
        repeatLastReport(productId);
        return;
    }
    const QString base = QApi::instance()
                             ->readVersionFile(GameFolders::versionFile(productId))
                             .value(QStringLiteral("baseVersionNo"), QStringLiteral("0"));
    const QString archive =
        TaskManager::isDecimal(versionNo) ? TaskManager::instance()->zipSavePath(productId, versionNo) : QString();
    // A kept archive of exactly the installed base version repairs in place: the installed files
    // go and the archive is unpacked again. Otherwise everything is cleared and the game is
    // downloaded anew.
    if (base == versionNo && !archive.isEmpty()) {
        // Repaired from the kept archive of the installed version.
        removeInstalledGame(productId);
        unpack(productId, archive);
        return;
    }
    clearGameData(productId, false);
    createTask(productId, productName, url, startcmd, installcmd, logo, platform, package, versionNo, versionName);
}

void ManageThread::removeInstalledGame(const QString& productId)
{
    if (!GameRemoval::removeInstalled(productId))
        qDebug().noquote() << "some installed files of" << productId << "could not be removed";
}

// Wipes a product: its row, tools, transfer, installed files, download folder and the saved
// install path. It then tells both pages, and restart picks the page call with argument 1.
void ManageThread::clearGameData(QString productId, bool restart)
{
    if (!acceptedId("clearGameData", productId))
        return;
    // The flag is set for the whole clear, so a pause requested meanwhile is tagged as part of it.
    m_clearing = true;
    TaskManager::instance()->deleteTask(productId);
    qDebug() << "===" << productId;
    stopTools(productId, kToolStopTimeoutMs);
    {
        // A transfer is aborted as part of the clear; one not started yet is withdrawn without a report.
        QMutexLocker lock(&m_transfers.mutex);
        const bool withdrawn = m_transfers.reserved.remove(productId);
        if (m_transfers.activeDownloads.contains(productId) && m_pipeline) {
            DownloadPipeline* pipeline = m_pipeline;
            QMetaObject::invokeMethod(
                pipeline, [pipeline, productId] { pipeline->abort(productId, 1); }, Qt::QueuedConnection);
        }
        // The lock is released before the wake, which takes the same mutex.
        lock.unlock();
        if (withdrawn)
            wakePipeline();
    }
    // Before the chosen folder is forgotten: there only what the client unpacked goes.
    removeInstalledGame(productId);
    QApi::instance()->setSystemConfValue(QStringLiteral("userSelectInstallPath"), QString());
    GameRemoval::removeDownloads(productId);
    emit runSystemPageFun(QStringLiteral("clearLocalDataSuccess()"));
    QString text = tr("localHasClear");
    // Quotes and backslashes are stripped so the translated text cannot break the quoted string in
    // the page call.
    text.remove(QLatin1Char('"')).remove(QLatin1Char('\\'));
    emit runMainPageFunc(QStringLiteral("setHasSelectInstall(\" ") + text + QStringLiteral(" \")"));
    report(productId, Waiting, tr("huoquyouxi"), QStringLiteral("0"));
    emit runMainPageFunc(restart ? QStringLiteral("getProductInfoByProductCode(1)")
                                 : QStringLiteral("getProductInfoByProductCode()"));
    m_clearing = false;
}

// Removes .zip files from the product's download folder: all of them, or only those whose names
// contain keyword. The file in use and any file whose real location leaves the folder are kept.
void ManageThread::clearHistoryGameData(QString productId, QString keyword)
{
    if (!acceptedId("clearHistoryGameData", productId))
        return;
    const QString games = GameFolders::games(productId);
    if (!QFileInfo(games).isDir())
        return;
    // The file of a download or an unpack under way stays.
    QString inUse;
    // The file in use is found from the stored savePath and matched by file name only.
    if (isInstalling(productId) || runningProducts().contains(productId))
        inUse = QFileInfo(TaskManager::instance()->getTask(productId).value(QStringLiteral("savePath"))).fileName();
    // The keyword only picks among the names in the product's own download folder.
    const QFileInfoList archives =
        QDir(games).entryInfoList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& archive : archives) {
        // Each file is logged before the filters below, so skipped files are logged too.
        qDebug().noquote() << "delete ==" << archive.absoluteFilePath();
        if (!keyword.isEmpty() && !archive.fileName().contains(keyword))
            continue;
        if (archive.fileName() == inUse || !GameFolders::isInside(archive.absoluteFilePath(), games))
            continue;
        QFile::remove(archive.absoluteFilePath());
    }
}
