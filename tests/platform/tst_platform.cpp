/*
 * Exercises the platform layer and two file helpers through Qt Test. It covers ending processes by
 * exact program name, the autostart desktop entry under XDG_CONFIG_HOME, and runtime-folder
 * selection, both as a pure decision over RuntimeFolder::Status values and against real folders
 * named by XDG_RUNTIME_DIR. It also covers size-limited reading that accepts regular files only,
 * and tree removal that leaves symlink targets alone. Tests that change environment variables set
 * them before calling into Platform or RuntimeFolder and put them back afterwards. Each
 * data-driven slot pairs with a _data function whose rows it reads by column name.
 */
#include "platform/FileSafety.h"
#include "platform/Platform.h"
#include "platform/RuntimeFolder.h"
#include "platform/linux/LinuxPlatform.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Registers RuntimeFolder::Status with Qt's meta-type system so it can serve as a QTest data
// column and be read back with QFETCH.
Q_DECLARE_METATYPE(RuntimeFolder::Status)

class TestPlatform : public QObject
{
    Q_OBJECT

private slots:
    void killEndsOnlyExactName();
    void autostartEntry();
    void executablePath();
    void runtimeFolderChoice_data();
    void runtimeFolderChoice();
    void runtimeFolderForUser_data();
    void runtimeFolderForUser();
    void readRegularFile_data();
    void readRegularFile();
    void removeTreeKeepsLinkTargets();
};

// Passes only if killProcesses matches the whole program name and, when given a folder, the
// program's folder too; a program whose name merely starts with the target must survive.
void TestPlatform::killEndsOnlyExactName()
{
    // Two copies of sleep under names that differ only by a suffix.
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("gc-test-helper"));
    // Differs from the target only by a trailing "2", so any prefix match would also end the
    // bystander.
    const QString similar = dir.filePath(QStringLiteral("gc-test-helper2"));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), target));
    QVERIFY(QFile::copy(QStringLiteral("/bin/sleep"), similar));
    // Gives the owner read and execute rights so QProcess can start the copies.
    QFile::setPermissions(target, QFile::ReadOwner | QFile::ExeOwner);
    QFile::setPermissions(similar, QFile::ReadOwner | QFile::ExeOwner);

    // The victim is expected to die on each matching call; the bystander must still be running
    // after every call.
    QProcess victim, bystander;
    victim.start(target, {QStringLiteral("60")});
    bystander.start(similar, {QStringLiteral("60")});
    QVERIFY(victim.waitForStarted());
    QVERIFY(bystander.waitForStarted());

    // A folder narrows it down to programs in that folder.
    QTemporaryDir elsewhere;
    // The victim lives in dir, not in elsewhere, so this call must leave it running; the state is
    // checked straight away.
    Platform::instance()->killProcesses(QStringLiteral("gc-test-helper"), elsewhere.path());
    QCOMPARE(victim.state(), QProcess::Running);
    Platform::instance()->killProcesses(QStringLiteral("gc-test-helper"), dir.path());
    QVERIFY(victim.waitForFinished(5000));
    // Restarted so the unrestricted call below has a process to end.
    victim.start(target, {QStringLiteral("60")});
    QVERIFY(victim.waitForStarted());

    // With no folder, any process with exactly this name is ended wherever it lives.
    Platform::instance()->killProcesses(QStringLiteral("gc-test-helper"));
    QVERIFY(victim.waitForFinished(5000));
    QCOMPARE(bystander.state(), QProcess::Running);

    // An unknown name ends nothing and is not treated as an error.
    Platform::instance()->killProcesses(QStringLiteral("no-such-program-name"));
    QCOMPARE(bystander.state(), QProcess::Running);
    // The test stops the bystander itself, because no killProcesses call was meant to.
    bystander.kill();
    bystander.waitForFinished();
}

