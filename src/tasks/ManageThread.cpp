#include "tasks/ManageThread.h"

#include "app/CTool.h"
#include "app/QApi.h"
#include "baselibs/Json.h"
#include "tasks/DownloadFileName.h"
#include "tasks/DownloadPipeline.h"
#include "tasks/FreeSpace.h"
#include "tasks/TaskManager.h"
#include "tasks/TransferText.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMutexLocker>

namespace {

const QString kAction = QStringLiteral("downGame");

qint64 monotonicMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return clock.elapsed();
}

bool fileExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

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
    if (isRunning()) {
        // Torn down without waiting for the abort reports: nobody is left to receive them.
        abortAllTransfers(true);
        wait();
    }
    qDebug() << "manageThread has destroy..";
}

void ManageThread::setFreeSpaceProbe(FreeSpaceProbe probe)
{
    m_freeSpace = probe ? std::move(probe) : FreeSpaceProbe(&FreeSpace::bytesAvailable);
}

QStringList ManageThread::runningProducts()
{
    QMutexLocker lock(&m_transfers.mutex);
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
    return m_transfers.activeDownloads.size();
}

QString ManageThread::gamesDirectory(const QString& productId)
{
    return QApi::instance()->applicationDir() + QStringLiteral("/Data/download/games/") + productId;
}

QString ManageThread::newSavePath(const TaskRecord& row)
{
    return newSavePath(row.value(QStringLiteral("productId")), row.value(QStringLiteral("fileName")));
}

QString ManageThread::newSavePath(const QString& productId, const QString& fileName)
{
    const QString dir = gamesDirectory(productId);
    QDir().mkpath(dir);
    // Rows written by older clients may hold a name taken with the link's query.
    return dir + QLatin1Char('/') + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmss")) +
           QLatin1Char('_') + DownloadFileName::sanitize(fileName);
}

void ManageThread::run()
{
    qDebug() << "manageThread has run..";
    DownloadPipeline pipeline(this, &m_transfers);
    pipeline.setSafetyNetInterval(m_safetyNetMs);
    pipeline.setStallTimeout(m_stallTimeoutMs);
    {
        QMutexLocker lock(&m_transfers.mutex);
        m_pipeline = &pipeline;
    }
    pipeline.wake();
    exec();
    {
        QMutexLocker lock(&m_transfers.mutex);
        m_pipeline = nullptr;
    }
}

void ManageThread::wakePipeline()
{
    QMutexLocker lock(&m_transfers.mutex);
    if (m_pipeline)
        QMetaObject::invokeMethod(m_pipeline, &DownloadPipeline::wake, Qt::QueuedConnection);
}

void ManageThread::retryPipeline(const QString& productId)
{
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
    // An unpack in progress is stopped here once unpacking is part of the client.
    // The aborts report through workAbort like a pause; the pipeline ends once those reports are handled.
    abortAllTransfers(false);
    qDebug() << " manageThread rec signals to quit..";
}

