#pragma once

#include <QMap>
#include <QMutex>
#include <QSet>
#include <QString>

class DownloadThread;

// The transfers that run or are about to, shared by the task manager's slots (GUI thread) and the pipeline
// thread. `mutex` is the task mutex: every member is read and written with it held, and it is taken before the
// task store's own mutex, never after.
struct TransferTable
{
    static constexpr int kMaxActive = 3;

    QMutex mutex;
    // Product id to its running worker. The GUI thread only tests membership: the workers belong to the
    // pipeline thread, which may delete one before its report has been handled here.
    QMap<QString, DownloadThread*> activeDownloads;
    // Products whose start has been handed to the pipeline thread and not yet carried out. They count as
    // running, so that neither a second start nor a fourth transfer can slip in meanwhile.
    QSet<QString> reserved;
    bool quitRequested = false;

    int busy() const { return activeDownloads.size() + reserved.size(); }
    bool isRunning(const QString& productId) const
    {
        return activeDownloads.contains(productId) || reserved.contains(productId);
    }
};
