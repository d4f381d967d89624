#pragma once

#include "tasks/DownloadRateLimit.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class DownloadThread;
class ManageThread;
class QNetworkAccessManager;
struct TransferTable;

using TaskRecord = QMap<QString, QString>;

// The task manager's side on its own thread: it owns the network access manager and the download workers,
// starts waiting rows while fewer than three transfers run, and aborts transfers on request. Every method runs
// on the pipeline thread; the GUI thread reaches them by queued calls.
class DownloadPipeline final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DownloadPipeline)

public:
    DownloadPipeline(ManageThread* manager, TransferTable* transfers, QObject* parent = nullptr);
    ~DownloadPipeline() override;

    void setSafetyNetInterval(int milliseconds);
    void setStallTimeout(int milliseconds) { m_stallTimeoutMs = milliseconds; }

    // Starts waiting rows while there is room; once a quit was asked for and nothing runs, ends the thread.
    void wake();
    // As wake(), after the product was asked for again (the request took `ticket`): a row whose start could not be
    // recorded before that request is tried again.
    void retry(const QString& productId, quint64 ticket);
    // Orders requests and failed starts across threads: a request clears a failed start only when it was made
    // after that failure, so a request queued before the failure cannot cause a second attempt.
    static quint64 nextTicket();
    // Starts a transfer of the row into savePath from offset. `reserved`: the caller entered the product in the
    // table's reserved set, and the start is dropped when that reservation was withdrawn meanwhile.
    void start(TaskRecord row, QString savePath, qint64 offset, bool reserved);
    // 1 as callbackType reports the abort as part of clearing the game's data.
    void abort(const QString& productId, int callbackType);
    void abortAll();

private:
    // The download limit of the settings, read again whenever they change.
    void applyRateSetting();

    QNetworkAccessManager* m_network = nullptr;
    QTimer m_safetyNet{this};
    ManageThread* m_manager;
    TransferTable* m_transfers;
    int m_stallTimeoutMs = 0;
    // The live workers by product; only this thread reads it, so a worker already deleted is never reached.
    QMap<QString, QPointer<DownloadThread>> m_workers;
    // Products whose start the task store refused; the queue passes them by until they are asked for again.
    QHash<QString, quint64> m_unrecorded; // product -> ticket of its failed start
    // One rate for all transfers together.
    DownloadRateLimit m_rateLimit{this};
};
