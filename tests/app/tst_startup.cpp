/*
 * Starts the installed client binary as separate child processes, each with its own XDG folders
 * and config. It then checks their behaviour from outside: windows found by title through xdotool,
 * exit codes, the monthly debug log, lock files, updater marker files and crash logs. makeClient
 * builds a throwaway install with a unique title and product code. start launches that install
 * with environment overrides, waitForWindow polls until its window is visible, and stop ends it,
 * escalating to kill. initTestCase must run first, because it moves DISPLAY to a private Xvfb
 * display that every later xdotool call and client inherits.
 */
#include "PrivateDisplay.h"
#include "StorefrontProcess.h"
#include "TempAppDir.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <csignal>
#include <memory>

// Drives the real client binary as separate processes under the test's X display.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingConfigShowsMessageAndExitsZero();
    void secondStartActivatesFirst();
    void differentProductsDoNotBlockEachOther();
    void crashedFirstInstanceDoesNotBlock();
    void instanceLockStaysPrivate_data();
    void instanceLockStaysPrivate();
    void pendingUpdateStartsUpdater();
    void updaterInWorkingDirectoryIsNotRun();
    void pendingUpdateWithoutUpdaterStartsNormally();
    void startByUpdaterDoesNotHandOverAgain();
    void nextStartInstallsTheUpdate();
    void crashWritesAndAppendsCrashLog();
    void crashLogLinkIsNotWrittenThrough();
    void storefrontPageOpensMainWindow();

private:
    // A throwaway install plus the window title that identifies it. The unique_ptr makes it
    // move-only, so makeClient returns it by value and tests hold it as const.
    struct Client
    {
        std::unique_ptr<TempAppDir> dir;
        QString title;
    };
    Client makeClient(const QByteArray& extraConfig = {}, bool debug = false, const QString& apiHost = {});
    // `environment` adds variables to the client's; a null value removes one.
    std::unique_ptr<QProcess> start(const Client& client, const QString& workingDir = {},
                                    const QMap<QString, QString>& environment = {});
    // Returns true as soon as xdotool reports a visible window whose name matches the title, or
    // false once timeoutMs has passed.
    static bool waitForWindow(const QString& title, int timeoutMs = 20000);
    // This month's debug log of a client started with debugging on.
    static QByteArray debugLog(const Client& client);
    // Gives the process five seconds to exit after terminate before killing it, so a client that
    // ignores the request still does not outlive the test.
    static void stop(QProcess& process);
    // An updater that records its start in `marker`.
    static bool writeUpdater(const QString& path, const QString& marker);

    // Owns the Xvfb server started in initTestCase for as long as the test object lives.
    PrivateDisplay m_display;
};

void TestStartup::initTestCase()
{
    // QSKIP in initTestCase skips every test function of the class, not just one.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        QSKIP("needs an X display (run through scripts/test)");
    QVERIFY2(QFile::exists(QStringLiteral(GC_BIN_DIR "/gamecenter")), "build the client first");
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty(), "xdotool missing (scripts/setup)");
    // The clients and xdotool run on a display of this test's own: the keys typed here reach no other test.
    const QString display = m_display.start();
    QVERIFY2(!display.isEmpty(), "Xvfb did not start");
    // Setting DISPLAY here reaches the clients because start copies systemEnvironment at call
    // time, and xdotool children inherit the same environment.
    qputenv("DISPLAY", display.toLocal8Bit());
}

