#include "app/CTool.h"
#include "app/QApi.h"
#include "app/SingleInstance.h"
#include "app/TranslationFiles.h"
#include "baselibs/Json.h"
#include "platform/Platform.h"
#include "shell/main/ClientWindows.h"
#include "update/LauncherDownload.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QProcess>
#include <QTranslator>

#include <vector>

int main(int argc, char* argv[])
{
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);

    // Built before the application object, so it finds its directory through the program path.
    if (QApi::instance()->systemConf(QStringLiteral("deviceJiasu"), QStringLiteral("1")) != QLatin1String("1")) {
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL, true);
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    }

    Platform::instance()->installCrashHandler();
    Json::setCheckReporter(&CTool::jsonCheckReporter);

    // Web security keeps frames and pop-ups of other sites away from the storefront page, its token and its
    // bridge. A deployment whose storefront still needs cross-origin access may turn it off with
    // "disableWebSecurity": "1" in config, knowing that any site framed or opened by the storefront then reaches
    // the bridge too.
    static char disableWebSecurity[] = "--disable-web-security";
    static std::vector<char*> arguments(argv, argv + argc);
    if (QApi::instance()->configString(QStringLiteral("disableWebSecurity")) == QLatin1String("1"))
        arguments.push_back(disableWebSecurity);
    static int argumentCount = int(arguments.size());
    arguments.push_back(nullptr);
    QApplication app(argumentCount, arguments.data());

    QTranslator translator;

    QApi::resetInstance();
    QApi* api = QApi::instance();

    if (api->apiHost().isEmpty()) {
        QMessageBox box(QMessageBox::Critical, api->appName(), QStringLiteral("应用程序文件缺失，请重新安装游戏"),
                        QMessageBox::Ok);
        box.exec();
        return 0;
    }

    // A language without a catalogue of its own falls back to one that exists: keys are not texts for users.
    if (!TranslationFiles::load(translator, api->applicationDir(), api->lang()).isEmpty())
        QCoreApplication::installTranslator(&translator);

    SingleInstance singleInstance(QStringLiteral("tarvopclaucher") + api->productCode());
    if (api->single() == QLatin1String("1") && !singleInstance.claim()) {
        QCoreApplication::quit();
        return -1;
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral("icon.ico")));

    if (api->isDebug())
        qInstallMessageHandler(&CTool::messageHandler);

    // The updater starts the client again with this set. Should the update file outlive the updater, that start
    // runs the client instead of handing over once more, and over and over.
    const bool updaterJustRan = qEnvironmentVariableIsSet("GAMECENTER_UPDATE_HANDED_OVER");
    qunsetenv("GAMECENTER_UPDATE_HANDED_OVER");
    const QString pendingUpdate = LauncherDownload::updateFilePath(api->applicationDir());
    if (!updaterJustRan && QFile::exists(pendingUpdate)) {
        // Beside the program, never from the working directory: whoever chose that folder must not choose what runs.
        const QString updater =
            api->applicationDir() + QLatin1Char('/') + Platform::instance()->programFileName("tarvopcbox_updater");
        if (QFile::exists(updater) && QProcess::startDetached(updater, {}, api->applicationDir())) {
            QCoreApplication::quit();
            return -1;
        }
    }

    ClientWindows windows;
    QObject::connect(&singleInstance, &SingleInstance::activationRequested, &windows, &ClientWindows::activate);
    QObject::connect(&windows, &ClientWindows::applicationExitRequested, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);
    windows.start();
    return app.exec();
}
