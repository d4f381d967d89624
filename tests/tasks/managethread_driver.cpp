// A process that runs the task pipeline for one download, so that a test can kill it mid-transfer.
//
//     managethread_driver APPDIR PRODUCTID URL
//
// Prints every status report as one tab-separated line (report, product, status, tips, rate, speed, size) and
// exits 0 once the download is complete, 1 when it failed.
#include "app/QApi.h"
#include "tasks/ManageThread.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 4) {
        std::fprintf(stderr, "usage: managethread_driver APPDIR PRODUCTID URL\n");
        return 2;
    }
    QApi::setApplicationDirOverride(arguments.at(1));
    const QString productId = arguments.at(2);

    ManageThread manager;
    // The download alone: the finished file waits at 2.
    manager.setInstallsDownloads(false);
    QObject::connect(&manager, &ManageThread::updateDownloadTaskStatus, &app,
                     [&](const QString&, const QString& id, int status, const QString& tips, const QString& rate,
                         const QString& runRate, bool, const QString& size) {
                         const QByteArray line = QStringLiteral("report\t%1\t%2\t%3\t%4\t%5\t%6\n")
                                                     .arg(id)
                                                     .arg(status)
                                                     .arg(tips, rate, runRate, size)
                                                     .toUtf8();
                         std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
                         std::fflush(stdout);
                         if (id == productId && (status == ManageThread::Downloaded || status == ManageThread::Failed))
                             QCoreApplication::exit(status == ManageThread::Downloaded ? 0 : 1);
                     });
    manager.start();
    manager.createTask(productId, QStringLiteral("Game ") + productId, arguments.at(3),
                       QStringLiteral("APP_PATH/start.sh"), QString(), QString(), QStringLiteral("1"), QString(),
                       QStringLiteral("1"), QStringLiteral("1.0.0"));
    return app.exec();
}