TestStartup::Client TestStartup::makeClient(const QByteArray& extraConfig, bool debug, const QString& apiHost)
{
    Client client;
    client.dir = std::make_unique<TempAppDir>();
    // A unique title and product code per client: windows are found by title, instances keyed by product.
    const QString id = QUuid::createUuid().toString(QUuid::Id128);
    client.title = QStringLiteral("Startup Test ") + id.left(12);
    const QByteArray host = apiHost.isEmpty() ? QByteArray("http://127.0.0.1:9") : apiHost.toUtf8();
    // Built by concatenation and left without its closing brace, so extraConfig can be appended
    // before the brace is added on write. Values go in unescaped; the title and id hold only
    // letters, digits and spaces.
    QByteArray config = "{\"apiHost\":\"" + host + "\",\"appName\":\"" + client.title.toUtf8() +
                        "\",\"productCode\":\"" + id.toLatin1() + "\"";
    if (!extraConfig.isEmpty())
        config += "," + extraConfig;
    client.dir->writeFile(QStringLiteral("config"), config + "}");
    // Only clients made with debug=true write the log that debugLog reads, so any test that
    // inspects that log must pass true here.
    if (debug)
        client.dir->writeFile(QStringLiteral("Data/conf/35967744223239575160075770677918"),
                              R"({"useSound":"1","showAfterCloseGame":"1","downloadLimit":"0",)"
                              R"("laucherAppAfter":"1","closeAction":"0","debug":"1"})");
    client.dir->installClient();
    return client;
}

std::unique_ptr<QProcess> TestStartup::start(const Client& client, const QString& workingDir,
                                             const QMap<QString, QString>& environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(client.dir->filePath(QStringLiteral("gamecenter")));
    // The default working directory is the install itself. Crash-log and planted-updater tests
    // pass a folder of their own instead.
    process->setWorkingDirectory(workingDir.isEmpty() ? client.dir->path() : workingDir);
    // Each client keeps its web profile, cache and credentials apart, as separate users would.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each variable points to home/<its own name> inside the install, e.g. home/XDG_CACHE_HOME,
    // which is where instanceLockStaysPrivate looks for the fallback lock.
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        env.insert(QString::fromLatin1(name), client.dir->filePath(QStringLiteral("home/") + QLatin1String(name)));
    // Overrides are applied after the XDG defaults, so a caller can also replace or drop those.
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it) {
        if (it.value().isNull())
            env.remove(it.key());
        else
            env.insert(it.key(), it.value());
    }
    process->setProcessEnvironment(env);
    // The client's stderr shows up in the test output for diagnosis, while stdout stays buffered
    // in the QProcess.
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start();
    // The result is not checked here; a failed start surfaces later as a missing window or a wrong
    // exit code.
    process->waitForStarted();
    return process;
}

bool TestStartup::waitForWindow(const QString& title, int timeoutMs)
{
    // Polled rather than "--sync": xdotool gives up when another window vanishes while it searches.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        QProcess search;
        // The title is regex-escaped because --name takes a regular expression.
        search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--name"), QRegularExpression::escape(title)});
        // A search that finds nothing exits nonzero. The output check also rejects a zero exit
        // that printed no window id.
        if (search.waitForFinished(5000) && search.exitCode() == 0 &&
            !search.readAllStandardOutput().trimmed().isEmpty())
            return true;
        // qWait keeps the test's event loop turning between polls.
        QTest::qWait(200);
    }
    return false;
}

QByteArray TestStartup::debugLog(const Client& client)
{
    const QDate today = QDate::currentDate();
    // The month is not zero-padded, so month 3 gives a name ending in "-3.log", not "-03.log".
    QFile file(client.dir->filePath(QStringLiteral("Data/logs/%1-%2.log").arg(today.year()).arg(today.month())));
    // A log that does not exist yet yields an empty array, so the QTRY loops that read it simply
    // keep retrying.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void TestStartup::stop(QProcess& process)
{
    // An already-exited process, such as one a test killed itself, is left alone.
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished();
    }
}

