// Showing a file in the file manager through the freedesktop interface, against a private session bus with a
// stand-in file manager on it.

#include "platform/linux/LinuxPlatform.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Answers ShowItems like a file manager and remembers what it was asked.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

signals:
    void asked(const QStringList& uris, const QString& startupId);

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        shown += uris;
        emit asked(uris, startupId);
    }
};

} // namespace

class TestFileManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noFileManagerAnswers();
    void fileManagerShowsTheItem();

private:
    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_address;
    QThread m_serviceThread;
};

void TestFileManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                 QStringLiteral("--print-address=1"),
                 QStringLiteral("--address=unix:path=") + m_dir.filePath(QStringLiteral("bus"))});
    QVERIFY2(m_bus.waitForStarted(10000), "dbus-daemon is needed (package dbus-daemon)");
    while (!m_bus.canReadLine())
        QVERIFY(m_bus.waitForReadyRead(10000));
    m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    // The client's session bus is this one, before anything connects to a session bus.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    m_serviceThread.start();
}

void TestFileManager::cleanupTestCase()
{
    m_serviceThread.quit();
    m_serviceThread.wait();
    m_bus.terminate();
    m_bus.waitForFinished(10000);
}

void TestFileManager::noFileManagerAnswers()
{
    LinuxPlatform platform;
    QVERIFY(!platform.showItemInFileManager(m_dir.path()));
}

void TestFileManager::fileManagerShowsTheItem()
{
    // The stand-in answers on a thread of its own: the client's call waits for the answer on this one.
    QDBusConnection service = QDBusConnection::connectToBus(m_address, QStringLiteral("fake-file-manager"));
    QVERIFY(service.isConnected());
    FakeFileManager manager;
    manager.moveToThread(&m_serviceThread);
    QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                   QDBusConnection::ExportAllSlots));
    QVERIFY(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    const QString file = m_dir.filePath(QStringLiteral("游戏 包.zip"));
    LinuxPlatform platform;
    QSignalSpy asked(&manager, &FakeFileManager::asked);
    QVERIFY(platform.showItemInFileManager(file));
    QTRY_COMPARE(asked.count(), 1);
    QCOMPARE(asked.first().value(0).toStringList(),
             QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)});
    QCOMPARE(QUrl(asked.first().value(0).toStringList().first()).toLocalFile(), file);

    service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QMetaObject::invokeMethod(
        &manager, [&manager] { manager.moveToThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
}

QTEST_GUILESS_MAIN(TestFileManager)
#include "tst_filemanager.moc"
