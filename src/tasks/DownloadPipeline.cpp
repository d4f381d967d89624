#include "tasks/DownloadPipeline.h"

#include "tasks/DownloadThread.h"
#include "tasks/ManageThread.h"
#include "tasks/TaskManager.h"
#include "tasks/TransferTable.h"

#include <QDebug>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QThread>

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
                // A product whose transfer still runs waits for it to end; the rows behind it may go first.
                if (!m_transfers->isRunning(row.value(QStringLiteral("productId")))) {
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

void DownloadPipeline::start(TaskRecord row, QString savePath, qint64 offset, bool reserved)
{
    const QString id = row.value(QStringLiteral("id"));
    const QString productId = row.value(QStringLiteral("productId"));

    auto* worker = new DownloadThread(this);
    {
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
        m_transfers->activeDownloads.insert(productId, worker);
    }
    m_workers.insert(productId, worker);

    TaskManager::instance()->setStatusById(id, ManageThread::Downloading);
    const QString stored = row.value(QStringLiteral("savePath"));
    if (offset == 0 && !stored.isEmpty() && QFileInfo(stored).isFile()) {
        offset = QFileInfo(stored).size();
        savePath = stored;
    }
    QString installcmd = row.value(QStringLiteral("installcmd"));
    if (row.value(QStringLiteral("platform")) == QLatin1String("1"))
        installcmd = row.value(QStringLiteral("package"));

    if (m_stallTimeoutMs > 0)
        worker->setStallTimeout(m_stallTimeoutMs);
    worker->setTaskInfo(id, productId, row.value(QStringLiteral("url")), savePath, installcmd,
                        row.value(QStringLiteral("startcmd")));
    worker->setStartOffset(offset);
    connect(worker, &DownloadThread::workFinish, m_manager, &ManageThread::workFinish, Qt::QueuedConnection);
    connect(worker, &DownloadThread::workAbort, m_manager, &ManageThread::workAbort, Qt::QueuedConnection);
    connect(worker, &DownloadThread::workRunErrored, m_manager, &ManageThread::workRunErrored, Qt::QueuedConnection);
    connect(worker, &DownloadThread::notifyManageDownloadProgressSlot, m_manager,
            &ManageThread::notifyManageDownloadProgressSlot, Qt::QueuedConnection);
    // The report is already queued for the GUI thread, which learns of the end from it.
    connect(worker, &DownloadThread::workFinish, worker, &QObject::deleteLater);
    connect(worker, &DownloadThread::workAbort, worker, &QObject::deleteLater);
    connect(worker, &DownloadThread::workRunErrored, worker, &QObject::deleteLater);
    worker->start(m_network, row.value(QStringLiteral("totalSize")));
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