void TestPlatform::autostartEntry()
{
    QTemporaryDir config;
    // Points the XDG config folder at a temporary folder so the entry is written there rather than
    // in the user's real configuration; autostartFile keeps the spaces of the name in the file
    // name.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString file = config.filePath(QStringLiteral("autostart/My Game Center.desktop"));
    QCOMPARE(LinuxPlatform::autostartFile(QStringLiteral("My Game Center")), file);

    Platform* platform = Platform::instance();
    // Removing an entry that was never written succeeds.
    QVERIFY(platform->setLaunchAtLogon(QStringLiteral("My Game Center"), QStringLiteral("/opt/gc/gamecenter"), false));
    // The program path holds a space and double quotes, to check how the Exec line quotes it.
    QVERIFY(platform->setLaunchAtLogon(QStringLiteral("My Game Center"), QStringLiteral("/opt/my \"gc\"/gamecenter"),
                                       true));
    QFile entry(file);
    QVERIFY(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    QVERIFY(text.startsWith("[Desktop Entry]\n"));
    // Expects the whole path inside double quotes, with each inner quote escaped by a backslash:
    // /opt/my "gc"/gamecenter becomes "/opt/my \"gc\"/gamecenter".
    QVERIFY(text.contains("Exec=\"/opt/my \\\"gc\\\"/gamecenter\"\n"));
    QVERIFY(text.contains("Name=My Game Center\n"));
    entry.close();

    // Disabling passes no program path, so removing the entry must not depend on one.
    QVERIFY(platform->setLaunchAtLogon(QStringLiteral("My Game Center"), QString(), false));
    QVERIFY(!QFile::exists(file));
    qunsetenv("XDG_CONFIG_HOME");
}

void TestPlatform::executablePath()
{
    QCOMPARE(Platform::instance()->executablePath(), QCoreApplication::applicationFilePath());
    // On this platform the program file name comes back unchanged, with no suffix added.
    QCOMPARE(Platform::instance()->programFileName(QStringLiteral("7z")), QStringLiteral("7z"));
    // Checked only where the machine-id file exists, so machines without one do not fail.
    if (QFile::exists(QStringLiteral("/etc/machine-id")))
        QVERIFY(!Platform::instance()->machineIdentity().isEmpty());
}

// Judging by the row names, the first Status flag marks a real folder (false means a link or a
// file), the second marks ownership by the current user, and the third holds the permission bits.
// An empty chosen value means no folder is usable.
void TestPlatform::runtimeFolderChoice_data()
{
    QTest::addColumn<QString>("runtimeDir");
    QTest::addColumn<RuntimeFolder::Status>("runtime");
    QTest::addColumn<RuntimeFolder::Status>("fallback");
    QTest::addColumn<QString>("chosen");

    const RuntimeFolder::Status mine{true, true, 0700};
    // Value-initialized: both flags false and mode 0, which these rows use for a folder that does
    // not exist.
    const RuntimeFolder::Status missing{};
    const QString run = QStringLiteral("/run/user/1000");
    const QString cache = QStringLiteral("/home/me/.cache/gc/run");
    QTest::newRow("runtime folder of the user") << run << mine << missing << run;
    QTest::newRow("no runtime folder set") << QString() << mine << mine << cache;
    QTest::newRow("runtime folder missing") << run << missing << mine << cache;
    // Mode 0755 lets others read, so the runtime folder is refused and the fallback is taken.
    QTest::newRow("runtime folder readable by others")
        << run << RuntimeFolder::Status{true, true, 0755} << mine << cache;
    QTest::newRow("runtime folder of another user") << run << RuntimeFolder::Status{true, false, 0700} << mine << cache;
    QTest::newRow("runtime folder a link or a file")
        << run << RuntimeFolder::Status{false, true, 0700} << mine << cache;
    // A relative path is refused even though its status is fine.
    QTest::newRow("runtime folder relative") << "run/user" << mine << mine << cache;
    // A world-writable sticky folder owned by someone else is refused, and with no usable fallback
    // the result is empty.
    QTest::newRow("shared /tmp never") << "/tmp" << RuntimeFolder::Status{true, false, 01777} << missing << "";
    // The fallback accepts 0755, but the next two rows show that group or world write permission
    // (0770, 0777) is refused.
    QTest::newRow("fallback readable by others is fine")
        << QString() << missing << RuntimeFolder::Status{true, true, 0755} << cache;
    QTest::newRow("fallback writable by the group")
        << QString() << missing << RuntimeFolder::Status{true, true, 0770} << "";
    QTest::newRow("fallback writable by anyone")
        << QString() << missing << RuntimeFolder::Status{true, true, 0777} << "";
    QTest::newRow("fallback of another user") << QString() << missing << RuntimeFolder::Status{true, false, 0700} << "";
    QTest::newRow("fallback a link") << QString() << missing << RuntimeFolder::Status{false, true, 0700} << "";
}

void TestPlatform::runtimeFolderChoice()
{
    QFETCH(QString, runtimeDir);
    QFETCH(RuntimeFolder::Status, runtime);
    QFETCH(RuntimeFolder::Status, fallback);
    QFETCH(QString, chosen);
    // choose inspects nothing on disk; it decides only from the statuses passed in, so rows can
    // describe folders that do not exist.
    QCOMPARE(RuntimeFolder::choose(runtimeDir, runtime, QStringLiteral("/home/me/.cache/gc/run"), fallback), chosen);
}

void TestPlatform::runtimeFolderForUser_data()
{
    QTest::addColumn<int>("runtimeMode");  // -1: XDG_RUNTIME_DIR unset
    QTest::addColumn<int>("fallbackMode"); // -1: the fallback does not exist yet
    QTest::addColumn<QString>("chosen");

    // Expected results are labels that the test maps to its own temporary paths: "runtime",
    // "fallback", or empty for none.
    QTest::newRow("private runtime folder") << 0700 << -1 << "runtime";
    QTest::newRow("no runtime folder: fallback made private") << -1 << -1 << "fallback";
    // Mode 01777 leaves the runtime folder writable by all, so the fallback is created and used
    // instead.
    QTest::newRow("runtime folder open to all: fallback") << 01777 << -1 << "fallback";
    // An existing fallback that is writable by others is not repaired; forCurrentUser returns an
    // empty string.
    QTest::newRow("fallback writable by others refused") << -1 << 0777 << "";
}

void TestPlatform::runtimeFolderForUser()
{
    QFETCH(int, runtimeMode);
    QFETCH(int, fallbackMode);
    QFETCH(QString, chosen);

    QTemporaryDir root;
    const QString runtime = root.filePath(QStringLiteral("runtime"));
    const QString fallback = root.filePath(QStringLiteral("cache/gc/run"));
    // qgetenv returns a null array when the variable is unset, which lets the restore below tell
    // unset apart from empty.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    if (runtimeMode >= 0) {
        QVERIFY(QDir().mkpath(runtime));
        // chmod runs after mkpath because mkpath's mode depends on the umask, and each row needs
        // exact permission bits.
        QCOMPARE(::chmod(QFile::encodeName(runtime).constData(), mode_t(runtimeMode)), 0);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    } else {
        qunsetenv("XDG_RUNTIME_DIR");
    }
    if (fallbackMode >= 0) {
        QVERIFY(QDir().mkpath(fallback));
        QCOMPARE(::chmod(QFile::encodeName(fallback).constData(), mode_t(fallbackMode)), 0);
    }

    // The environment is restored right after this call and before any comparison, because a
    // failing QCOMPARE returns from the slot and would skip the restore.
    const QString result = RuntimeFolder::forCurrentUser(fallback);
    if (savedRuntime.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);

    if (chosen == QLatin1String("runtime")) {
        QCOMPARE(result, runtime);
        // When the runtime folder wins, forCurrentUser must not create the fallback.
        QVERIFY2(!QFileInfo::exists(fallback), "the fallback is made only when needed");
    } else if (chosen == QLatin1String("fallback")) {
        QCOMPARE(result, fallback);
        // A fallback created by forCurrentUser ends up with mode 0700 exactly.
        QCOMPARE(RuntimeFolder::inspect(fallback).permissions, 0700);
    } else {
        QCOMPARE(result, QString());
    }
}

