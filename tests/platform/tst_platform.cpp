#include "platform/Platform.h"
#include "platform/linux/LinuxPlatform.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void killEndsOnlyExactName();
    void autostartEntry();
    void executablePath();
};

void TestPlatform::killEndsOnlyExactName()
{
    // Two copies of sleep under names that differ only by a suffix.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("gc-test-helper"));
    const QString similar = dir.filePath(QStringLiteral("gc-test-helper2"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), target));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), similar));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    QFile::setPermissions(similar, QFile::ReadOwner | QFile::ExeOwner);

    QProcess victim, bystander;
    victim.start(target, {QStringLiteral("60")});
    bystander.start(similar, {QStringLiteral("60")});
    QVERIFY(victim.waitForStarted());
    QVERIFY(bystander.waitForStarted());

    Platform::instance()->killProcesses(QStringLiteral("gc-test-helper"));
    QVERIFY(victim.waitForFinished(5000));
    QCOMPARE(bystander.state(), QProcess::Running);

    Platform::instance()->killProcesses(QStringLiteral("no-such-program-name"));
    QCOMPARE(bystander.state(), QProcess::Running);
    bystander.kill();
    bystander.waitForFinished();
}

void TestPlatform::autostartEntry()
{
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString file = config.filePath(QStringLiteral("autostart/My Game Center.desktop"));
    QCOMPARE(LinuxPlatform::autostartFile(QStringLiteral("My Game Center")), file);

    Platform* platform = Platform::instance();
    // Removing an entry that was never written succeeds.
    QVERIFY(platform->setLaunchAtLogon(QStringLiteral("My Game Center"), QStringLiteral("/opt/gc/gamecenter"), false));
    QVERIFY(platform->setLaunchAtLogon(QStringLiteral("My Game Center"), QStringLiteral("/opt/my \"gc\"/gamecenter"),
                                       true));
    QFile entry(file);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    QVERIFY(text.contains("Exec=\"/opt/my \\\"gc\\\"/gamecenter\"\n"));
    QVERIFY(text.contains("Name=My Game Center\n"));
    entry.close();

    QVERIFY(platform->setLaunchAtLogon(QStringLiteral("My Game Center"), QString(), false));
    QVERIFY(!QFile::exists(file));
    qunsetenv("XDG_CONFIG_HOME");
}

void TestPlatform::executablePath()
{
    QCOMPARE(Platform::instance()->executablePath(), QCoreApplication::applicationFilePath());
    QCOMPARE(Platform::instance()->programFileName(QStringLiteral("7z")), QStringLiteral("7z"));
    if (QFile::exists(QStringLiteral("/etc/machine-id")))
        QVERIFY(!Platform::instance()->machineIdentity().isEmpty());
}

QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
