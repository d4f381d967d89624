// Downloads one URL into a file with the client's DownloadThread and prints what it took:
//   bench_download URL OUTPUT [--slow-disk-ms N]
// With --slow-disk-ms every batch of data written costs N ms more, as on a slow disk; the peak RSS
// shows whether the client then holds the body in memory instead of slowing the transfer down.
// Output: one line "bytes=N seconds=S mib_per_s=R rss_growth_kib=K" on success, exit code 1 on failure.

#include "ProcStatus.h"
#include "tasks/DownloadThread.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextStream>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    int slowDiskMs = 0;
    if (arguments.size() == 5 && arguments.at(3) == QLatin1String("--slow-disk-ms"))
        slowDiskMs = arguments.at(4).toInt();
    else if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: bench_download URL OUTPUT [--slow-disk-ms N]\n");
        return 2;
    }
    const QString url = arguments.at(1);
    const QString output = arguments.at(2);
    QFile::remove(output);

    QNetworkAccessManager network;
    DownloadThread worker;
    worker.setTaskInfo(QStringLiteral("1"), QStringLiteral("1"), url, output, QString(), QString());
    worker.setStartOffset(0);

    int exitCode = 1;
    qint64 bytes = 0;
    QObject::connect(&worker, &DownloadThread::workFinish, &app,
                     [&](QString, QString, qlonglong size, QString, QString, QString) {
                         bytes = size;
                         exitCode = 0;
                         app.quit();
                     });
    QObject::connect(&worker, &DownloadThread::workRunErrored, &app, [&](QString, QString, QString message) {
        std::fprintf(stderr, "bench_download: %s\n", qPrintable(message));
        app.quit();
    });
    QObject::connect(&worker, &DownloadThread::workAbort, &app, [&](QString, QString, qlonglong, int) {
        std::fprintf(stderr, "bench_download: aborted\n");
        app.quit();
    });

    // Peak growth is measured from here, with the event loop and the network stack set up.
    const qint64 baseline = procStatusKib("VmRSS");
    QElapsedTimer timer;
    timer.start();
    QNetworkReply* reply = worker.start(&network, QStringLiteral("0"));
    if (slowDiskMs > 0) {
        // Runs after the worker's own handler has written the batch.
        QObject::connect(reply, &QNetworkReply::readyRead, &app, [slowDiskMs] { QThread::msleep(slowDiskMs); });
    }
    app.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (exitCode != 0)
        return exitCode;

    QTextStream(stdout) << "bytes=" << bytes << " seconds=" << QString::number(seconds, 'f', 3)
                        << " mib_per_s=" << QString::number(bytes / 1048576.0 / seconds, 'f', 1)
                        << " rss_growth_kib=" << (procStatusKib("VmHWM") - baseline) << '\n';
    return 0;
}