void TestStartup::missingConfigShowsMessageAndExitsZero()
{
    // A bare install with no config file, which makeClient cannot produce because it always writes
    // one.
    TempAppDir dir;
    dir.installClient();
    QProcess client;
    client.setWorkingDirectory(dir.path());
    client.start(dir.filePath(QStringLiteral("gamecenter")), QStringList());
    QVERIFY(client.waitForStarted());

    // The box carries the built-in product title; answer it like a user would, once it is there (a loaded machine
    // may take long to show it).
    QVERIFY(waitForWindow(QStringLiteral("Tarvo Game Center"), 120000));
    QProcess answer;
    // windowfocus --sync waits until the box has focus before Return is sent. --clearmodifiers
    // stops modifier keys still held on the display from changing the key.
    answer.start(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "Tarvo Game Center", "windowfocus",
                                             "--sync", "key", "--clearmodifiers", "Return"});
    QVERIFY(answer.waitForFinished(60000));
    QVERIFY(client.waitForFinished(60000));
    QCOMPARE(client.exitStatus(), QProcess::NormalExit);
    QCOMPARE(client.exitCode(), 0);
    // Startup that stops at the missing config must not have created the log folder.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("Data/logs"))));
}

void TestStartup::secondStartActivatesFirst()
{
    // Debug is on because the only evidence that the first instance received the request is a line
    // in its log.
    const Client client = makeClient(R"("single":"1")", true);
    auto first = start(client);
    QVERIFY(waitForWindow(client.title));

    auto second = start(client);
    // The second start is expected to exit on its own after handing the request to the first.
    QVERIFY(second->waitForFinished(90000));
    QCOMPARE(second->exitCode(), 255); // -1
    QCOMPARE(first->state(), QProcess::Running);

    // Polled because the first instance may write the line after the second has already exited.
    QTRY_VERIFY_WITH_TIMEOUT(debugLog(client).contains("activation request"), 60000);
    stop(*first);
}

void TestStartup::differentProductsDoNotBlockEachOther()
{
    // Same config, but makeClient gives each a different product code, so their single-instance
    // keys differ.
    const Client a = makeClient(R"("single":"1")");
    const Client b = makeClient(R"("single":"1")");
    // Both start before either window is waited for, so they overlap during startup.
    auto first = start(a);
    auto second = start(b);
    QVERIFY(waitForWindow(a.title));
    QVERIFY(waitForWindow(b.title));
    QCOMPARE(first->state(), QProcess::Running);
    QCOMPARE(second->state(), QProcess::Running);
    stop(*first);
    stop(*second);
}

void TestStartup::crashedFirstInstanceDoesNotBlock()
{
    const Client client = makeClient(R"("single":"1")");
    auto first = start(client);
    QVERIFY(waitForWindow(client.title));
    first->kill(); // SIGKILL: no clean-up of the lock or the server socket
    QVERIFY(first->waitForFinished());

    // Same client, so same product key: the stale lock and socket left by the killed run must not
    // make this start hand over and exit.
    auto next = start(client);
    QVERIFY(waitForWindow(client.title));
    QCOMPARE(next->state(), QProcess::Running);
    stop(*next);
}

// The script writes its arguments into marker, so the marker existing proves the script ran.
bool TestStartup::writeUpdater(const QString& path, const QString& marker)
{
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    script.write("#!/bin/sh\necho \"$@\" > '" + marker.toUtf8() + "'\n");
    script.close();
    // Returns false if opening fails or the owner-execute bit cannot be added.
    return script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
}

void TestStartup::instanceLockStaysPrivate_data()
{
    QTest::addColumn<int>("runtimeMode"); // -1: XDG_RUNTIME_DIR unset
    QTest::addColumn<bool>("lockInRuntimeFolder");
    QTest::newRow("no runtime folder") << -1 << false;
    // Writable by everyone, so the client must not use it and should fall back to the cache
    // folder.
    QTest::newRow("runtime folder open to all") << 0777 << false;
    QTest::newRow("private runtime folder") << 0700 << true;
}

