// Fetches a launcher update with the client's LauncherDownload into a temporary application directory and prints
// what it took:
//   bench_launcher URL MD5
// Output: one line "bytes=N seconds=S mib_per_s=R rss_growth_kib=K" once the file is in place and checked, exit
// code 1 when it was not kept.

#include "ProcStatus.h"
#include "update/LauncherDownload.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: bench_launcher URL MD5\n");
        return 2;
    }
    QTemporaryDir appDir;
    LauncherDownload download(appDir.path());
    const qint64 rssBefore = procStatusKib("VmRSS");
    QElapsedTimer timer;
    int exitCode = 1;
    QObject::connect(&download, &LauncherDownload::finished, &app, [&](bool ok, const QString& message) {
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (!ok) {
            std::fprintf(stderr, "bench_launcher: not kept: %s\n", qPrintable(message));
        } else {
            const qint64 bytes = QFileInfo(LauncherDownload::updateFilePath(appDir.path())).size();
            std::printf("bytes=%lld seconds=%.3f mib_per_s=%.1f rss_growth_kib=%lld\n", static_cast<long long>(bytes),
                        seconds, bytes / 1048576.0 / seconds,
                        static_cast<long long>(procStatusKib("VmHWM") - rssBefore));
            exitCode = 0;
        }
        app.quit();
    });
    timer.start();
    if (download.updateMainexe(arguments.at(1), arguments.at(2)) != LauncherDownload::Request::Started) {
        std::fprintf(stderr, "bench_launcher: the request was not started\n");
        return 1;
    }
    app.exec();
    return exitCode;
}
