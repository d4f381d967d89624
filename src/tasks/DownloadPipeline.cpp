#include "tasks/DownloadPipeline.h"

#include "app/QApi.h"
#include "tasks/DownloadThread.h"
#include "tasks/ManageThread.h"
#include "tasks/TaskManager.h"
#include "tasks/TransferTable.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QThread>

#include <atomic>

DownloadPipeline::DownloadPipeline(ManageThread* manager, TransferTable* transfers, QObject* parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
    , m_manager(manager)
    , m_transfers(transfers)
{
    // Something other than this task manager may put a row back in the queue; this finds it without a wake.
    m_safetyNet.setInterval(ManageThread::kDefaultSafetyNetMs);
    connect(&m_safetyNet, &QTimer::timeout, this, &DownloadPipeline::wake);
    m_safetyNet.start();

    // Saved settings are announced on the GUI thread; the new limit reaches the running transfers here.
    applyRateSetting();
    connect(QApi::instance(), &QApi::systemConfHasUpate, this, &DownloadPipeline::applyRateSetting,
            Qt::QueuedConnection);
}

void DownloadPipeline::applyRateSetting()
{
    const QApi* api = QApi::instance();
    m_rateLimit.setRate(DownloadRateLimit::rateFromSettings(api->systemConf(QStringLiteral("downloadLimit")),
                                                            api->systemConf(QStringLiteral("downloadLimitRate"))));
}

DownloadPipeline::~DownloadPipeline() = default;

void DownloadPipeline::setSafetyNetInterval(int milliseconds)
{
    m_safetyNet.start(milliseconds);
}

void DownloadPipeline::wake()
{
    TaskManager* store = TaskManager::instance();
    for (;;) {
        TaskRecord next;
        {
            QMutexLocker lock(&m_transfers->mutex);
            if (m_transfers->quitRequested) {
                if (m_transfers->busy() == 0) {
                    lock.unlock();
                    qDebug() << "manageThread quits, no download left";
                    thread()->quit();
                }
                return;
            }
            if (m_transfers->busy() >= TransferTable::kMaxActive)
                return;
            const QList<TaskRecord> waiting = store->pendingTasks();
            for (const TaskRecord& row : waiting) {
                // A product whose transfer still runs waits for it to end; the rows behind it may go first. So does
                // a row whose start could not be recorded, until it is asked for again.
                const QString productId = row.value(QStringLiteral("productId"));
                if (!m_transfers->isRunning(productId) && !m_unrecorded.contains(productId)) {
                    next = row;
                    break;
                }
            }
            if (next.isEmpty())
                return;
            m_transfers->reserved.insert(next.value(QStringLiteral("productId")));
        }
        start(next, ManageThread::newSavePath(next), 0, true);
    }
}

quint64 DownloadPipeline::nextTicket()
{
    static std::atomic<quint64> counter{0};
    return ++counter;
}

void DownloadPipeline::retry(const QString& productId, quint64 ticket)
{
    const auto failed = m_unrecorded.constFind(productId);
    if (failed != m_unrecorded.cend() && *failed < ticket)
        m_unrecorded.erase(failed);
    wake();
}

void DownloadPipeline::start(TaskRecord row, QString savePath, qint64 offset, bool reserved)
{
    const QString id = row.value(QStringLiteral("id"));
    const QString productId = row.value(QStringLiteral("productId"));
    TaskManager* store = TaskManager::instance();

    const QString stored = row.value(QStringLiteral("savePath"));
    if (offset == 0 && !stored.isEmpty() && QFileInfo(stored).isFile()) {
        offset = QFileInfo(stored).size();
        savePath = stored;
    }

    auto* worker = new DownloadThread(this);
    {
        // Taking the row and recording its start happen under the task mutex, like a pause or a delete, so that
        // neither can slip in between and be overwritten.
        QMutexLocker lock(&m_transfers->mutex);
        const bool withdrawn = reserved && !m_transfers->reserved.remove(productId);
        if (withdrawn || m_transfers->quitRequested || m_transfers->activeDownloads.contains(productId)) {
            lock.unlock();
            qDebug().noquote() << "download start of" << productId << "dropped:"
                               << (withdrawn                    ? "withdrawn"
                                   : m_transfers->quitRequested ? "quitting"
                                                                : "already running");
            delete worker;
            if (reserved)
                wake();
            return;
        }
        // The file is recorded before it exists: a pause, a failure or a killed process never leaves a file the
        // task does not know.
        if (!store->setStarted(id, savePath)) {
            const QString reason = store->lastError();
            lock.unlock();
            delete worker;
            m_unrecorded.insert(productId, nextTicket());
            ManageThread* manager = m_manager;
            QMetaObject::invokeMethod(
                manager, [manager, productId, reason] { manager->reportStoreFailure(productId, reason); },
                Qt::QueuedConnection);
            if (reserved)
                wake();
            return;
        }
        m_transfers->activeDownloads.insert(productId, worker);
    }
    m_workers.insert(productId, worker);

    QString installcmd = row.value(QStringLiteral("installcmd"));
    if (row.value(QStringLiteral("platform")) == QLatin1String("1"))
        installcmd = row.value(QStringLiteral("package"));

    if (m_stallTimeoutMs > 0)
        worker->setStallTimeout(m_stallTimeoutMs);
    worker->setRateLimit(&m_rateLimit);
    worker->setTaskInfo(id, productId, row.value(QStringLiteral("url")), savePath, installcmd,
                        row.value(QStringLiteral("startcmd")));
    worker->setStartOffset(offset);
    // A name the server gives a new file replaces the one from the link; it is recorded before the file is made.
    worker->setPathChooser([store, id, productId](const QString& serverName) {
        const QString path = ManageThread::newSavePath(productId, serverName);
        if (QFileInfo::exists(path) || !store->setSavePath(id, path))
            return QString();
        return path;
    });
    // Recorded before the first byte of the answer is written, so that a resume after a kill appends only to the
    // same version of the file.
    connect(
        worker, &DownloadThread::remoteFileKnown, this,
        [store](const QString& rowId, const QString&, qlonglong total, const QString& validator) {
            store->setRemoteFile(rowId, total, validator);
        },
        Qt::DirectConnection);
    connect(worker, &DownloadThread::workFinish, m_manager, &ManageThread::workFinish, Qt::QueuedConnection);
    connect(worker, &DownloadThread::workAbort, m_manager, &ManageThread::workAbort, Qt::QueuedConnection);
    connect(worker, &DownloadThread::workRunErrored, m_manager, &ManageThread::workRunErrored, Qt::QueuedConnection);
    connect(worker, &DownloadThread::notifyManageDownloadProgressSlot, m_manager,
            &ManageThread::notifyManageDownloadProgressSlot, Qt::QueuedConnection);
    // The report is already queued for the GUI thread, which learns of the end from it.
    connect(worker, &DownloadThread::workFinish, worker, &QObject::deleteLater);
    connect(worker, &DownloadThread::workAbort, worker, &QObject::deleteLater);
    connect(worker, &DownloadThread::workRunErrored, worker, &QObject::deleteLater);
    worker->start(m_network, row.value(QStringLiteral("totalSize")), offset > 0 ? store->validator(id) : QString());
}

void DownloadPipeline::abort(const QString& productId, int callbackType)
{
    DownloadThread* worker = m_workers.value(productId);
    if (!worker) {
        m_workers.remove(productId);
        return;
    }
    if (callbackType == 1)
        worker->setCallbackType(1);
    worker->abortTransfer();
}

void DownloadPipeline::abortAll()
{
    const QList<QPointer<DownloadThread>> workers = m_workers.values();
    for (const QPointer<DownloadThread>& worker : workers) {
        if (worker)
            worker->abortTransfer();
    }
}