void TestStartup::instanceLockStaysPrivate()
{
    // Never in a folder other users can write: they could hold the lock first or answer in our place.
    QFETCH(int, runtimeMode);
    QFETCH(bool, lockInRuntimeFolder);
    const Client client = makeClient(R"("single":"1")");
    QTemporaryDir runtime;
    QTemporaryDir temp;
    const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions groupAndOthers = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                    QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Only the 0700 row gets owner-only rights. The -1 row sets the open mode too, but never
    // passes the folder to the client.
    const QFileDevice::Permissions runtimePermissions = runtimeMode == 0700 ? owner : owner | groupAndOthers;
    QVERIFY(QFile::setPermissions(runtime.path(), runtimePermissions));
    QMap<QString, QString> environment{{QStringLiteral("TMPDIR"), temp.path()}};
    // A null QString makes start remove XDG_RUNTIME_DIR. TMPDIR points at an empty folder, so any
    // lock dropped there would be found.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeMode < 0 ? QString() : runtime.path());

    auto process = start(client, {}, environment);
    QVERIFY(waitForWindow(client.title));
    const auto findLocks = [](const QString& dir) {
        QStringList locks;
        // QDir::System includes sockets and QDir::Hidden includes dot-files, so every kind of
        // entry with the prefix is listed.
        QDirIterator it(dir, {QStringLiteral("tarvopclaucher*")}, QDir::Files | QDir::System | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            locks << it.next();
        return locks;
    };
    const QStringList inCache = findLocks(client.dir->filePath(QStringLiteral("home/XDG_CACHE_HOME")));
    const QStringList inRuntime = findLocks(runtime.path());
    QVERIFY2(findLocks(temp.path()).isEmpty(), "nothing in the shared temporary folder");
    if (lockInRuntimeFolder) {
        // Exactly one .lock entry is required; other matches with the prefix may sit beside it.
        // The full list is printed on failure.
        QVERIFY2(inRuntime.filter(QStringLiteral(".lock")).size() == 1, qPrintable(inRuntime.join(' ')));
        QVERIFY(inCache.isEmpty());
    } else {
        QVERIFY(inRuntime.isEmpty());
        QCOMPARE(inCache.filter(QStringLiteral(".lock")).size(), 1);
        // In the fallback case the lock must sit in a folder named "run" under the cache home,
        // with no rights for group or others.
        const QFileInfo folder(QFileInfo(inCache.filter(QStringLiteral(".lock")).first()).absolutePath());
        QCOMPARE(folder.fileName(), QStringLiteral("run"));
        QCOMPARE(QFile::permissions(folder.absoluteFilePath()) & groupAndOthers, QFileDevice::Permissions());
    }
    // The folder given is used as it is or not at all, never changed.
    QCOMPARE(QFile::permissions(runtime.path()) & (owner | groupAndOthers), runtimePermissions);
    stop(*process);
}

void TestStartup::pendingUpdateStartsUpdater()
{
    // The updater beside the program is the one that runs, wherever the client was started from.
    const Client client = makeClient();
    // Creates a pending update with arbitrary contents. With the updater script also present, the
    // client should hand over instead of starting.
    client.dir->writeFile(QStringLiteral("Data/update/launcher"), "new launcher");
    QTemporaryDir work;
    const QString marker = work.filePath(QStringLiteral("updater-ran"));
    QVERIFY(writeUpdater(client.dir->filePath(QStringLiteral("tarvopcbox_updater")), marker));

    // The working directory is elsewhere, so the updater can only be found beside the binary.
    auto process = start(client, work.path());
    QVERIFY(process->waitForFinished(90000));
    QCOMPARE(process->exitCode(), 255); // -1
    // The marker may appear only after the client has already exited.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 60000);
}

void TestStartup::updaterInWorkingDirectoryIsNotRun()
{
    // Started from a folder someone else prepared: a program of the updater's name there is not ours.
    const Client client = makeClient();
    client.dir->writeFile(QStringLiteral("Data/update/launcher"), "new launcher");
    QTemporaryDir work;
    const QString marker = work.filePath(QStringLiteral("planted-updater-ran"));
    // The planted script sits only in the working directory; nothing named like the updater lies
    // beside the binary.
    QVERIFY(writeUpdater(work.filePath(QStringLiteral("tarvopcbox_updater")), marker));

    auto process = start(client, work.path());
    // Starting the updater would have ended the client before any window: a window means it was passed over.
    QVERIFY(waitForWindow(client.title));
    QCOMPARE(process->state(), QProcess::Running);
    stop(*process);
    QVERIFY(!QFile::exists(marker));
    // With no updater run, the pending update file is left in place.
    QVERIFY(QFile::exists(client.dir->filePath(QStringLiteral("Data/update/launcher"))));
}

void TestStartup::pendingUpdateWithoutUpdaterStartsNormally()
{
    const Client client = makeClient();
    client.dir->writeFile(QStringLiteral("Data/update/launcher"), "new launcher");
    auto process = start(client);
    QVERIFY(waitForWindow(client.title));
    QCOMPARE(process->state(), QProcess::Running);
    stop(*process);
    // The pending update file stays for a later start.
    QVERIFY(QFile::exists(client.dir->filePath(QStringLiteral("Data/update/launcher"))));
}

void TestStartup::startByUpdaterDoesNotHandOverAgain()
{
    // An update file the updater could not remove must not bounce the client and the updater back and forth.
    const Client client = makeClient();
    client.dir->writeFile(QStringLiteral("Data/update/launcher"), "new launcher");
    QTemporaryDir work;
    const QString marker = work.filePath(QStringLiteral("updater-ran"));
    QVERIFY(writeUpdater(client.dir->filePath(QStringLiteral("tarvopcbox_updater")), marker));

    // This variable marks a start made by the updater. With it set, the client must start normally
    // even though an update and an updater are both present.
    auto process = start(client, {}, {{QStringLiteral("GAMECENTER_UPDATE_HANDED_OVER"), QStringLiteral("1")}});
    QVERIFY(waitForWindow(client.title));
    QCOMPARE(process->state(), QProcess::Running);
    stop(*process);
    QVERIFY(!QFile::exists(marker));
}

void TestStartup::nextStartInstallsTheUpdate()
{
    // The client, the real updater and a fetched update: the next start ends up running the new program.
    const Client client = makeClient();
    // Puts the real updater program from the build next to the client.
    QVERIFY(client.dir->installPrograms({QStringLiteral("tarvopcbox_updater")}));
    // A copy of its own: the updater waits for every run of the same program file, including other tests' runs of a
    // link to the build's client.
    const QString program = client.dir->filePath(QStringLiteral("gamecenter"));
    QVERIFY(QFile::remove(program) && QFile::copy(QStringLiteral(GC_BIN_DIR "/gamecenter"), program));
    QTemporaryDir work;
    const QString marker = work.filePath(QStringLiteral("new-client-ran"));
    // The "new client" is a script that records the handover variable. Its marker proves the
    // updater started the new program and passed the variable on.
    const QByteArray newClient =
        "#!/bin/sh\necho \"handed-over=$GAMECENTER_UPDATE_HANDED_OVER\" > '" + marker.toUtf8() + "'\n";
    const QString update = client.dir->writeFile(QStringLiteral("Data/update/launcher"), newClient);
    // Made executable so the updater can run it once it is installed.
    QVERIFY(QFile::setPermissions(update, QFile::permissions(update) | QFileDevice::ExeOwner));

    auto process = start(client);
    QVERIFY(process->waitForFinished(90000));
    QCOMPARE(process->exitCode(), 255); // -1: handed over
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 60000);
    QFile ran(marker);
    QVERIFY(ran.open(QIODevice::ReadOnly));
    // The updater must have started the new program with the handover variable set to 1.
    QCOMPARE(ran.readAll().trimmed(), QByteArray("handed-over=1"));
    QFile installed(client.dir->filePath(QStringLiteral("gamecenter")));
    QVERIFY(installed.open(QIODevice::ReadOnly));
    // The install's program file now holds exactly the script's bytes.
    QCOMPARE(installed.readAll(), newClient);
    // The pending update is consumed by installing it.
    QVERIFY(!QFile::exists(update));
}