void TestPlatform::readRegularFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("read");
    QTest::newRow("regular file") << "file" << true;
    QTest::newRow("regular file at the limit") << "limit" << true;
    QTest::newRow("regular file over the limit") << "large" << false;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("link to a regular file") << "link" << false;
    QTest::newRow("link to /dev/zero") << "zero" << false;
    QTest::newRow("FIFO") << "fifo" << false;
}

void TestPlatform::readRegularFile()
{
    QFETCH(QString, kind);
    QFETCH(bool, read);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("subject"));
    const QString real = dir.filePath(QStringLiteral("real"));
    QFile file(real);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file holds 100 bytes, or 101 for "large"; for the link kinds it stays on disk as the
    // link target.
    file.write(QByteArray(kind == QLatin1String("large") ? 101 : 100, 'x'));
    file.close();
    if (kind == QLatin1String("file") || kind == QLatin1String("limit") || kind == QLatin1String("large"))
        QVERIFY(QFile::rename(real, path));
    else if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(path));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(real, path));
    else if (kind == QLatin1String("zero"))
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), path));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);

    // The limit is 1000 for "file" and 100 otherwise, so "limit" reads exactly 100 of 100 bytes
    // and "large" fails at 101.
    const qint64 limit = kind == QLatin1String("file") ? 1000 : 100;
    // Refusal is reported as an empty optional, not an empty array, so a zero-byte file can still
    // be told apart from a refused one.
    const std::optional<QByteArray> content = FileSafety::readRegularFile(path, limit);
    QCOMPARE(content.has_value(), read);
    if (read)
        QCOMPARE(*content, QByteArray(100, 'x'));
}

// The tree holds a folder link two levels down and a file link one level down; removing the tree
// must delete the links, not what they point to.
void TestPlatform::removeTreeKeepsLinkTargets()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    QVERIFY(QDir().mkpath(target + QStringLiteral("/sub")));
    QFile keep(target + QStringLiteral("/sub/keep"));
    QVERIFY(keep.open(QIODevice::WriteOnly));
    keep.close();
    const QString tree = dir.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(tree + QStringLiteral("/a/b")));
    QVERIFY(QFile::link(target, tree + QStringLiteral("/a/b/to-folder")));
    QVERIFY(QFile::link(keep.fileName(), tree + QStringLiteral("/a/to-file")));
    const QString topLink = dir.filePath(QStringLiteral("top-link"));
    QVERIFY(QFile::link(target, topLink));

    QVERIFY(FileSafety::removeTree(tree));
    // When the path itself is a link, only the link is removed.
    QVERIFY(FileSafety::removeTree(topLink));
    // A path that never existed counts as already removed and returns true.
    QVERIFY(FileSafety::removeTree(dir.filePath(QStringLiteral("never-there"))));
    QVERIFY(!QFileInfo::exists(tree));
    // isSymLink is used because exists follows the link, and its target is meant to still exist.
    QVERIFY(!QFileInfo(topLink).isSymLink());
    QVERIFY(QFileInfo::exists(keep.fileName()));
}

// Runs with a QCoreApplication, since none of these tests needs a GUI.
QTEST_GUILESS_MAIN(TestPlatform)
#include "tst_platform.moc"
