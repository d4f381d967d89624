// The updater run as the client runs it: by its full path, without arguments, in the application directory, with a
// stand-in client program (a shell script that records how it was started) and a new one waiting in Data/update.

#include "ToolRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs the built updater inside a temporary application folder laid out by AppFolder, where
// gamecenter is a shell script that records how it was started and Data/update/launcher holds the
// new program. Each test then checks the exit code, which program is installed, which marker file
// appears, the log and what is left in the folder. AppFolder holds the layout and places and
// starts the updater: start() puts a copy in the folder on first use unless placeUpdater chose
// otherwise, and run() waits up to 60 s for a normal exit. LimitedProcess lets a test cap the size
// of files the updater may write.
const QString kUpdaterName = QStringLiteral("tarvopcbox_updater");

// A client that writes "<GAMECENTER_UPDATE_HANDED_OVER or unset> <working directory>" to `marker` and ends; the
// marker appears whole (renamed into place) so a test can wait for it.
QByteArray standIn(const QString& marker)
{
    // The marker path is pasted between single quotes, so it must not contain one. ":-unset"
    // prints unset when the variable is missing or empty, and pwd -P prints the physical
    // directory, which is why AppFolder keeps a canonical path.
    const QByteArray path = marker.toUtf8();
    return "#!/bin/sh\n"
           "printf '%s %s\\n' \"${GAMECENTER_UPDATE_HANDED_OVER:-unset}\" \"$(pwd -P)\" > '" +
           path + ".part'\nmv '" + path + ".part' '" + path + "'\n";
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the mode with chmod after writing, so it is exact whatever the umask; files get 0644 unless
// a test asks for another mode, such as 0750 for the program.
bool writeFile(const QString& path, const QByteArray& bytes, mode_t mode = 0644)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush() &&
           ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// Uses lstat, so a symbolic link reports its own mode rather than its target's. The result keeps
// only the 07777 permission and special bits and is 0 when the path does not exist.
mode_t modeOf(const QString& path)
{
    struct stat info = {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A process that starts with a file size limit, to make writing the new program fail for real (root included).
class LimitedProcess : public QProcess
{
public:
    rlim_t fileSizeLimit = RLIM_INFINITY;

protected:
    // Runs in the child between fork and exec, so only the started program gets the limit. Writing
    // past RLIMIT_FSIZE raises SIGXFSZ, and where that signal is ignored or handled the write
    // fails with EFBIG.
    void setupChildProcess() override
    {
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
};

// A temporary application directory "app" with the old stand-in client, and room beside it ("elsewhere") for what a
// test links to from outside.
class AppFolder
{
public:
    // m_app is canonical, with symbolic links in the temporary path resolved, so it matches what
    // the script's pwd -P writes. If the folder could not be made, m_app is empty and isValid is
    // false.
    AppFolder()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("app/Data/update"));
        QDir(m_root.path()).mkpath(QStringLiteral("elsewhere"));
        m_app = QFileInfo(m_root.filePath(QStringLiteral("app"))).canonicalFilePath();
    }

    bool isValid() const { return m_root.isValid() && !m_app.isEmpty(); }
    QString path(const QString& relative = {}) const { return relative.isEmpty() ? m_app : m_app + '/' + relative; }
    QString elsewhere(const QString& relative) const { return m_root.filePath("elsewhere/" + relative); }

    QString program() const { return path(QStringLiteral("gamecenter")); }
    QString update() const { return path(QStringLiteral("Data/update/launcher")); }
    // Data/logs is not made here; the tests expect the updater to create it, with mode 0700.
    QString log() const { return path(QStringLiteral("Data/logs/updater.log")); }
    QString oldMarker() const { return path(QStringLiteral("ran-old")); }
    QString newMarker() const { return path(QStringLiteral("ran-new")); }
    QByteArray oldProgram() const { return standIn(oldMarker()); }
    QByteArray newProgram() const { return standIn(newMarker()); }
    // What a stand-in writes when the updater started it as it should.
    QByteArray handedOverMarker() const { return "1 " + m_app.toUtf8() + "\n"; }

    // Temporaries and the backup the updater must not leave behind.
    QStringList leftovers() const
    {
        QStringList found;
        const QStringList names =
            QDir(m_app).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            // Only names with the .gamecenter.update- prefix and gamecenter.old count; markers,
            // the program and Data do not.
            if (name.startsWith(QLatin1String(".gamecenter.update-")) || name == QLatin1String("gamecenter.old"))
                found << name;
        }
        return found;
    }

    // "copy" and "link" put the updater into the folder; "name" leaves it in the build and starts it by name from
    // the folder (a bare argv[0]).
    bool placeUpdater(const QString& how)
    {
        const QString built = ToolRun::program(kUpdaterName);
        // Reset on every call, so the last placement wins.
        m_updater = path(kUpdaterName);
        m_updaterArguments.clear();
        if (how == QLatin1String("copy"))
            return QFile::copy(built, m_updater);
        if (how == QLatin1String("link"))
            return QFile::link(built, m_updater);
        // Any how other than copy or link ends here: sh puts GC_BIN_DIR first in PATH and execs
        // the updater by bare name. The updater therefore runs from the build directory while the
        // working directory is still the folder.
        m_updater = QStringLiteral("/bin/sh");
        m_updaterArguments =
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("PATH='%1':$PATH exec %2").arg(QStringLiteral(GC_BIN_DIR), kUpdaterName)};
        return true;
    }

    // Starts the updater as the client does: in the folder, by its full path (a copy unless placed otherwise).
    bool start(LimitedProcess& process, const QStringList& extraArguments = {})
    {
        // A copy is placed only on first use, and an earlier placeUpdater call is kept.
        if (m_updater.isEmpty() && !placeUpdater(QStringLiteral("copy")))
            return false;
        process.setWorkingDirectory(m_app);
        process.start(m_updater, m_updaterArguments + extraArguments);
        if (process.waitForStarted())
            return true;
        qWarning() << "cannot start" << m_updater << process.errorString();
        return false;
    }

    bool run(LimitedProcess& process, const QStringList& extraArguments = {})
    {
        if (!start(process, extraArguments))
            return false;
        // True only if the updater ended within 60 s without crashing; checking the exit code is
        // left to the test.
        if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
            return true;
        qWarning() << "the updater did not end normally:" << process.readAllStandardError();
        return false;
    }

private:
    QTemporaryDir m_root;
    QString m_app;
    QString m_updater;
    // Placed before extraArguments; empty unless the updater was placed by name.
    QStringList m_updaterArguments;
};

} // namespace