void TestStartup::crashWritesAndAppendsCrashLog()
{
    const Client client = makeClient();
    QTemporaryDir work;
    // Two crashes into the same working directory. The second must append to the log, so every
    // count below equals the round number.
    for (int round = 1; round <= 2; ++round) {
        auto process = start(client, work.path());
        QVERIFY(waitForWindow(client.title));
        ::kill(pid_t(process->processId()), SIGSEGV);
        QVERIFY(process->waitForFinished(90000));
        QCOMPARE(process->exitStatus(), QProcess::CrashExit);

        // The log lies in the working directory and is named with the day as yyyyMMdd.
        QFile crash(work.filePath(QStringLiteral("crash_log_") + QDate::currentDate().toString("yyyyMMdd") + ".txt"));
        QVERIFY(crash.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = crash.readAll().split('\n');
        // Each report starts with a line of 41 '=' characters.
        QCOMPARE(lines.count(QByteArray(41, '=')), round);
        QCOMPARE(lines.count("Unhandled exception occurred!"), round);
        // The latest report's header line; two lines below it must come a frame count of at least
        // 1, and after that frame 0.
        const int header = lines.lastIndexOf(QByteArray(41, '='));
        QVERIFY(QRegularExpression(QStringLiteral("^Captured [1-9]\\d* stack frames\\.$"))
                    .match(QString::fromUtf8(lines.value(header + 2)))
                    .hasMatch());
        QVERIFY(lines.value(header + 3).startsWith("Frame 0: "));
    }
}

void TestStartup::crashLogLinkIsNotWrittenThrough()
{
    // A crash log name planted as a link in the working directory must not let the crash write elsewhere.
    const Client client = makeClient();
    QTemporaryDir work;
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("victim.txt"));
    QFile victim(target);
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("untouched\n");
    victim.close();
    const QString crashFile =
        work.filePath(QStringLiteral("crash_log_") + QDate::currentDate().toString("yyyyMMdd") + ".txt");
    // Before the client starts, the crash log name already points at a file in another folder.
    QVERIFY(QFile::link(target, crashFile));

    auto process = start(client, work.path());
    QVERIFY(waitForWindow(client.title));
    ::kill(pid_t(process->processId()), SIGSEGV);
    QVERIFY(process->waitForFinished(90000));
    QCOMPARE(process->exitStatus(), QProcess::CrashExit);

    QVERIFY(victim.open(QIODevice::ReadOnly));
    QCOMPARE(victim.readAll(), QByteArray("untouched\n"));
    // The link itself is left in place, not replaced by a regular file.
    QVERIFY(QFileInfo(crashFile).isSymLink());
}

