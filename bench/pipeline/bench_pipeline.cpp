// Runs the task pipeline for the benchmarks in bench/pipeline/run.
//
//     bench_pipeline idle SECONDS       the task manager with no task: CPU time of its pipeline thread
//     bench_pipeline busypoll SECONDS   the peer: a pipeline that polls the queue every 200 microseconds
//     bench_pipeline download APPDIR PRODUCTID URL
//                                       one download; a failed attempt is started again, as the user would,
//                                       until the file is complete
//
// The CPU modes print "cpu_ms=N wall_ms=N"; download prints "attempts=N" and exits 0 once the file is complete.
#include "app/QApi.h"
#include "tasks/ManageThread.h"
#include "tasks/TaskManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

// On-CPU time of one thread of this process in milliseconds, found by its name; -1 when there is none.
double threadCpuMs(const QByteArray& name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name)
            continue;
        // schedstat: nanoseconds on the CPU, then waiting, then time slices.
        QFile schedstat(tasks.filePath(tid + QStringLiteral("/schedstat")));
        if (schedstat.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> fields = schedstat.readAll().split(' ');
            if (!fields.isEmpty())
                return fields.first().toDouble() / 1e6;
        }
        QFile stat(tasks.filePath(tid + QStringLiteral("/stat")));
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            const double ticks = fields.value(11).toDouble() + fields.value(12).toDouble(); // utime, stime
            return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        }
    }
    return -1;
}

// The queue loop as first designed: wake every 200 microseconds, deliver events, read the waiting rows.
class BusyPoll final : public QThread
{
public:
    std::atomic<bool> stop{false};

protected:
    void run() override
    {
        static QMutex taskMutex;
        while (!stop.load()) {
            QCoreApplication::processEvents();
            QList<TaskRecord> waiting;
            {
                QMutexLocker lock(&taskMutex);
                waiting = TaskManager::instance()->pendingTasks();
            }
            if (waiting.isEmpty())
                usleep(200);
        }
    }
};

int measure(QCoreApplication& app, int seconds, const QByteArray& threadName, const std::function<void()>& stop)
{
    QElapsedTimer wall;
    double before = -1;
    // Measured after a second of warm-up, so that start-up work is not counted.
    QTimer::singleShot(1000, &app, [&] {
        before = threadCpuMs(threadName);
        wall.start();
    });
    QTimer::singleShot(1000 + seconds * 1000, &app, [&] {
        const double after = threadCpuMs(threadName);
        if (before < 0 || after < 0) {
            std::fprintf(stderr, "bench_pipeline: no thread named %s\n", threadName.constData());
            app.exit(1);
            return;
        }
        std::printf("cpu_ms=%.3f wall_ms=%lld\n", after - before, static_cast<long long>(wall.elapsed()));
        std::fflush(stdout);
        app.exit(0);
    });
    const int code = app.exec();
    stop();
    return code;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString mode = arguments.value(1);

    if (mode == QLatin1String("idle") || mode == QLatin1String("busypoll")) {
        const int seconds = arguments.value(2, QStringLiteral("10")).toInt();
        QTemporaryDir appDir;
        QApi::setApplicationDirOverride(appDir.path());
        TaskManager::instance();
        if (mode == QLatin1String("idle")) {
            ManageThread manager;
            manager.start();
            return measure(app, seconds, "ManageThread", [&] {
                manager.wantManageThreadQuit();
                manager.wait();
            });
        }
        BusyPoll poll;
        poll.setObjectName(QStringLiteral("BusyPoll"));
        poll.start();
        return measure(app, seconds, "BusyPoll", [&] {
            poll.stop = true;
            poll.wait();
        });
    }

    if (mode == QLatin1String("download") && arguments.size() == 5) {
        QApi::setApplicationDirOverride(arguments.at(2));
        const QString productId = arguments.at(3);
        const QString url = arguments.at(4);
        ManageThread manager;
        int attempts = 0;
        auto attempt = [&] {
            ++attempts;
            manager.createTask(productId, QStringLiteral("Game ") + productId, url, QString(), QString(), QString(),
                               QStringLiteral("1"), QString(), QStringLiteral("1"), QStringLiteral("1.0.0"));
        };
        QObject::connect(&manager, &ManageThread::updateDownloadTaskStatus, &app,
                         [&](const QString&, const QString& id, int status) {
                             if (id != productId)
                                 return;
                             if (status == ManageThread::Downloaded) {
                                 std::printf("attempts=%d\n", attempts);
                                 std::fflush(stdout);
                                 app.exit(0);
                             } else if (status == ManageThread::Failed) {
                                 QTimer::singleShot(50, &app, attempt);
                             }
                         });
        manager.start();
        attempt();
        return app.exec();
    }

    std::fprintf(stderr, "usage: bench_pipeline idle|busypoll [SECONDS] | download APPDIR PRODUCTID URL\n");
    return 2;
}
