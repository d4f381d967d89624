/*
 * Installs the build into a temporary prefix once, then checks the installed layout, the menu
 * entry, the helper programs, the launcher and a Debian package made by CPack. External programs
 * started with run() get merged output and a time limit, and are killed if they overrun it. The
 * GUI client goes through ClientProcess, which ends it when the test function returns. Launcher
 * tests give the client an environment whose HOME and XDG folders lie in a temporary directory.
 * The user directory the launcher creates can then be examined without touching the real one.
 */
#include "DesktopWindows.h"
#include "StorefrontProcess.h"

#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtEndian>
#include <QtTest>

#include <memory>

namespace {

// The helper programs the build has (comma-separated, as CMake found their targets).
QStringList builtTools()
{
    // Splits the compiled-in list; SkipEmptyParts makes an empty list give no names rather than
    // one empty name.
    return QString::fromLatin1(GC_INSTALLED_TOOLS).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

// Outcome of one run; exitCode and status are read even after a timeout, so callers check finished
// before trusting them.
struct Run
{
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray output;
    bool finished = false;
};

// Waits up to timeoutMs, five minutes by default; output holds stdout and stderr merged. On a
// timeout the process is killed and reaped so it does not outlive the test, and finished stays
// false.
Run run(const QString& program, const QStringList& arguments, const QString& workingDir = {},
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(), int timeoutMs = 300000)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(env);
    if (!workingDir.isEmpty())
        process.setWorkingDirectory(workingDir);
    process.start(program, arguments);
    Run result;
    result.finished = process.waitForFinished(timeoutMs);
    result.exitCode = process.exitCode();
    result.status = process.exitStatus();
    // Read before any kill, so output produced up to the timeout is kept.
    result.output = process.readAll();
    if (!result.finished) {
        process.kill();
        process.waitForFinished();
    }
    return result;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates missing parent folders, truncates, and fails on a short write; executable adds only the
// owner's execute bit to the permissions the file already has.
bool writeFile(const QString& path, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    file.close();
    return !executable || file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// A client process that ends with the test, however the test ends.
struct ClientProcess
{
    QProcess process;
    // A process that never started or has already ended is left alone; otherwise it is terminated,
    // then killed if it has not exited within ten seconds.
    ~ClientProcess()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// An environment whose desktop folders lie in `home`, as a user of their own.
QProcessEnvironment userEnvironment(const QString& home)
{
    // HOME and the three XDG folders all point inside home, e.g. XDG_DATA_HOME becomes
    // <home>/XDG_DATA_HOME, which is where the tests look for the user's gamecenter directory.
    // GAMECENTER_HOME is removed so a value from the test's own environment cannot choose another
    // directory.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"})
        env.insert(QString::fromLatin1(name), home + QLatin1Char('/') + QLatin1String(name));
    env.remove(QStringLiteral("GAMECENTER_HOME"));
    return env;
}

// A JSON object whose values are all strings, written into the user's Data/conf folder before the
// launcher runs in launcherStartsClientOnStorefront.
const QByteArray kDebugSettings = R"({"useSound":"1","showAfterCloseGame":"1","downloadLimit":"0",)"
                                  R"("laucherAppAfter":"1","closeAction":"0","debug":"1"})";

} // namespace

// What `cmake --install` lays out and what the Debian package holds: the client starts from them, through the
// launcher as a menu entry starts it, and the helper programs run.
class TestPackage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void layout_data();
    void layout();
    void desktopEntry();
    void helperProgramsRun_data();
    void helperProgramsRun();
    void clientWithoutConfigSaysFilesAreMissing();
    void launcherStartsClientOnStorefront();
    void launcherKeepsEachUsersDirectory();
    void debianPackage();

private:
    // Paths relative to the install prefix; appDir is the application folder inside it.
    QString installed(const QString& relative) const { return m_prefix.filePath(relative); }
    QString appDir() const { return installed(QStringLiteral(GC_INSTALL_APPDIR)); }

    // Lives as long as the test object, so the installed tree serves every test function and is
    // removed at the end.
    QTemporaryDir m_prefix;
};

void TestPackage::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    // cmake --install from the build directory into the temporary prefix; every other test reads
    // these files, so a failure here stops the whole run.
    const Run install =
        run(QStringLiteral(GC_CMAKE_COMMAND),
            {QStringLiteral("--install"), QStringLiteral(GC_BUILD_DIR), QStringLiteral("--prefix"), m_prefix.path()});
    QVERIFY2(install.finished && install.exitCode == 0, install.output.constData());
}

void TestPackage::layout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    // Rows cover the launcher, the client, each helper program, the data files and the icons; only
    // the first three kinds must be executable.
    const QString app = QStringLiteral(GC_INSTALL_APPDIR "/");
    QTest::newRow("launcher") << QStringLiteral("bin/gamecenter") << true;
    QTest::newRow("client") << app + QStringLiteral("gamecenter") << true;
    for (const QString& tool : builtTools())
        QTest::newRow(qPrintable(tool)) << app + tool << true;
    for (const char* file : {"Translation_en.qm", "Translation_zh.qm", "icon.ico", "icon.png"})
        QTest::newRow(file) << app + QLatin1String(file) << false;
    QTest::newRow("menu entry") << QStringLiteral("share/applications/gamecenter.desktop") << false;
    // One row per hicolor size, e.g. share/icons/hicolor/48x48/apps/gamecenter.png.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString path = QStringLiteral("share/icons/hicolor/%1x%1/apps/gamecenter.png").arg(size);
        QTest::newRow(qPrintable(path)) << path << false;
    }
}