class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void replacesAndRestarts_data();
    void replacesAndRestarts();
    void waitsForRunningClient();
    void keepsOldProgram_data();
    void keepsOldProgram();
    void recoversInterruptedRun_data();
    void recoversInterruptedRun();
    void withoutUpdateStartsClient();
    void commandLine_data();
    void commandLine();
};

void TestUpdater::initTestCase()
{
    // Fails the whole run first, printing the path, if the built updater is not executable.
    QVERIFY2(QFileInfo(ToolRun::program(kUpdaterName)).isExecutable(), qPrintable(ToolRun::program(kUpdaterName)));
}

void TestUpdater::replacesAndRestarts_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("programIsLink");
    QTest::newRow("updater copied into the folder") << "copy" << false;
    // The installed layout: the folder's helper programs are links into a shared template.
    QTest::newRow("updater linked from elsewhere") << "link" << false;
    QTest::newRow("updater started by name") << "name" << false;
    // gamecenter is itself a link to a file outside the folder; the updater must replace the link,
    // not write through it.
    QTest::newRow("program is a link out of the folder") << "link" << true;
}

void TestUpdater::replacesAndRestarts()
{
    QFETCH(QString, how);
    QFETCH(bool, programIsLink);
    AppFolder app;
    QVERIFY(app.isValid());
    const QString linkTarget = app.elsewhere(QStringLiteral("gamecenter"));
    if (programIsLink) {
        QVERIFY(writeFile(linkTarget, app.oldProgram(), 0750));
        QVERIFY(QFile::link(linkTarget, app.program()));
    } else {
        QVERIFY(writeFile(app.program(), app.oldProgram(), 0750));
    }
    // The update is written 0644, yet the installed program must end as 0750, the mode of the
    // program it replaces.
    QVERIFY(writeFile(app.update(), app.newProgram()));

    QVERIFY(app.placeUpdater(how));
    LimitedProcess updater;
    QVERIFY(app.run(updater));
    QVERIFY2(updater.exitCode() == 0, updater.readAllStandardError().constData());
    // The updater starts the new program and may end before that program writes its marker, hence
    // the wait.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(app.newMarker()), 20000);
    QCOMPARE(readFile(app.newMarker()), app.handedOverMarker());
    QVERIFY(!QFileInfo::exists(app.oldMarker()));

    const QFileInfo installed(app.program());
    // The program is a regular file afterwards even when it was a link, and in that row the link's
    // target still holds the old program.
    QVERIFY(!installed.isSymLink());
    QCOMPARE(readFile(app.program()), app.newProgram());
    QCOMPARE(modeOf(app.program()), mode_t(0750));
    if (programIsLink)
        QCOMPARE(readFile(linkTarget), app.oldProgram());
    QVERIFY(!QFileInfo::exists(app.update()));
    QCOMPARE(app.leftovers(), QStringList());

    const QString log = QString::fromUtf8(readFile(app.log()));
    QVERIFY2(log.contains(QLatin1String("installed ")), qPrintable(log));
    const QStringList lines = log.split('\n', Qt::SkipEmptyParts);
    // Each non-empty log line must begin with a 'YYYY-MM-DD hh:mm:ss' stamp directly followed by
    // '==>' and a non-space character.
    const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d==>\\S"));
    for (const QString& line : lines)
        QVERIFY2(stamped.match(line).hasMatch(), qPrintable(line));
    QCOMPARE(modeOf(app.log()), mode_t(0600));
    QCOMPARE(modeOf(app.path(QStringLiteral("Data/logs"))), mode_t(0700));
}

