// Unpacks one archive through the client's install flow, for bench/install/run.
//
//     bench_install APPDIR ARCHIVE
//
// APPDIR is an application directory with the archiver in it; ARCHIVE is put into the product's download folder
// (hard-linked) as a finished download and installed as the client installs one: the archiver run by the task
// manager, its output read, the install folder measured every 400 ms, the version file and the unpack list
// written. Prints "wall_ms=N cpu_ms=N reports=N files=N": the time from the start of the install step to the
// "ready" report, the CPU time of this process meanwhile (the archiver, a child, not counted), the progress
// reports sent and the entries unpacked. Exits 0 when the game was installed.
#include "app/QApi.h"
#include "tasks/GameFolders.h"
#include "tasks/ManageThread.h"
#include "tasks/TaskManager.h"
#include "tasks/UnpackManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

double processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: bench_install APPDIR ARCHIVE\n");
        return 2;
    }
    const QString appDir = QDir(arguments.at(1)).absolutePath();
    const QString archive = QFileInfo(arguments.at(2)).absoluteFilePath();
    const QString productId = QStringLiteral("1001");
    QFile config(appDir + QStringLiteral("/config"));
    // The archive is kept after the unpack (it is only a link to the benchmark's file).
    if (!config.open(QIODevice::WriteOnly) || config.write(R"({"apiHost":"http://127.0.0.1:9/","useHidiffz":"1"})") < 0)
        return 2;
    config.close();
    QApi::setApplicationDirOverride(appDir);

    const QString savePath =
        GameFolders::games(productId) + QStringLiteral("/20240501120000_") + QFileInfo(archive).fileName();
    QDir().mkpath(GameFolders::games(productId));
    QFile::remove(savePath);
    if (::link(QFile::encodeName(archive).constData(), QFile::encodeName(savePath).constData()) != 0 &&
        !QFile::copy(archive, savePath)) {
        std::fprintf(stderr, "bench_install: cannot put %s into %s\n", qPrintable(archive), qPrintable(savePath));
        return 2;
    }
    TaskManager* store = TaskManager::instance();
    store->insertDownloadTask(productId, QStringLiteral("Bench"), QStringLiteral("http://127.0.0.1:9/game.zip"),
                              QStringLiteral("APP_PATH/start.sh"), QString(), QString(), QStringLiteral("1"), QString(),
                              QStringLiteral("1"), QStringLiteral("1.0.0"));
    store->setFinished(store->getTask(productId).value(QStringLiteral("id")), ManageThread::Downloaded,
                       QFileInfo(savePath).size(), savePath);

    ManageThread manager;
    int reports = 0;
    int result = 1;
    QElapsedTimer wall;
    double cpuAtStart = 0;
    QObject::connect(
        &manager, &ManageThread::updateDownloadTaskStatus, &app,
        [&](const QString&, const QString&, int status, const QString&, const QString&, const QString&, bool,
            const QString&) {
            if (status == ManageThread::Unpacking)
                ++reports;
            if (status != ManageThread::Installed && status != ManageThread::UnpackFailed &&
                status != ManageThread::Downloaded)
                return;
            if (status == ManageThread::Downloaded)
                return; // the free-space note comes as 2 "wufaanzhuang"
            const qint64 wallMs = wall.elapsed();
            const double cpuMs = processCpuMs() - cpuAtStart;
            const int files =
                UnpackManifest(GameFolders::manifestFile(productId), GameFolders::install(productId)).entries().size();
            std::printf("wall_ms=%lld cpu_ms=%.0f reports=%d files=%d\n", static_cast<long long>(wallMs), cpuMs,
                        reports, files);
            std::fflush(stdout);
            result = status == ManageThread::Installed ? 0 : 1;
            QCoreApplication::exit(result);
        });
    QMetaObject::invokeMethod(
        &app,
        [&] {
            cpuAtStart = processCpuMs();
            wall.start();
            manager.doInstallDownloadFile(productId, savePath, QString(), QStringLiteral("APP_PATH/start.sh"));
        },
        Qt::QueuedConnection);
    app.exec();
    return result;
}