void ManageThread::abortAllTransfers(bool endPipelineNow)
{
    QMutexLocker lock(&m_transfers.mutex);
    m_transfers.quitRequested = true;
    if (!m_pipeline)
        return;
    DownloadPipeline* pipeline = m_pipeline;
    QMetaObject::invokeMethod(
        pipeline,
        [pipeline, endPipelineNow] {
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
    m_lastReport.insert(productId, Report{status, tips, rate, runRate, showDisable, sizeRate});
    emit updateDownloadTaskStatus(kAction, productId, status, tips, rate, runRate, showDisable, sizeRate);
}

void ManageThread::reportStoreFailure(const QString& productId, const QString& reason)
{
    const QString text = QStringLiteral("the task store cannot be written: ") +
                         (reason.isEmpty() ? QStringLiteral("unknown reason") : reason);
    qDebug().noquote() << "download of" << productId << "stopped," << text;
    // Worth a try: a store that refused one statement may take the next.
    TaskManager::instance()->setStatusByProductId(productId, Failed);
    report(productId, Failed, tr("wufabaocunrenwu"), QStringLiteral("keep"));
    emit updateDownloadTaskError(productId, text);
}

bool ManageThread::stored(bool ok, const QString& productId, const QString& what)
{
    if (!ok)
        reportStoreFailure(productId, what + QStringLiteral(": ") + TaskManager::instance()->lastError());
    return ok;
}

void ManageThread::resume(TaskRecord record, qint64 offset)
{
    const qint64 total = record.value(QStringLiteral("totalSize")).toLongLong();
    qDebug() << "restar task  offset :" << offset << " allSize:" << total;
    const QString productId = record.value(QStringLiteral("productId"));
    report(productId, Downloading, tr("jijiangkaishi"), TransferText::percent(offset, total));

    QMutexLocker lock(&m_transfers.mutex);
    if (m_transfers.isRunning(productId))
        return; // the pipeline took the row from the queue meanwhile
    if (!m_pipeline) {
        // The pipeline starts it from the file's size as soon as it runs.
        const bool ok = TaskManager::instance()->setStatusById(record.value(QStringLiteral("id")), Waiting);
        lock.unlock();
        stored(ok, productId, QStringLiteral("queueing the download"));
        return;
    }
    m_transfers.reserved.insert(productId);
    DownloadPipeline* pipeline = m_pipeline;
    const QString savePath = record.value(QStringLiteral("savePath"));
    QMetaObject::invokeMethod(
        pipeline, [pipeline, record, savePath, offset] { pipeline->start(record, savePath, offset, true); },
        Qt::QueuedConnection);
}

bool ManageThread::hasCompleteVersionFile(const QString& installDirectory) const
{
    QString dir = installDirectory;
    dir.remove(QLatin1String("/install"));
    const QString path = dir + QStringLiteral("/version.data");
    if (!QFileInfo(path).isFile())
        return false;
    Json::Object data;
    if (!data.parse(CTool::readTextFile(path).toUtf8().toStdString()))
        return false;
    return data.has<Json::String>("versionNo") && data.has<Json::String>("versionName") &&
           !data.get<Json::String>("versionNo").empty() && !data.get<Json::String>("versionName").empty();
}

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
        busy = m_transfers.busy();
        if (busy < TransferTable::kMaxActive) {
            const QList<TaskRecord> waiting = store->pendingTasks();
            for (const TaskRecord& row : waiting) {
                const QString waitingProduct = row.value(QStringLiteral("productId"));
                if (waitingProduct != productId && !m_transfers.isRunning(waitingProduct))
                    ++busy;
            }
        }
        if (m_transfers.quitRequested) {
            qDebug() << "createTask ignored, the task manager is quitting:" << productId;
            return;
        }
        if (m_transfers.isRunning(productId)) {
            // One transfer per product: the page learns where the running one stands.
            lock.unlock();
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
        if (fileExists(savePath)) {
            if (status == QLatin1String("2") || status == QLatin1String("7") || status == QLatin1String("9")) {
                doInstallDownloadFile(productId, savePath, record.value(QStringLiteral("installcmd")),
                                      record.value(QStringLiteral("startcmd")));
                return;
            }
            if (status == QLatin1String("5")) {
                startInstalledGame(productId, startcmd, platform);
                return;
            }
            // A link the storefront handed out may have expired: a new one replaces it for the rest of the file.
            if (!url.isEmpty() && url != record.value(QStringLiteral("url"))) {
                QMutexLocker lock(&m_transfers.mutex);
                bool ok = store->insertDownloadTask(productId, productName, url, startcmd, installcmd, logo, platform,
                                                    package, versionNo, versionName);
                // The insert queues the row; it goes back to its own status until the start below or the queue.
                ok = ok && store->setStatusByProductId(productId, status.toInt());
                if (!ok) {
                    lock.unlock();
                    stored(ok, productId, QStringLiteral("recording the new address"));
                    return;
                }
                record = store->getTask(productId);
            }
            record.insert(QStringLiteral("platform"), platform);
            record.insert(QStringLiteral("package"), package);
            if (busy < TransferTable::kMaxActive) {
                resume(record, QFileInfo(savePath).size());
                return;
            }
            if (!stored(store->setStatusById(record.value(QStringLiteral("id")), Waiting), productId,
                        QStringLiteral("queueing the download")))
                return;
        } else {
            const QString installDir = QApi::instance()->installPath(productId);
            if (!QFileInfo(installDir).isDir()) {
                store->deleteTask(productId);
            } else if (hasCompleteVersionFile(installDir)) {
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
    report(productId, Downloading, busy < TransferTable::kMaxActive ? tr("kaishixiazai") : tr("dengdaixiazai"),
           QStringLiteral("0"));
    retryPipeline(productId);
}

void ManageThread::pauseTask(QString productId)
{
    TaskManager* store = TaskManager::instance();
    QMutexLocker lock(&m_transfers.mutex);
    // Not started yet (its start withdrawn), or still waiting for a slot: paused where it stands. The status is
    // written under the task mutex, under which the pipeline takes waiting rows, so it cannot take this one now.
    const bool withdrawn = m_transfers.reserved.remove(productId);
    if (withdrawn || (!m_transfers.activeDownloads.contains(productId) &&
                      store->getTask(productId).value(QStringLiteral("nowStatus")) == QLatin1String("0"))) {
        const bool ok = store->setStatusByProductId(productId, Paused);
        lock.unlock();
        if (!stored(ok, productId, QStringLiteral("pausing the download")))
            return;
        report(productId, Paused, tr("yizanting"), QStringLiteral("keep"));
        if (withdrawn)
            wakePipeline();
        return;
    }
    if (!m_transfers.activeDownloads.contains(productId) || !m_pipeline) {
        qDebug() << "abort unlock";
        return;
    }
    qDebug() << "send work abort";
    DownloadPipeline* pipeline = m_pipeline;
    const int callbackType = m_clearing ? 1 : 0;
    QMetaObject::invokeMethod(
        pipeline, [pipeline, productId, callbackType] { pipeline->abort(productId, callbackType); },
        Qt::QueuedConnection);
    lock.unlock();
    qDebug() << "abort unlock return";
}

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

bool ManageThread::transferEnded(const QString& productId)
{
    m_lastProgressMs.remove(productId);
    m_spaceWarned.remove(productId);
    QMutexLocker lock(&m_transfers.mutex);
    return m_transfers.activeDownloads.remove(productId) > 0;
}

void ManageThread::workFinish(QString id, QString productId, qlonglong localsize, QString savePath, QString installcmd,
                              QString startcmd)
{
    qDebug().noquote() << "manageThread rec workerdownload finish " + productId;
    transferEnded(productId);
    TaskManager* store = TaskManager::instance();
    if (m_deleted.remove(productId)) {
        // Deleted from the list while its last bytes arrived: it stays off the list.
        store->setFinished(id, NotDownloaded, localsize, savePath);
    } else if (stored(store->setFinished(id, Downloaded, localsize, savePath), productId,
                      QStringLiteral("recording the finished download"))) {
        doInstallDownloadFile(productId, savePath, installcmd, startcmd);
    }
    wakePipeline();
}

void ManageThread::doInstallDownloadFile(QString productId, QString savePath, QString installcmd, QString startcmd)
{
    // Installing (unpacking archives, running installers) goes here; until then the finished download waits at 2.
    qDebug().noquote() << "download complete, waiting for installation:" << productId << savePath;
    report(productId, Downloaded, tr("zhunbeianzhuang"), QStringLiteral("100"));
}

void ManageThread::startInstalledGame(const QString& productId, const QString& startcmd, const QString& platform)
{
    // Launching goes here; until then the page is told that the game is ready to start.
    qDebug().noquote() << "installed game, ready to start:" << productId << startcmd << platform;
    report(productId, Installed, tr("qidongyouxi"), QStringLiteral("100"));
}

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
        const bool ok = store->setStatusAndSize(id, Paused, localsize);
        if (callbackType == 1) {
            report(productId, Waiting, tr("huoquyouxi"), QStringLiteral("0"));
            const QString dir = gamesDirectory(productId);
            if (QFileInfo(dir).isDir())
                CTool::removeDirRecursive(dir, QApi::instance()->applicationDir() + QStringLiteral("/Data/download"));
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
    if (m_deleted.remove(productId)) {
        TaskManager::instance()->setStatusByIdThread(id, NotDownloaded);
    } else if (stored(TaskManager::instance()->setStatusByIdThread(id, Failed), productId,
                      QStringLiteral("recording the failure (") + errorString + QLatin1Char(')'))) {
        report(productId, Failed, tr("xiazaichucuo"), QStringLiteral("keep"));
        emit updateDownloadTaskError(productId, errorString);
    }
    wakePipeline();
}

void ManageThread::notifyManageDownloadProgressSlot(QString id, QString productId, qlonglong rec, qlonglong all,
                                                    QString savePath, QString runRate, bool writeDB)
{
    // Reports still queued from a transfer that was deleted must not put it back on the page.
    if (m_deleted.contains(productId))
        return;
    {
        QMutexLocker lock(&m_transfers.mutex);
        if (!m_transfers.activeDownloads.contains(productId))
            return;
    }
    if (writeDB && all > 0)
        TaskManager::instance()->setProgress(id, rec, all, savePath);

    if (!m_spaceChecked && all > 0) {
        const qint64 free = m_freeSpace(savePath);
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
            return;
        }
    }

    // Without a total (a server that sends no length) the page sees the bytes received, and no percentage.
    const bool totalKnown = all > 0;
    const bool last = totalKnown && rec >= all;
    const qint64 now = monotonicMs();
    const auto previous = m_lastProgressMs.constFind(productId);
    if (!last && previous != m_lastProgressMs.constEnd() && now - previous.value() < kProgressReportIntervalMs)
        return;
    m_lastProgressMs.insert(productId, now);

    if (!totalKnown) {
        report(productId, Downloading, tr("zhengzaixiazai__") + TransferText::size(rec), QStringLiteral("keep"),
               runRate, false, TransferText::size(rec));
        return;
    }
    const QString percent = TransferText::percent(rec, all);
    const QString tips = last ? tr("jijiangwancheng") : tr("zhengzaixiazai__") + percent + QLatin1Char('%');
    report(productId, Downloading, tips, percent, runRate, false, TransferText::sizeRate(rec, all));
}
