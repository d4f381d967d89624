// Runs the client's task pipeline on downloads of one URL under the download limit of the settings file in APPDIR
// and measures how fast their files grow, and how fast the storefront sends meanwhile:
//   bench_ratelimit APPDIR URL SECONDS DOWNLOADS [WARMUP_SECONDS]
// The measurement starts WARMUP_SECONDS (default 2) after every download has reported progress, once the socket
// buffers that fill ahead of any limit are full, and lasts SECONDS. Output: one line
// "downloads=N seconds=S bytes=B kib_per_s=R sent_kib_per_s=W" (all downloads together; W from the storefront's
// /control/stats for the URL's path), then one "download=I bytes=B kib_per_s=R" line per download; exit code 1
// when a download failed or never started.

#include "app/QApi.h"
#include "tasks/ManageThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

qint64 bytesOnDisk(const QString& productId)
{
    qint64 total = 0;
    for (const QFileInfo& file : QDir(ManageThread::gamesDirectory(productId)).entryInfoList(QDir::Files))
        total += file.size();
    return total;
}

// The bytes the storefront has sent for the path of `url` so far.
qint64 bytesSent(QNetworkAccessManager& network, const QUrl& url)
{
    QUrl stats = url;
    stats.setPath(QStringLiteral("/control/stats"));
    QNetworkReply* reply = network.get(QNetworkRequest(stats));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QJsonObject paths =
        QJsonDocument::fromJson(reply->readAll()).object().value("data").toObject().value("paths").toObject();
    reply->deleteLater();
    return qint64(paths.value(url.path()).toObject().value("bytes").toDouble());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5 && arguments.size() != 6) {
        std::fprintf(stderr, "usage: bench_ratelimit APPDIR URL SECONDS DOWNLOADS [WARMUP_SECONDS]\n");
        return 2;
    }
    QApi::setApplicationDirOverride(arguments.at(1));
    const QString url = arguments.at(2);
    const double seconds = arguments.at(3).toDouble();
    const int downloads = arguments.at(4).toInt();
    const double warmup = arguments.size() == 6 ? arguments.at(5).toDouble() : 2.0;
    QStringList products;
    for (int i = 0; i < downloads; ++i)
        products << QString::number(9100 + i);

    ManageThread manager;
    QNetworkAccessManager network;
    qint64 sentAtStart = 0;
    QSet<QString> progressing;
    int exitCode = 0;
    QList<qint64> startBytes;
    QElapsedTimer measured;
    QTimer warming;
    warming.setSingleShot(true);
    QTimer end;
    end.setSingleShot(true);
    QObject::connect(&warming, &QTimer::timeout, &app, [&] {
        for (const QString& productId : qAsConst(products))
            startBytes << bytesOnDisk(productId);
        measured.start();
        sentAtStart = bytesSent(network, QUrl(url));
        end.start(int(seconds * 1000));
    });

    QObject::connect(&manager, &ManageThread::updateDownloadTaskStatus, &app,
                     [&](const QString&, const QString& id, int status, const QString&, const QString&,
                         const QString& runRate, bool, const QString&) {
                         if (status == ManageThread::Failed || status == ManageThread::Downloaded) {
                             std::fprintf(stderr, "bench_ratelimit: download %s ended (status %d) before the end\n",
                                          qPrintable(id), status);
                             exitCode = 1;
                             app.quit();
                             return;
                         }
                         if (status != ManageThread::Downloading || runRate.isEmpty() || measured.isValid() ||
                             warming.isActive())
                             return;
                         progressing.insert(id);
                         if (progressing.size() < downloads || warming.isActive())
                             return;
                         warming.start(int(warmup * 1000));
                     });
    QObject::connect(&end, &QTimer::timeout, &app, [&] {
        const qint64 sent = bytesSent(network, QUrl(url)) - sentAtStart;
        const double elapsed = measured.nsecsElapsed() / 1e9;
        qint64 total = 0;
        QStringList lines;
        for (int i = 0; i < downloads; ++i) {
            const qint64 bytes = bytesOnDisk(products.at(i)) - startBytes.at(i);
            total += bytes;
            lines << QStringLiteral("download=%1 bytes=%2 kib_per_s=%3")
                         .arg(i + 1)
                         .arg(bytes)
                         .arg(bytes / 1024.0 / elapsed, 0, 'f', 1);
        }
        QTextStream out(stdout);
        out << "downloads=" << downloads << " seconds=" << QString::number(elapsed, 'f', 3) << " bytes=" << total
            << " kib_per_s=" << QString::number(total / 1024.0 / elapsed, 'f', 1)
            << " sent_kib_per_s=" << QString::number(sent / 1024.0 / elapsed, 'f', 1) << '\n';
        for (const QString& line : qAsConst(lines))
            out << line << '\n';
        app.quit();
    });
    QTimer::singleShot(60000, &app, [&] {
        if (!measured.isValid()) {
            std::fprintf(stderr, "bench_ratelimit: the downloads did not start\n");
            exitCode = 1;
            app.quit();
        }
    });

    manager.start();
    for (const QString& productId : qAsConst(products))
        manager.createTask(productId, QStringLiteral("Bench ") + productId, url, QString(), QString(), QString(),
                           QStringLiteral("1"), QString(), QStringLiteral("1"), QStringLiteral("1.0.0"));
    app.exec();
    // Stopped as the client stops it: the transfers are paused and their reports handled.
    QEventLoop stopped;
    QObject::connect(&manager, &QThread::finished, &stopped, &QEventLoop::quit);
    manager.wantManageThreadQuit();
    if (!manager.isFinished())
        stopped.exec();
    return exitCode;
}
