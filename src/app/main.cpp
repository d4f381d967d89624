#include "app/CTool.h"
#include "app/QApi.h"
#include "app/SingleInstance.h"
#include "baselibs/Json.h"
#include "platform/Platform.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QTranslator>
#include <QVBoxLayout>

#include <vector>

namespace {

// The storefront window arrives with the web shell; until then the client
// shows a plain window with the product's title, which is what a second start brings forward.
class PlaceholderWindow final : public QWidget
{
public:
    explicit PlaceholderWindow(const QString& title)
    {
        setWindowTitle(title);
        resize(1280, 730);
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(title, this), 0, Qt::AlignCenter);
    }

    void bringToFront()
    {
        show();
        showNormal();
        raise();
        activateWindow();
    }
};

} // namespace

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

    // Storefront pages call the storefront's own API from local pages, which the web engine forbids by default.
    static char disableWebSecurity[] = "--disable-web-security";
    static std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(disableWebSecurity);
    arguments.push_back(nullptr);
    static int argumentCount = argc + 1;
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

    if (translator.load(api->applicationDir() + QStringLiteral("/Translation_") + api->lang() + QStringLiteral(".qm")))
        QCoreApplication::installTranslator(&translator);

    SingleInstance singleInstance(QStringLiteral("tarvopclaucher") + api->productCode());
    if (api->single() == QLatin1String("1") && !singleInstance.claim()) {
        QCoreApplication::quit();
        return -1;
    }

    QApplication::setWindowIcon(QIcon(QStringLiteral("icon.ico")));

    if (api->isDebug())
        qInstallMessageHandler(&CTool::messageHandler);

    const QString pendingUpdate =
        api->applicationDir() + QStringLiteral("/Data/update/") + Platform::instance()->programFileName("launcher");
    if (QFile::exists(pendingUpdate)) {
        const QString updater =
            QDir::currentPath() + QLatin1Char('/') + Platform::instance()->programFileName("tarvopcbox_updater");
        if (QFile::exists(updater) && QProcess::startDetached(updater, {})) {
            QCoreApplication::quit();
            return -1;
        }
    }

    PlaceholderWindow window(api->appName());
    QObject::connect(&singleInstance, &SingleInstance::activationRequested, &window, [&window] {
        qDebug() << "activation request from a second start";
        window.bringToFront();
    });
    window.show();
    return app.exec();
}