void TestPackage::layout()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile(), qPrintable(path));
    QVERIFY(info.size() > 0);
    // Compared both ways, so a data file marked executable fails as well.
    QCOMPARE(info.isExecutable(), executable);
    if (path.endsWith(QLatin1String(".png"))) {
        // The fixed eight-byte PNG signature.
        QCOMPARE(readFile(info.filePath()).left(8), QByteArray("\x89PNG\r\n\x1a\n"));
        // The back-reference requires equal width and height in the folder name; for 48x48 the
        // capture is 48.
        const QRegularExpressionMatch size = QRegularExpression(QStringLiteral("/(\\d+)x\\1/")).match(path);
        if (size.hasMatch()) {
            // The PNG header's width and height: the icon theme folder's size.
            const QByteArray header = readFile(info.filePath()).mid(16, 8);
            const int expected = size.captured(1).toInt();
            QCOMPARE(qFromBigEndian<quint32>(header.constData()), quint32(expected));
            QCOMPARE(qFromBigEndian<quint32>(header.constData() + 4), quint32(expected));
        }
    }
}

void TestPackage::desktopEntry()
{
    const QString path = installed(QStringLiteral("share/applications/gamecenter.desktop"));
    // Split on newlines only; the first line must be the group header exactly.
    const QStringList lines = QString::fromUtf8(readFile(path)).split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("[Desktop Entry]"));
    for (const char* line : {"Type=Application", "Exec=gamecenter", "Icon=gamecenter", "Terminal=false"})
        QVERIFY2(lines.contains(QLatin1String(line)), line);
    // Exactly one Name= line with a value, and exactly one Categories= line whose list includes
    // Game;.
    QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^Name=.+"))).size() == 1);
    QVERIFY(lines.filter(QRegularExpression(QStringLiteral("^Categories=.*Game;"))).size() == 1);
    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    QVERIFY2(!validator.isEmpty(), "desktop-file-validate missing (scripts/setup)");
    const Run check = run(validator, {path});
    // Passes only when the validator exits 0 and prints nothing, so its warnings fail the test
    // too.
    QVERIFY2(check.finished && check.exitCode == 0 && check.output.trimmed().isEmpty(), check.output.constData());
}

void TestPackage::helperProgramsRun_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("argument");
    const QStringList tools = builtTools();
    // A placeholder row with an empty tool name, which helperProgramsRun skips.
    if (tools.isEmpty())
        QTest::newRow("none built yet") << QString() << QString();
    for (const QString& tool : tools) {
        for (const char* argument : {"--help", "--version"})
            QTest::addRow("%s %s", qPrintable(tool), argument) << tool << QString::fromLatin1(argument);
    }
}