void TestUpdater::waitsForRunningClient()
{
    // A real program: for a script /proc/PID/exe would name the shell.
    AppFolder app;
    QVERIFY(app.isValid());
    const QByteArray sleepProgram = readFile(QStringLiteral("/bin/sleep"));
    QVERIFY(!sleepProgram.isEmpty());
    QVERIFY(writeFile(app.program(), sleepProgram, 0755));
    QVERIFY(writeFile(app.update(), app.newProgram()));
    QProcess client;
    // Started for 600 seconds, the copy stays running until the test kills it.
    client.start(app.program(), {QStringLiteral("600")});
    QVERIFY(client.waitForStarted());

    LimitedProcess updater;
    QVERIFY(app.start(updater));
    // Waiting is logged while the updater keeps running, and the program file stays as it was.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(app.log()).contains("waiting for the client to end"), 20000);
    QCOMPARE(updater.state(), QProcess::Running);
    QCOMPARE(readFile(app.program()), sleepProgram);

    // A second hand-over meanwhile leaves the work and the restart to the first.
    LimitedProcess second;
    QVERIFY(app.run(second));
    // The second updater returns with exit code 4 and changes nothing.
    QCOMPARE(second.exitCode(), 4);
    QCOMPARE(readFile(app.program()), sleepProgram);
    QCOMPARE(updater.state(), QProcess::Running);

    // Only after the client has ended does the first updater install and restart, within the 60 s
    // allowed.
    client.kill();
    QVERIFY(client.waitForFinished());
    QVERIFY(updater.waitForFinished(60000));
    QVERIFY2(updater.exitCode() == 0, updater.readAllStandardError().constData());
    QCOMPARE(readFile(app.program()), app.newProgram());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(app.newMarker()), 20000);
    QCOMPARE(readFile(app.newMarker()), app.handedOverMarker());
    QVERIFY(readFile(app.log()).contains("the client has ended"));
}