void TestStartup::storefrontPageOpensMainWindow()
{
    // A local storefront server. The client gets its base URL instead of the default host, and
    // debug logging so the page's messages can be seen.
    StorefrontProcess storefront;
    QVERIFY2(storefront.start(), qPrintable(storefront.errorString()));
    const Client client = makeClient({}, true, storefront.baseUrl().toString());
    auto process = start(client);

    // Ready once the page said "hideWait": the window has its fixed size and the loading window is gone.
    QTRY_VERIFY_WITH_TIMEOUT(debugLog(client).contains("\"action\":\"hideWait\""), 60000);
    QVERIFY(waitForWindow(client.title));
    QProcess geometry;
    // Command substitution takes the first matching window id. The title goes inside single
    // quotes, which works because it contains none.
    geometry.start(QStringLiteral("sh"),
                   {QStringLiteral("-c"), QStringLiteral("xdotool getwindowgeometry $(xdotool search --onlyvisible "
                                                         "--name '%1' | head -1)")
                                              .arg(client.title)});
    // This first run's output is thrown away; the loop below runs the same command again.
    QVERIFY(geometry.waitForFinished(10000));
    // Reruns the query until the reported size appears, since the window may still be resized
    // after it first becomes visible.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            geometry.start(geometry.program(), geometry.arguments());
            geometry.waitForFinished(10000);
            return geometry.readAllStandardOutput().contains("Geometry: 1280x730");
        }(),
        20000);
    QCOMPARE(process->state(), QProcess::Running);
    stop(*process);
}

// A GUI-less main: the test itself opens no windows, and only the clients and xdotool use the
// display.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