void TestPackage::helperProgramsRun()
{
    // From the installed folder, with nothing of the build at hand: the program loads its libraries and answers.
    QFETCH(QString, tool);
    QFETCH(QString, argument);
    if (tool.isEmpty())
        QSKIP("no helper program is built yet");
    QTemporaryDir elsewhere;
    // Runs with an unrelated temporary folder as working directory, so the build tree is not at
    // hand.
    const Run result = run(appDir() + QLatin1Char('/') + tool, {argument}, elsewhere.path());
    QVERIFY(result.finished);
    QCOMPARE(result.status, QProcess::NormalExit);
    // The exit code is not checked: a tool passes as long as it exits normally, prints something,
    // and the dynamic loader reports no missing library.
    QVERIFY2(!result.output.contains("error while loading shared libraries"), result.output.constData());
    QVERIFY2(!result.output.trimmed().isEmpty(), "says nothing");
}

void TestPackage::clientWithoutConfigSaysFilesAreMissing()
{
    // The installed client itself, before a packager has put a config beside it.
    QTemporaryDir home;
    ClientProcess client;
    client.process.setProcessEnvironment(userEnvironment(home.path()));
    client.process.setWorkingDirectory(home.path());
    client.process.start(appDir() + QStringLiteral("/gamecenter"), QStringList());
    QVERIFY(client.process.waitForStarted());
    // Needs a window of this process with that title, and the process must still be running after
    // it appears.
    QVERIFY(DesktopWindows::waitForTitle(client.process.processId(), QStringLiteral("Tarvo Game Center")));
    QCOMPARE(client.process.state(), QProcess::Running);
}

void TestPackage::launcherStartsClientOnStorefront()
{
    // As a menu entry starts it: the launcher gives the user an application directory of their own, with the
    // configuration the packager put into the installed one, and the client opens the storefront from there.
    StorefrontProcess storefront;
    QVERIFY2(storefront.start(), qPrintable(storefront.errorString()));
    // A title unique to this run, "Installed " plus the first ten hex digits of a UUID, so the
    // window found can only be the one opened with this config.
    const QString title = QStringLiteral("Installed ") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    // Written into the installed application folder as the packager's config; apiHost is the local
    // storefront and productCode a fresh UUID.
    QVERIFY(writeFile(appDir() + QStringLiteral("/config"),
                      QStringLiteral(R"({"apiHost":"%1","appName":"%2","productCode":"%3"})")
                          .arg(storefront.baseUrl().toString(), title, QUuid::createUuid().toString(QUuid::Id128))
                          .toUtf8()));
    // Removes the config however this function exits, so the installed folder is left without it.
    const auto removeConfig = qScopeGuard([this] { QFile::remove(appDir() + QStringLiteral("/config")); });
    QTemporaryDir home;
    // The user directory the launcher is expected to create under XDG_DATA_HOME.
    const QString userDir = home.filePath(QStringLiteral("XDG_DATA_HOME/gamecenter"));
    // Written before the launcher runs, so these settings are already inside the user directory
    // when the client starts.
    QVERIFY(writeFile(userDir + QStringLiteral("/Data/conf/35967744223239575160075770677918"), kDebugSettings));

    ClientProcess client;
    client.process.setProcessEnvironment(userEnvironment(home.path()));
    client.process.setWorkingDirectory(home.path());
    // Only stderr is forwarded to the test's output; stdout is left in the process.
    client.process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    client.process.start(installed(QStringLiteral("bin/gamecenter")), QStringList());
    QVERIFY(client.process.waitForStarted());

    const QDate today = QDate::currentDate();
    // Month and year without padding, so the third month of a year gives <year>-3.log, not -03.
    const QString log = userDir + QStringLiteral("/Data/logs/%1-%2.log").arg(today.year()).arg(today.month());
    // Polls for up to 90 seconds until a hideWait action is logged, then requires a window
    // carrying this run's title.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(log).contains("\"action\":\"hideWait\""), 90000);
    QVERIFY(DesktopWindows::waitForTitle(client.process.processId(), title));

    // The client runs as a copy of its own (it finds its directory through its resolved path); the rest are links
    // to the installed files.
    const QFileInfo copy(userDir + QStringLiteral("/gamecenter"));
    // A real file of the installed client's size, and /proc/<pid>/exe shows the running process is
    // this copy.
    QVERIFY(copy.isFile() && !copy.isSymLink());
    QCOMPARE(copy.size(), QFileInfo(appDir() + QStringLiteral("/gamecenter")).size());
    QCOMPARE(QFileInfo(QStringLiteral("/proc/%1/exe").arg(client.process.processId())).symLinkTarget(),
             copy.absoluteFilePath());
    // Each of these must be a symlink whose target equals the canonical path of the matching
    // installed file.
    for (const char* name : {"config", "Translation_en.qm", "icon.ico"}) {
        const QFileInfo link(userDir + QLatin1Char('/') + QLatin1String(name));
        QVERIFY2(link.isSymLink(), name);
        QCOMPARE(link.symLinkTarget(),
                 QFileInfo(appDir() + QLatin1Char('/') + QLatin1String(name)).canonicalFilePath());
    }
}