void TestUpdater::keepsOldProgram_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("update is empty") << "empty";
    QTest::newRow("update is a link") << "link";
    QTest::newRow("update is not a program") << "html";
    QTest::newRow("new program cannot be written") << "too large";
    QTest::newRow("backup name taken by a folder") << "backup folder";
    QTest::newRow("program name taken by a folder") << "program folder";
}

void TestUpdater::keepsOldProgram()
{
    QFETCH(QString, fault);
    AppFolder app;
    QVERIFY(app.isValid());
    // In the program-folder row, a folder named gamecenter with a file in it takes the program's
    // place and holds keptFile. Otherwise keptFile lies in gamecenter.old, which only the
    // backup-folder row creates.
    const bool programIsFolder = fault == QLatin1String("program folder");
    const QString keptFile = app.path(programIsFolder ? "gamecenter/keep" : "gamecenter.old/keep");
    if (programIsFolder) {
        QVERIFY(QDir(app.path()).mkpath(QStringLiteral("gamecenter")));
        QVERIFY(writeFile(keptFile, "kept"));
    } else {
        QVERIFY(writeFile(app.program(), app.oldProgram(), 0750));
    }

    LimitedProcess updater;
    const QString linkTarget = app.elsewhere(QStringLiteral("launcher"));
    if (fault == QLatin1String("empty")) {
        QVERIFY(writeFile(app.update(), QByteArray()));
    } else if (fault == QLatin1String("link")) {
        QVERIFY(writeFile(linkTarget, app.newProgram(), 0755));
        QVERIFY(QFile::link(linkTarget, app.update()));
    } else if (fault == QLatin1String("html")) {
        QVERIFY(writeFile(app.update(), "<html><body>502 Bad Gateway</body></html>\n"));
    } else if (fault == QLatin1String("too large")) {
        // About 1 MiB of padding after the script meets a 64 KiB file size limit on the updater,
        // so writing the new program fails partway.
        QVERIFY(writeFile(app.update(), app.newProgram() + "#" + QByteArray(1 << 20, 'x') + "\n"));
        updater.fileSizeLimit = 64 * 1024;
    } else {
        if (fault == QLatin1String("backup folder")) {
            QVERIFY(QDir(app.path()).mkpath(QStringLiteral("gamecenter.old")));
            QVERIFY(writeFile(keptFile, "kept"));
        }
        QVERIFY(writeFile(app.update(), app.newProgram()));
    }

    QVERIFY(app.run(updater));
    const QByteArray errors = updater.readAllStandardError();
    // Every fault gives exit code 3, an error on standard error and an '==>error: ' line in the
    // log.
    QCOMPARE(updater.exitCode(), 3);
    QVERIFY2(errors.contains("error: "), errors.constData());
    QVERIFY(readFile(app.log()).contains("==>error: "));
    // The update is gone even when it was a link: exists() follows the link, and isSymLink()
    // catches a dangling one.
    QVERIFY(!QFileInfo::exists(app.update()) && !QFileInfo(app.update()).isSymLink());
    const bool backupIsFolder = fault == QLatin1String("backup folder");
    // Only the gamecenter.old folder the test made may remain, with its file untouched.
    QCOMPARE(app.leftovers(), backupIsFolder ? QStringList{QStringLiteral("gamecenter.old")} : QStringList());
    if (programIsFolder || backupIsFolder)
        QCOMPARE(readFile(keptFile), QByteArray("kept"));
    if (fault == QLatin1String("link"))
        QCOMPARE(readFile(linkTarget), app.newProgram());
    // With a folder in the program's place there is no program to compare or restart.
    if (programIsFolder)
        return;

    QCOMPARE(readFile(app.program()), app.oldProgram());
    QCOMPARE(modeOf(app.program()), mode_t(0750));
    // The old client comes back, told not to hand over again.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(app.oldMarker()), 20000);
    QCOMPARE(readFile(app.oldMarker()), app.handedOverMarker());
}