void TestPackage::launcherKeepsEachUsersDirectory()
{
    // The launcher's rules, on a template whose "client" is a script that says where it runs from.
    QTemporaryDir prefix;
    QTemporaryDir home;
    const QString launcher = prefix.filePath(QStringLiteral("bin/gamecenter"));
    // A copy of the installed launcher in a separate prefix whose application folder is filled by
    // hand, so the launcher finds this template only through its own location.
    QVERIFY(writeFile(launcher, readFile(installed(QStringLiteral("bin/gamecenter"))), true));
    const QString templateDir = prefix.filePath(QStringLiteral(GC_INSTALL_APPDIR));
    // The fake client prints its version, $0, its working directory and its arguments, e.g.
    // "packaged-1 <userDir>/gamecenter <userDir> --some-argument".
    const auto writeClient = [&](const QByteArray& version) {
        return writeFile(templateDir + QStringLiteral("/gamecenter"),
                         "#!/bin/sh\necho \"" + version + " $0 $(pwd) $*\"\n", true);
    };
    QVERIFY(writeClient("packaged-1"));
    QVERIFY(writeFile(templateDir + QStringLiteral("/config"), "{\"apiHost\":\"packaged\"}"));
    QVERIFY(writeFile(templateDir + QStringLiteral("/7z"), "#!/bin/sh\n", true));
    QVERIFY(writeFile(templateDir + QStringLiteral("/Translation_en.qm"), "catalogue"));
    const QString userDir = home.filePath(QStringLiteral("XDG_DATA_HOME/gamecenter"));
    const QProcessEnvironment env = userEnvironment(home.path());
    // Runs the launcher from home with a 30-second limit; gives the trimmed output on success, or
    // "failed: " and the output so a comparison shows what went wrong.
    const auto start = [&] {
        const Run result = run(launcher, {QStringLiteral("--some-argument")}, home.path(), env, 30000);
        return result.finished && result.exitCode == 0 ? QString::fromUtf8(result.output).trimmed()
                                                       : QStringLiteral("failed: ") + QString::fromUtf8(result.output);
    };

    // First start: the client copied, run from the user's directory with the arguments, everything else linked.
    const QString client = userDir + QStringLiteral("/gamecenter");
    // $0 equal to the user's copy and a working directory equal to userDir show where the client
    // ran.
    QCOMPARE(start(), QStringLiteral("packaged-1 %1 %2 --some-argument").arg(client, userDir));
    QVERIFY(!QFileInfo(client).isSymLink());
    // The three template files other than the client are linked by their exact template paths.
    for (const char* name : {"config", "7z", "Translation_en.qm"})
        QCOMPARE(QFileInfo(userDir + QLatin1Char('/') + QLatin1String(name)).symLinkTarget(),
                 templateDir + QLatin1Char('/') + QLatin1String(name));

    // The user's own config in place of the link stays; so does an update the client installed itself.
    QFile::remove(userDir + QStringLiteral("/config"));
    // The link is removed first, so the write goes into a real file instead of through the link
    // into the template.
    QVERIFY(writeFile(userDir + QStringLiteral("/config"), "{\"apiHost\":\"mine\"}"));
    // Overwrites the copied client in place, as a self-update would.
    QVERIFY(writeFile(client, "#!/bin/sh\necho \"self-updated $0 $(pwd) $*\"\n", true));
    QCOMPARE(start(), QStringLiteral("self-updated %1 %2 --some-argument").arg(client, userDir));
    QCOMPARE(readFile(userDir + QStringLiteral("/config")), QByteArray("{\"apiHost\":\"mine\"}"));

    // A new package replaces the client; what the package no longer has is no longer linked.
    QVERIFY(writeClient("packaged-2 (a newer one)"));
    // With 7z gone from the template, the next start must drop the user's link to it while links
    // to files still packaged stay.
    QVERIFY(QFile::remove(templateDir + QStringLiteral("/7z")));
    QCOMPARE(start(), QStringLiteral("packaged-2 (a newer one) %1 %2 --some-argument").arg(client, userDir));
    QVERIFY(!QFileInfo(userDir + QStringLiteral("/7z")).isSymLink());
    QVERIFY(QFileInfo(userDir + QStringLiteral("/Translation_en.qm")).isSymLink());

    // GAMECENTER_HOME chooses another directory.
    QProcessEnvironment other = env;
    // Only the directory is checked: the script's $0 must lie under <home>/elsewhere.
    other.insert(QStringLiteral("GAMECENTER_HOME"), home.filePath(QStringLiteral("elsewhere")));
    const Run elsewhere = run(launcher, {}, home.path(), other, 30000);
    QVERIFY2(elsewhere.output.contains(home.filePath(QStringLiteral("elsewhere/gamecenter")).toUtf8()),
             elsewhere.output.constData());
}