void TestUpdater::recoversInterruptedRun_data()
{
    QTest::addColumn<bool>("programMissing");
    QTest::newRow("program missing, backup left") << true;
    QTest::newRow("backup and temporary left beside the program") << false;
}

void TestUpdater::recoversInterruptedRun()
{
    // What a run killed half-way could leave; the next run tidies up and installs.
    QFETCH(bool, programMissing);
    AppFolder app;
    QVERIFY(app.isValid());
    QVERIFY(writeFile(app.path(QStringLiteral("gamecenter.old")), app.oldProgram(), 0750));
    // In the second row, gamecenter is a hard link to the backup, so both names exist with the
    // same content and mode.
    if (!programMissing)
        QCOMPARE(::link(QFile::encodeName(app.path(QStringLiteral("gamecenter.old"))).constData(),
                        QFile::encodeName(app.program()).constData()),
                 0);
    // A leftover temporary with the prefix that leftovers() looks for.
    QVERIFY(writeFile(app.path(QStringLiteral(".gamecenter.update-a1b2c3")), "#!/bin/sh\n"));
    QVERIFY(writeFile(app.update(), app.newProgram()));

    LimitedProcess updater;
    QVERIFY(app.run(updater));
    QVERIFY2(updater.exitCode() == 0, updater.readAllStandardError().constData());
    QCOMPARE(readFile(app.program()), app.newProgram());
    // The restored program's mode passed on: 0755 would mean there was no program to take it from.
    QCOMPARE(modeOf(app.program()), mode_t(0750));
    QCOMPARE(app.leftovers(), QStringList());
    // Restoring is logged only when gamecenter itself was missing.
    QCOMPARE(readFile(app.log()).contains("restored the old program"), programMissing);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(app.newMarker()), 20000);
}

void TestUpdater::withoutUpdateStartsClient()
{
    AppFolder app;
    QVERIFY(app.isValid());
    QVERIFY(writeFile(app.program(), app.oldProgram(), 0750));

    LimitedProcess updater;
    QVERIFY(app.run(updater));
    // Exit code 2 when there is nothing to install, yet the old client is still started as after a
    // hand-over.
    QCOMPARE(updater.exitCode(), 2);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(app.oldMarker()), 20000);
    QCOMPARE(readFile(app.oldMarker()), app.handedOverMarker());
    QCOMPARE(readFile(app.program()), app.oldProgram());
    QVERIFY(readFile(app.log()).contains("nothing to install"));
    QCOMPARE(app.leftovers(), QStringList());
}

void TestUpdater::commandLine_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("output");
    QTest::newRow("help") << "--help" << 0 << QByteArray("Usage: tarvopcbox_updater");
    QTest::newRow("version") << "--version" << 0 << QByteArray("tarvopcbox_updater ");
    QTest::newRow("unknown argument") << "--now" << 1 << QByteArray("takes no arguments");
}

void TestUpdater::commandLine()
{
    // Answers and does nothing else: no update, no log, no client started, even with an update waiting.
    QFETCH(QString, argument);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, output);
    AppFolder app;
    QVERIFY(app.isValid());
    QVERIFY(writeFile(app.program(), app.oldProgram(), 0750));
    QVERIFY(writeFile(app.update(), app.newProgram()));

    LimitedProcess updater;
    // The argument follows any arguments the placement needs; a copy needs none.
    QVERIFY(app.run(updater, {argument}));
    QCOMPARE(updater.exitCode(), exitCode);
    QVERIFY((updater.readAllStandardOutput() + updater.readAllStandardError()).contains(output));
    QCOMPARE(readFile(app.program()), app.oldProgram());
    QCOMPARE(readFile(app.update()), app.newProgram());
    // No log file shows the updater began no work.
    QVERIFY(!QFileInfo::exists(app.log()));
}

QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