void TestPackage::debianPackage()
{
    // The package CPack builds from the same rules: its fields, its files, its dependencies (all of them
    // satisfiable here, where the client was built and runs), and a client that starts from its contents.
    QTemporaryDir work;
    // CPack runs in the build directory with its generated config and writes into a temporary
    // folder; exactly one .deb must come out.
    const Run cpack = run(QStringLiteral(GC_CPACK_COMMAND),
                          {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                           QStringLiteral(GC_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), work.path()},
                          QStringLiteral(GC_BUILD_DIR));
    QVERIFY2(cpack.finished && cpack.exitCode == 0, cpack.output.constData());
    const QStringList debs = QDir(work.path()).entryList({QStringLiteral("*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    const QString deb = work.filePath(debs.first());

    // Reads one control field with dpkg-deb -f; a field that is absent gives an empty string.
    const auto field = [&deb](const char* name) {
        const Run query = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QLatin1String(name)});
        return QString::fromUtf8(query.output).trimmed();
    };
    QCOMPARE(field("Package"), QStringLiteral("gamecenter"));
    // Must equal this machine's dpkg architecture, e.g. amd64.
    QCOMPARE(field("Architecture"),
             QString::fromUtf8(run(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).output).trimmed());
    QVERIFY(!field("Version").isEmpty());
    QVERIFY(!field("Maintainer").isEmpty());
    const QString depends = field("Depends");
    QStringList needed{QStringLiteral("libqt5core5a"),
                       QStringLiteral("libqt5gui5"),
                       QStringLiteral("libqt5widgets5"),
                       QStringLiteral("libqt5network5"),
                       QStringLiteral("libqt5sql5"),
                       QStringLiteral("libqt5sql5-sqlite"),
                       QStringLiteral("libqt5webenginewidgets5"),
                       QStringLiteral("libqt5webchannel5")};
    // These libraries are required only when the tool that needs them was built.
    if (builtTools().contains(QStringLiteral("7z")))
        needed << QStringLiteral("libarchive13");
    if (builtTools().contains(QStringLiteral("hpatchz")))
        needed << QStringLiteral("libzstd1");
    for (const QString& package : qAsConst(needed)) {
        // A name counts only as a whole entry in Depends: preceded by start, space, comma or bar
        // and followed by space, comma or end, so libqt5sql5 is not found inside
        // libqt5sql5-sqlite.
        QVERIFY2(QRegularExpression(QStringLiteral("(^|[ ,|])%1( |,|$)").arg(QRegularExpression::escape(package)))
                     .match(depends)
                     .hasMatch(),
                 qPrintable(package + QStringLiteral(" not in: ") + depends));
    }
    // Every dependency, each one's alternatives in turn, is met by what this machine has installed.
    for (const QString& group : depends.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool met = false;
        for (const QString& alternative : group.split(QLatin1Char('|'))) {
            // Splits an alternative into name, optional operator and version: "libc6 (>= 2.31)"
            // gives libc6, >= and 2.31; any other shape fails the test.
            const QRegularExpressionMatch m =
                QRegularExpression(
                    QStringLiteral("^\\s*([a-z0-9.+-]+)\\s*(?:\\(\\s*([<>=]+)\\s*([^) ]+)\\s*\\))?\\s*$"))
                    .match(alternative);
            QVERIFY2(m.hasMatch(), qPrintable(alternative));
            const Run version = run(QStringLiteral("dpkg-query"),
                                    {QStringLiteral("-W"), QStringLiteral("-f=${Version}"), m.captured(1)});
            // Not installed here, so the next alternative is tried.
            if (version.exitCode != 0 || version.output.isEmpty())
                continue;
            // With no version constraint, presence is enough; otherwise dpkg --compare-versions
            // decides, exiting 0 when the installed version satisfies it, e.g. an installed 2.35
            // against >= 2.31.
            met = m.captured(2).isEmpty() ||
                  run(QStringLiteral("dpkg"), {QStringLiteral("--compare-versions"), QString::fromUtf8(version.output),
                                               m.captured(2), m.captured(3)})
                          .exitCode == 0;
            if (met)
                break;
        }
        QVERIFY2(met, qPrintable(QStringLiteral("not met here: ") + group.trimmed()));
    }

    // dpkg-deb -c lists entries as ./usr/...; each expected path must follow a space and end its
    // line.
    const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    for (QString path :
         {QStringLiteral("usr/bin/gamecenter"), QStringLiteral("usr/lib/gamecenter/gamecenter"),
          QStringLiteral("usr/lib/gamecenter/Translation_zh.qm"), QStringLiteral("usr/lib/gamecenter/icon.ico"),
          QStringLiteral("usr/share/applications/gamecenter.desktop"),
          QStringLiteral("usr/share/icons/hicolor/256x256/apps/gamecenter.png")})
        QVERIFY2(contents.output.contains(" ./" + path.toUtf8() + '\n'), qPrintable(path));
    for (const QString& tool : builtTools())
        QVERIFY2(contents.output.contains(" ./usr/lib/gamecenter/" + tool.toUtf8() + '\n'), qPrintable(tool));

    // Unpacked rather than installed, so this machine stays as it is: the client starts from the package's files.
    const QString root = work.filePath(QStringLiteral("root"));
    // Extracted into a folder beside the .deb, so it is removed with the temporary directory.
    const Run extract = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
    QVERIFY2(extract.finished && extract.exitCode == 0, extract.output.constData());
    QTemporaryDir home;
    ClientProcess client;
    client.process.setProcessEnvironment(userEnvironment(home.path()));
    client.process.setWorkingDirectory(home.path());
    client.process.start(root + QStringLiteral("/usr/bin/gamecenter"), QStringList());
    QVERIFY(client.process.waitForStarted());
    // A window titled Tarvo Game Center, and a client copied into the user directory under the
    // temporary home, show the unpacked launcher started the client.
    QVERIFY(DesktopWindows::waitForTitle(client.process.processId(), QStringLiteral("Tarvo Game Center")));
    QVERIFY(QFileInfo(home.filePath(QStringLiteral("XDG_DATA_HOME/gamecenter/gamecenter"))).isFile());
}

// The test process needs no GUI; the client windows all belong to child processes.
QTEST_GUILESS_MAIN(TestPackage)
#include "tst_package.moc"
