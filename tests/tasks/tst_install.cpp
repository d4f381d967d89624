/*
 * Tests the install pipeline from the parsers to full runs on the task manager. First it checks
 * the pure helpers: archiver and patcher output parsing, install-line and launch-argument
 * building, folder containment, manifest entries and patch headers. Then it runs unpack, patch,
 * update, clear and launch cases on a ManageThread inside a fresh temporary application folder.
 * init builds that folder with the real 7z and hpatchz and a config file. cleanup tears down the
 * manager, the singletons and the folder. Each status report and page call the manager emits is
 * appended to m_reports or m_pageCalls, and the cases poll those lists while the event loop runs.
 */
#include "StorefrontProcess.h"
#include "TempAppDir.h"
#include "account/CredentialStore.h"
#include "app/CTool.h"
#include "app/QApi.h"
#include "tasks/ArchiverOutput.h"
#include "tasks/GameFolders.h"
#include "tasks/InstallCommand.h"
#include "tasks/LaunchCommand.h"
#include "tasks/ManageThread.h"
#include "tasks/PatchHeader.h"
#include "tasks/PatcherOutput.h"
#include "tasks/TaskManager.h"
#include "tasks/UnpackManifest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The product most cases install; its download files live under Data/download/games/1001.
const QString kProductId = QStringLiteral("1001");
// Sample archive names in the catalogue; initTestCase stops the run early if any of these four
// files is absent.
const QString kStarMiner = QStringLiteral("star-miner-1.0.0.zip");
const QString kKnightsV1 = QStringLiteral("knights-tale-1.0.0.zip");
const QString kKnightsV2 = QStringLiteral("knights-tale-1.1.0.zip");
// The patch that turns kKnightsV1 into kKnightsV2: patchShowsProgressThenUnpacks compares its
// output byte for byte with kKnightsV2.
const QString kKnightsPatch = QStringLiteral("knights-tale-1-2.patch");

// Joins the catalogue folder and the name without checking that the file exists.
QString sample(const QString& name)
{
    return StorefrontProcess::sampleCatalogue() + QLatin1Char('/') + name;
}

// A file that cannot be opened yields an empty array, so a later QCOMPARE against the expected
// bytes fails instead of the helper stopping the case.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A stand-in archiver for the cases the real one cannot be made to show on demand. It writes the game's one
// file (the whole unpacked total), prints the total and the first half of its success line, then waits for the
// test's "go" beside the target folder before it prints the rest and ends with `exitCode`.
QByteArray waitingArchiver(int exitCode)
{
    // The target folder is taken from the third argument with a leading -o stripped, so the script
    // depends on the manager passing the output switch in that position. The 5 bytes it prints
    // match the five-byte file it writes, so the folder already holds the full total while the
    // script waits. It looks for "go" in the parent of the target folder, which
    // unpackEndsOnceAfterTheArchiver writes into Data/download/games/1001.
    return QStringLiteral("#!/bin/sh\n"
                          "dir=${3#-o}\n"
                          "mkdir -p \"$dir\"\n"
                          "printf 'hello' > \"$dir/game.txt\"\n"
                          "printf '1 files, 0 folders, 0 links, 5 bytes\\n'\n"
                          "printf 'Every'\n"
                          "while [ ! -e \"$dir/../go\" ]; do sleep 0.02; done\n"
                          "printf 'thing is Ok\\n'\n"
                          "exit %1\n")
        .arg(exitCode)
        .toUtf8();
}

// One status report as the page receives it.
struct Seen
{
    // manager() fills every field from the signal's arguments in order, so these defaults only
    // show in a Seen built by hand.
    int status = -1;
    QString tips;
    QString rate;
    QString runRate;
    // True on the opening unpack report and on the first launch report, as the cases check.
    bool showDisable = false;
    QString sizeRate;
};

} // namespace

// Installing, unpacking, launching and cleaning up, driven on the task manager's slots with real files, the real
// helper programs (or a stand-in where a case needs one) and no network.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    // initTestCase runs once for the whole class; init and cleanup run around every data row of
    // every case.
    void initTestCase();
    void init();
    void cleanup();

    void archiverOutput_data();
    void archiverOutput();
    void patcherOutput_data();
    void patcherOutput();
    void installLine_data();
    void installLine();
    void launchArguments_data();
    void launchArguments();
    void insideFolder_data();
    void insideFolder();
    void unpackListEntry_data();
    void unpackListEntry();
    void patchHeaderNamesNewSize();

    void unpackWithRealArchiver_data();
    void unpackWithRealArchiver();
    void unpackEndsOnceAfterTheArchiver_data();
    void unpackEndsOnceAfterTheArchiver();
    void freeSpaceStopsUnpack_data();
    void freeSpaceStopsUnpack();
    void chosenFolderKeepsUsersFiles_data();
    void chosenFolderKeepsUsersFiles();
    void clearHistoryOnlyFiltersNames_data();
    void clearHistoryOnlyFiltersNames();
    void patchShowsProgressThenUnpacks();
    void patchWithoutItsBaseStartsAgain_data();
    void patchWithoutItsBaseStartsAgain();
    void updateRequestByStatus_data();
    void updateRequestByStatus();
    void launchRules_data();
    void launchRules();

private:
    // Rewrites the config and resets QApi and TaskManager, so it has to be called before manager()
    // creates the manager in a case.
    void writeConfig(bool useHidiffz);
    // Created lazily on first use, so a case can call writeConfig or set up files before the
    // manager exists.
    ManageThread* manager();
    // The file as a finished download of the product: in its download folder, the record at 2.
    QString placeDownload(const QString& productId, const QString& file, const QString& versionNo = "1",
                          const QString& versionName = "1.0.0");
    // Index of the first report from `from` on with one of the statuses; -1 on time-out.
    int waitForStatus(const QList<int>& statuses, int from = 0, int timeoutMs = 60000);
    // Number of reports with exactly this status and tips; used to prove a final report came once
    // or not at all.
    int count(int status, const QString& tips) const;
    // Unpacks the star miner sample into the install folder as a finished download would be.
    void installStarMiner();
    // Reads the stored task row fresh each call, so values reflect the latest writes of the
    // manager.
    TaskRecord row(const QString& productId = kProductId) { return TaskManager::instance()->getTask(productId); }

    // Owns the temporary application folder; reset last in cleanup, after everything that works
    // inside it.
    std::unique_ptr<TempAppDir> m_appDir;
    // Destroyed first in cleanup, before the singletons and the folder it uses are reset.
    std::unique_ptr<ManageThread> m_manager;
    // Every status report in the order received; cleared in init and by cases that want to ignore
    // an earlier install.
    QList<Seen> m_reports;
    QStringList m_pageCalls;
};

void TestInstall::initTestCase()
{
    // Test mode points QStandardPaths at test locations, so the run does not use the user's real
    // standard folders.
    QStandardPaths::setTestModeEnabled(true);
    // Set in the test process's own environment, so any program the manager starts inherits it.
    qputenv("SAMPLE_GAME_NO_WINDOW", "1");
    for (const QString& name : {kStarMiner, kKnightsV1, kKnightsV2, kKnightsPatch})
        QVERIFY2(QFileInfo(sample(name)).isFile(), qPrintable(name));
}

void TestInstall::init()
{
    // A fresh folder per row keeps files and task rows of one row from reaching the next.
    m_appDir = std::make_unique<TempAppDir>();
    QVERIFY(m_appDir->isValid());
    // The real programs are copied in; unpackEndsOnceAfterTheArchiver and
    // patchShowsProgressThenUnpacks later overwrite one of them with a script.
    QVERIFY(m_appDir->installPrograms({"7z", "hpatchz"}));
    // Brings the config back to the default without useHidiffz and makes the singletons read this
    // folder.
    writeConfig(false);
    m_reports.clear();
    m_pageCalls.clear();
    // Cleared so every case starts signed out; launchRules relies on this for its four-argument
    // start.
    CredentialStore::clearCredentials();
}

void TestInstall::cleanup()
{
    // The manager goes before the singletons it reports through and the folder it writes into.
    m_manager.reset();
    TaskManager::resetInstance();
    CredentialStore::clearCredentials();
    // The override is cleared before QApi is reset, so a later instance does not point at the
    // folder about to be deleted.
    QApi::setApplicationDirOverride(QString());
    QApi::resetInstance();
    m_appDir.reset();
}

void TestInstall::writeConfig(bool useHidiffz)
{
    // With useHidiffz set, a finished unpack keeps its archive and records it for later patches;
    // unpackWithRealArchiver checks both settings.
    m_appDir->writeFile("config", useHidiffz ? R"({"apiHost":"http://127.0.0.1:9/","useHidiffz":"1"})"
                                             : R"({"apiHost":"http://127.0.0.1:9/"})");
    QApi::setApplicationDirOverride(m_appDir->path());
    // Both singletons are reset so the next instance reads the config just written instead of a
    // cached one.
    QApi::resetInstance();
    TaskManager::resetInstance();
}

ManageThread* TestInstall::manager()
{
    if (m_manager)
        return m_manager.get();
    // The pipeline thread is not started: nothing here goes over the network.
    m_manager = std::make_unique<ManageThread>();
    m_manager->setUnpackProgressInterval(50);
    connect(m_manager.get(), &ManageThread::updateDownloadTaskStatus, this,
            [this](const QString&, const QString&, int status, const QString& tips, const QString& rate,
                   const QString& runRate, bool showDisable,
                   const QString& sizeRate) { m_reports << Seen{status, tips, rate, runRate, showDisable, sizeRate}; });
    // Page calls are kept as the exact text sent, such as "getProductInfoByProductCode(1)", and
    // the cases compare them literally.
    connect(m_manager.get(), &ManageThread::runMainPageFunc, this, [this](const QString& s) { m_pageCalls << s; });
    return m_manager.get();
}

QString TestInstall::placeDownload(const QString& productId, const QString& file, const QString& versionNo,
                                   const QString& versionName)
{
    TaskManager* store = TaskManager::instance();
    // The start command matches the one the cases later pass to doInstallDownloadFile, so the row
    // and the install call agree.
    store->insertDownloadTask(productId, "Game", "http://127.0.0.1:9/files/" + file, "APP_PATH/start.sh", "", "", "1",
                              "", versionNo, versionName);
    // The copy goes into the product's own download folder under a prefixed name, the same place a
    // finished download would leave it.
    const QString path =
        m_appDir->writeFile("Data/download/games/" + productId + "/20240501120000_" + file, readFile(sample(file)));
    // The record's id is read back from the stored row and used to mark it Downloaded with the
    // real size and path of the copy.
    store->setFinished(store->getTask(productId).value("id"), ManageThread::Downloaded, QFileInfo(path).size(), path);
    return path;
}

// Scans from `from` on every pass, so a report that is already present returns at once. For
// example, reports [Unpacking, Unpacking, Installed] with statuses {Installed} and from 0 give 2.
// The time is checked after a full scan, so a report that lands just before the limit is still
// found.
int TestInstall::waitForStatus(const QList<int>& statuses, int from, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        for (int i = from; i < m_reports.size(); ++i) {
            if (statuses.contains(m_reports.at(i).status))
                return i;
        }
        if (timer.elapsed() > timeoutMs)
            return -1;
        // qWait runs the event loop, which delivers queued reports into m_reports between scans.
        QTest::qWait(10);
    }
}

int TestInstall::count(int status, const QString& tips) const
{
    return int(std::count_if(m_reports.begin(), m_reports.end(),
                             [&](const Seen& seen) { return seen.status == status && seen.tips == tips; }));
}

// A failed QVERIFY here returns only from this helper, so callers check QTest::currentTestFailed()
// afterwards.
void TestInstall::installStarMiner()
{
    const QString path = placeDownload(kProductId, kStarMiner);
    manager()->doInstallDownloadFile(kProductId, path, QString(), "APP_PATH/start.sh");
    // UnpackFailed is waited for too, so a failed unpack ends the wait at once instead of after
    // the full time-out.
    const int end = waitForStatus({ManageThread::Installed, ManageThread::UnpackFailed});
    QVERIFY(end >= 0);
    QCOMPARE(m_reports.at(end).status, int(ManageThread::Installed));
}

void TestInstall::archiverOutput_data()
{
    QTest::addColumn<QList<QByteArray>>("reads");
    QTest::addColumn<bool>("everythingOk");
    QTest::addColumn<quint64>("total");

    // The total is read from the "N bytes" figure of the summary line, and success comes from the
    // "Everything is Ok" line.
    QTest::newRow("one read") << QList<QByteArray>{"Extracting\n12 files, 3 folders, 0 links, 123456 bytes\n"
                                                   "Everything is Ok\n"}
                              << true << quint64(123456);
    // "Every" and "thing is Ok\n" arrive in separate reads, so the parser has to join partial
    // lines before matching.
    QTest::newRow("success line in two reads")
        << QList<QByteArray>{"1 files, 0 links, 10 bytes\nEvery", "thing is Ok\n"} << true << quint64(10);
    // "1234" and "56 bytes" join to 123456; the last read has no newline and is expected to count
    // once finish() takes the rest.
    QTest::newRow("total in two reads") << QList<QByteArray>{"3 files, 1234", "56 bytes\r\n", "Everything is Ok"}
                                        << true << quint64(123456);
    // Two totals in one read: the first, 5, is kept and the later 9 is ignored.
    QTest::newRow("first total counts") << QList<QByteArray>{", 5 bytes\n, 9 bytes\n"} << false << quint64(5);
    QTest::newRow("bytes without a total") << QList<QByteArray>{"wrote some bytes\n"} << false << quint64(0);
    // A 23-digit figure does not fit a quint64, and the expected total stays 0 instead of a
    // wrapped value.
    QTest::newRow("number too large") << QList<QByteArray>{", 99999999999999999999999 bytes\n"} << false << quint64(0);
    // The total from the first read is kept even though the run failed, and no success line means
    // everythingOk is false.
    QTest::newRow("failure") << QList<QByteArray>{", 7 bytes\n", "7z: 1 error(s)\n"} << false << quint64(7);
}

void TestInstall::archiverOutput()
{
    QFETCH(QList<QByteArray>, reads);
    QFETCH(bool, everythingOk);
    QFETCH(quint64, total);
    ArchiverOutput output;
    // Reads are fed in order and finish() is called last, as the manager does when the archiver
    // ends.
    for (const QByteArray& read : reads)
        output.feed(read);
    output.finish();
    QCOMPARE(output.everythingOk(), everythingOk);
    QCOMPARE(output.totalBytes(), total);
}

void TestInstall::patcherOutput_data()
{
    QTest::addColumn<QList<QByteArray>>("out");
    QTest::addColumn<QList<QByteArray>>("err");
    QTest::addColumn<bool>("patchOk");
    QTest::addColumn<quint64>("done");

    // Progress lines come on the error stream and the success line on the output stream; done is
    // the last "progress: N" value.
    QTest::newRow("applied") << QList<QByteArray>{"patch ok\n"}
                             << QList<QByteArray>{"progress: 100 of 300 bytes\n", "progress: 300 of 300 bytes\n"}
                             << true << quint64(300);
    // Stderr "progress: 12" and "0 of 300 bytes\n" join to 120. The trailing "progr" never
    // completes and is dropped, and "pat" and "ch ok" join to a success line without a newline.
    QTest::newRow("lines in pieces") << QList<QByteArray>{"pat", "ch ok"}
                                     << QList<QByteArray>{"progress: 12", "0 of 300 bytes\nprogr"} << true
                                     << quint64(120);
    // Only an error line on stderr: no success line, so patchOk is false and no bytes are counted.
    QTest::newRow("damaged patch") << QList<QByteArray>{} << QList<QByteArray>{"hpatchz: error: the patch is damaged\n"}
                                   << false << quint64(0);
}

void TestInstall::patcherOutput()
{
    QFETCH(QList<QByteArray>, out);
    QFETCH(QList<QByteArray>, err);
    QFETCH(bool, patchOk);
    QFETCH(quint64, done);
    PatcherOutput output;
    // The whole error stream is fed before the output stream, so this case does not mix reads of
    // the two streams.
    for (const QByteArray& read : err)
        output.feedError(read);
    for (const QByteArray& read : out)
        output.feedOutput(read);
    output.finish();
    QCOMPARE(output.patchOk(), patchOk);
    QCOMPARE(output.doneBytes(), done);
}

void TestInstall::installLine_data()
{
    QTest::addColumn<QString>("installcmd");
    QTest::addColumn<QString>("savePath");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("installer");

    // The downloaded installer path that most rows pass as the save path.
    const QString setup = QStringLiteral("/games/9/20240501_setup.run");
    QTest::newRow("the downloader's default") << "start /wait " + setup + " /qn" << setup << "'" + setup + "'" << setup;
    QTest::newRow("none given") << "" << setup << "'" + setup + "'" << setup;
    // A single quote becomes '\'' inside single quotes, so "/g/it's $(x).run" turns into
    // '/g/it'\''s $(x).run' and the shell never expands $(x).
    QTest::newRow("name with quotes and blanks") << "start /wait /g/it's $(x).run /qn"
                                                 << "/g/it's $(x).run"
                                                 << "'/g/it'\\''s $(x).run'"
                                                 << "/g/it's $(x).run";
    // APP_PATH becomes the quoted install folder while FILE is left as written. No installer is
    // named for this line.
    QTest::newRow("the storefront's own line") << "sh FILE APP_PATH/sub" << setup << "sh FILE '/install/9'/sub"
                                               << "";
    // A default-looking line for a different file passes through unchanged, with no installer.
    QTest::newRow("default line of another file")
        << "start /wait /tmp/other /qn" << setup << "start /wait /tmp/other /qn"
        << "";
}

void TestInstall::installLine()
{
    QFETCH(QString, installcmd);
    QFETCH(QString, savePath);
    QFETCH(QString, script);
    QFETCH(QString, installer);
    // Every row uses the same install folder, so the quoted '/install/9' in the expected scripts
    // comes from here.
    const InstallCommand::Line line = InstallCommand::forShell(installcmd, savePath, QStringLiteral("/install/9"));
    QCOMPARE(line.script, script);
    QCOMPARE(line.installer, installer);
}

void TestInstall::launchArguments_data()
{
    QTest::addColumn<QString>("uid");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QStringList>("arguments");

    // The four fixed parameters built from the first four arguments of LaunchCommand::arguments in
    // the case below.
    const QStringList base{"channelCode=ch", "lang=zh", "oversea=0", "productCode=pc"};
    QTest::newRow("signed out") << ""
                                << "" << base;
    // A uid alone adds nothing; the sign-in parameters appear only with both a uid and a token.
    QTest::newRow("uid without token") << "10001"
                                       << "" << base;
    // The sign-in parameters follow the base ones, and username is empty because the case passes
    // an empty QString for it.
    QTest::newRow("signed in") << "10001"
                               << "tok" << base + QStringList{"authToken=tok", "uid=10001", "username="};
}

void TestInstall::launchArguments()
{
    QFETCH(QString, uid);
    QFETCH(QString, token);
    QFETCH(QStringList, arguments);
    QCOMPARE(LaunchCommand::arguments("ch", "zh", "0", "pc", uid, token, QString()), arguments);
}

void TestInstall::insideFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inside");

    // Layout for every row: root, rootless and elsewhere side by side, with root/link a symbolic
    // link to elsewhere.
    QTest::newRow("file in it") << "root/a.txt" << true;
    // The path need not exist yet to count as inside.
    QTest::newRow("deeper, not yet made") << "root/new/deeper/a.txt" << true;
    // The folder itself is not counted as inside itself.
    QTest::newRow("the folder itself") << "root" << false;
    QTest::newRow("climbs out") << "root/../outside.txt" << false;
    // A sibling whose name only begins with "root" must not pass a plain text prefix test.
    QTest::newRow("name that only starts alike") << "rootless/a.txt" << false;
    // Following the link leads into elsewhere, so a path through it is outside.
    QTest::newRow("through a link that leads out") << "root/link/a.txt" << false;
    // The link's own entry lies in root and counts as inside; only paths that go through it leave.
    QTest::newRow("a link itself") << "root/link" << true;
}

void TestInstall::insideFolder()
{
    QFETCH(QString, path);
    QFETCH(bool, inside);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("root"));
    QVERIFY(QDir(dir.path()).mkpath("rootless"));
    QVERIFY(QDir(dir.path()).mkpath("elsewhere"));
    QVERIFY(QFile::link(dir.filePath("elsewhere"), dir.filePath("root/link")));
    QCOMPARE(GameFolders::isInside(dir.filePath(path), dir.filePath("root")), inside);
}

void TestInstall::unpackListEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("valid");
    // Manifest entries are relative paths; a trailing slash marks a folder and is allowed.
    QTest::newRow("file") << "data/levels/level_01.json" << true;
    QTest::newRow("folder") << "data/levels/" << true;
    QTest::newRow("absolute") << "/etc/passwd" << false;
    // Any ".." part is refused, even when the start of the path is ordinary.
    QTest::newRow("climbs") << "data/../../notes.txt" << false;
    // An empty part between two slashes is refused, and so is a "." part in the next row.
    QTest::newRow("empty part") << "data//x" << false;
    QTest::newRow("dot") << "./x" << false;
}

void TestInstall::unpackListEntry()
{
    QFETCH(QString, entry);
    QFETCH(bool, valid);
    QCOMPARE(UnpackManifest::isValidEntry(entry), valid);
}

void TestInstall::patchHeaderNamesNewSize()
{
    // The patch header names the size of the archive it produces, which equals the kKnightsV2
    // size.
    QCOMPARE(PatchHeader::newSize(sample(kKnightsPatch)), QFileInfo(sample(kKnightsV2)).size());
    // A plain archive and a file that does not exist both give -1 instead of a size.
    QCOMPARE(PatchHeader::newSize(sample(kKnightsV1)), qint64(-1));
    QCOMPARE(PatchHeader::newSize(m_appDir->filePath("missing.patch")), qint64(-1));
}

void TestInstall::unpackWithRealArchiver_data()
{
    QTest::addColumn<bool>("useHidiffz");
    // When set, the same archive is unpacked a second time over a finished install.
    QTest::addColumn<bool>("overInstalled"); // the install folder already holds the game
    QTest::addColumn<bool>("damaged");

    QTest::newRow("archive dropped after unpack") << false << false << false;
    QTest::newRow("archive kept for patches") << true << false << false;
    QTest::newRow("over the installed game") << true << true << false;
    // Truncated to half its size, the archive is expected to fail the real archiver.
    QTest::newRow("damaged archive") << false << false << true;
}

void TestInstall::unpackWithRealArchiver()
{
    QFETCH(bool, useHidiffz);
    QFETCH(bool, overInstalled);
    QFETCH(bool, damaged);
    writeConfig(useHidiffz);
    const QString install = GameFolders::install(kProductId);
    if (overInstalled) {
        // The first install is run and its reports are dropped, so the checks below see only the
        // second unpack.
        installStarMiner();
        if (QTest::currentTestFailed())
            return;
        m_reports.clear();
    }
    const QString path = placeDownload(kProductId, kStarMiner, "1", "1.0.0");
    // An older archive of the product, which a kept one replaces.
    const QString older = m_appDir->writeFile("Data/download/games/1001/20230101000000_old.zip", "old");
    if (damaged) {
        QFile file(path);
        // Cutting the file to half its size leaves a broken archive while keeping its name and
        // task record.
        QVERIFY(file.resize(file.size() / 2));
    }

    manager()->doInstallDownloadFile(kProductId, path, QString(), "APP_PATH/start.sh");
    const int end = waitForStatus({ManageThread::Installed, ManageThread::UnpackFailed});
    QVERIFY(end >= 0);
    // The opening report is fixed whatever happens later: Unpacking with rate "100", runRate "-"
    // and controls disabled.
    const Seen& first = m_reports.first();
    QCOMPARE(first.status, int(ManageThread::Unpacking));
    QCOMPARE(first.tips, QStringLiteral("kaishijiaye__"));
    QCOMPARE(first.rate, QStringLiteral("100"));
    QCOMPARE(first.runRate, QStringLiteral("-"));
    QVERIFY(first.showDisable);
    QCOMPARE(first.sizeRate, QStringLiteral("jieyazhongqingdengdai"));
    // Progress in between: below 100 %, or the verifying text at 100.
    for (int i = 1; i < end; ++i) {
        const Seen& progress = m_reports.at(i);
        QCOMPARE(progress.status, int(ManageThread::Unpacking));
        if (progress.tips == QLatin1String("zhengzaiyanzheng__")) {
            QCOMPARE(progress.runRate, QStringLiteral("100%"));
        } else {
            QCOMPARE(progress.tips, QStringLiteral("keep"));
            // Progress below 100 % carries the "keep" tips, so the page keeps its current text.
            QVERIFY2(progress.rate.toDouble() < 100.0, qPrintable(progress.rate));
        }
    }

    // A failed unpack keeps the archive and writes no version file. No success report is sent.
    if (damaged) {
        QCOMPARE(m_reports.at(end).tips, QStringLiteral("jieyashibai"));
        QCOMPARE(m_reports.at(end).sizeRate, QStringLiteral("qingguanbiyouxichongxinjieya"));
        QCOMPARE(row().value("nowStatus"), QStringLiteral("9"));
        QVERIFY(QFileInfo(path).isFile()); // kept for another try
        QVERIFY(!QFileInfo(GameFolders::versionFile(kProductId)).exists());
        QCOMPARE(count(ManageThread::Installed, "qidongyouxi"), 0);
        return;
    }
    // The success report is the very last one; nothing is reported after it.
    QCOMPARE(end, m_reports.size() - 1);
    QCOMPARE(count(ManageThread::Installed, "qidongyouxi"), 1);
    QCOMPARE(m_reports.at(end).rate, QStringLiteral("100"));
    const TaskRecord record = row();
    QCOMPARE(record.value("nowStatus"), QStringLiteral("5"));
    QCOMPARE(record.value("versionNo"), QStringLiteral("1"));
    QCOMPARE(record.value("versionName"), QStringLiteral("1.0.0"));
    // version.data holds the installed version and its name, with baseVersionNo set to the same
    // version.
    QCOMPARE(CTool::readTextFile(m_appDir->filePath("Data/download/games/1001/version.data")),
             QStringLiteral(R"({"versionNo":"1","versionName":"1.0.0","baseVersionNo":"1"})"));
    QVERIFY(QFileInfo(install + "/start.sh").isExecutable());
    QVERIFY(QFileInfo(install + "/assets/textures/tex_001.bin").isFile());
    QVERIFY(UnpackManifest(GameFolders::manifestFile(kProductId), install).entries().contains("start.sh"));
    // With useHidiffz the new archive stays and replaces the older one, and zipSavePath records it
    // for version "1". Without it the used archive goes, the older file stays and nothing is
    // recorded.
    QCOMPARE(QFileInfo(path).isFile(), useHidiffz);
    QCOMPARE(QFileInfo(older).isFile(), !useHidiffz);
    QCOMPARE(TaskManager::instance()->zipSavePath(kProductId, "1"), useHidiffz ? path : QString());
}

void TestInstall::unpackEndsOnceAfterTheArchiver_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("status");
    // A success line split over two prints, followed by exit 0, must end Installed.
    QTest::newRow("success printed in two pieces") << 0 << int(ManageThread::Installed);
    // The success line is printed in full, but exit code 2 still makes the run UnpackFailed, so
    // the exit code decides.
    QTest::newRow("success printed, then a failing exit") << 2 << int(ManageThread::UnpackFailed);
}

void TestInstall::unpackEndsOnceAfterTheArchiver()
{
    QFETCH(int, exitCode);
    QFETCH(int, status);
    // The app folder's 7z is overwritten with the waiting script, so this case runs that script
    // instead of the real archiver.
    const QString archiver = m_appDir->writeFile("7z", waitingArchiver(exitCode));
    QVERIFY(QFile::setPermissions(archiver, QFile::permissions(archiver) | QFileDevice::ExeOwner));
    const QString path = placeDownload(kProductId, kStarMiner);
    manager()->doInstallDownloadFile(kProductId, path, QString(), "APP_PATH/start.sh");

    // The folder holds the whole total while the archiver still runs: verifying, not finished.
    const int verifying = waitForStatus({ManageThread::Unpacking}, 1);
    QVERIFY(verifying >= 0);
    // The folder reaches the script's 5-byte total while it is still blocked, which brings the
    // verifying text but not completion.
    QTRY_VERIFY_WITH_TIMEOUT(count(ManageThread::Unpacking, "zhengzaiyanzheng__") > 0, 30000);
    QCOMPARE(count(ManageThread::Installed, "qidongyouxi"), 0);
    // While the archiver runs, the stored status stays at its running value.
    QCOMPARE(row().value("nowStatus"), QStringLiteral("7"));
    // A page that asks for the whole list meanwhile sees the unpack running, not failed.
    QSignalSpy list(manager(), &ManageThread::updateLocalProductStatus);
    // Asking for the whole product list must report the running unpack as it is, not as failed or
    // finished.
    manager()->checkLocalProductAll(true);
    QCOMPARE(list.count(), 1);
    // The list arrives base64-encoded, and the decoded text must still carry the running status.
    QVERIFY(CTool::fromBase64(list.first().first().toString()).contains(R"("nowStatus":"7")"));
    QCOMPARE(row().value("nowStatus"), QStringLiteral("7"));

    // Writing "go" beside the target folder lets the script print the rest of its line and exit.
    m_appDir->writeFile("Data/download/games/1001/go", "");
    const int end = waitForStatus({ManageThread::Installed, ManageThread::UnpackFailed});
    QVERIFY(end >= 0);
    QCOMPARE(m_reports.at(end).status, status);
    // The product may leave the installing set shortly after the final report, so this is polled.
    QTRY_VERIFY(!manager()->installingProducts().contains(kProductId));
    QCOMPARE(count(ManageThread::Installed, "qidongyouxi"), status == ManageThread::Installed ? 1 : 0);
    QCOMPARE(row().value("nowStatus"), QString::number(status));
}

void TestInstall::freeSpaceStopsUnpack_data()
{
    // Each look at free space takes the next value; once the list runs out the last value repeats.
    QTest::addColumn<QList<qint64>>("free"); // what the volume has at each look
    QTest::newRow("archive larger than the room") << QList<qint64>{1024};
    // Room for the archive check, but the archiver's total is larger: stopped before it fills the disk.
    QTest::newRow("unpacked total larger than the room") << QList<qint64>{qint64(1) << 40, 1024};
}

void TestInstall::freeSpaceStopsUnpack()
{
    QFETCH(QList<qint64>, free);
    QStringList probed;
    // The probe records every folder it is asked about, so the case can check what was measured
    // and how often.
    manager()->setFreeSpaceProbe([&probed, free](const QString& path) {
        probed << path;
        // For {1024} every look returns 1024. For two values, the third and later looks return the
        // last one.
        return free.value(probed.size() - 1, free.last());
    });
    QSignalSpy tips(manager(), &ManageThread::spaceWarnOnlyTips);
    const QString path = placeDownload(kProductId, kStarMiner);
    manager()->doInstallDownloadFile(kProductId, path, QString(), "APP_PATH/start.sh");
    // Exactly one space warning is expected before the manager gives up.
    QTRY_COMPARE_WITH_TIMEOUT(tips.count(), 1, 30000);
    QTRY_VERIFY(!manager()->installingProducts().contains(kProductId));

    // The product drops back to Downloaded with its failure tips and keeps the archive. Neither
    // the success nor the unpack-failed report appears.
    QCOMPARE(m_reports.last().status, int(ManageThread::Downloaded));
    QCOMPARE(m_reports.last().tips, QStringLiteral("wufaanzhuang"));
    QCOMPARE(count(ManageThread::Installed, "qidongyouxi"), 0);
    QCOMPARE(count(ManageThread::UnpackFailed, "jieyashibai"), 0);
    QCOMPARE(row().value("nowStatus"), QStringLiteral("2"));
    QVERIFY(QFileInfo(path).isFile());
    // The folder the files go to is what was measured, not some root of the path.
    for (const QString& folder : qAsConst(probed))
        QCOMPARE(folder, GameFolders::install(kProductId));
    // One look when the archive alone does not fit, and two when the archiver's total is also
    // checked.
    QCOMPARE(probed.size(), free.size());
    if (free.size() == 1)
        QVERIFY(QDir(GameFolders::install(kProductId)).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot));
}

void TestInstall::chosenFolderKeepsUsersFiles_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("gameStays");
    QTest::newRow("clear") << "clear" << false;
    QTest::newRow("update by a full archive") << "update" << false;
    QTest::newRow("repair from the kept archive") << "repair" << true;
    // The manifest gains entries that point outside, and a listed folder is replaced by a link to
    // the user's own files.
    QTest::newRow("list naming things outside") << "hostile list" << false;
}

void TestInstall::chosenFolderKeepsUsersFiles()
{
    QFETCH(QString, action);
    QFETCH(bool, gameStays);
    writeConfig(true);
    // The chosen folder sits inside a temporary parent, so a file next to it can prove that
    // nothing outside was touched.
    QTemporaryDir parent;
    const QString chosen = parent.filePath("My Games");
    QVERIFY(QDir().mkpath(chosen + "/saves"));
    QVERIFY(QDir().mkpath(chosen + "/data"));
    const QByteArray mine = "the user's own notes";
    // User files sit both beside and inside folders the game also uses, so removal has to go by
    // the manifest and not by whole folders.
    for (const char* name : {"notes.txt", "saves/slot1.sav", "data/mod.txt"}) {
        QFile file(chosen + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(mine);
    }
    QFile outside(parent.filePath("outside.txt"));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write(mine);
    outside.close();
    // The install path setting is stored base64-encoded, as the page would store it.
    QApi::instance()->setSystemConfValue("userSelectInstallPath", CTool::toBase64(chosen));

    installStarMiner();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(QFileInfo(chosen + "/start.sh").isFile());
    // With a chosen folder, the version file moves into it instead of the download folder.
    QCOMPARE(GameFolders::versionFile(kProductId), chosen + "/version.data");
    // A lost game file: repair has to bring it back, and the other actions must not fail over its
    // absence.
    QFile::remove(chosen + "/assets/textures/tex_002.bin"); // a game file the user lost

    if (action == QLatin1String("clear")) {
        // Clearing drops the task row and the download folder, and the page is asked to reload the
        // product.
        manager()->clearGameData(kProductId, false);
        QVERIFY(!TaskManager::instance()->taskExists(kProductId));
        QVERIFY(!QFileInfo::exists(GameFolders::games(kProductId)));
        QCOMPARE(m_pageCalls.last(), QStringLiteral("getProductInfoByProductCode()"));
    } else if (action == QLatin1String("update")) {
        // A full-archive update queues a new download and removes the installed game's files.
        manager()->updateGame(kProductId, "http://127.0.0.1:9/files/1001/star-miner-1.1.0.zip", "2", "1.1.0");
        QCOMPARE(m_reports.last().tips, QStringLiteral("zhunbeigengxin"));
        QCOMPARE(row().value("nowStatus"), QStringLiteral("0"));
    } else if (action == QLatin1String("repair")) {
        const int before = m_reports.size();
        // Reports start counting at `before`, so the Installed report left by installStarMiner
        // does not end the wait early.
        manager()->checkLocalGameResource(kProductId, "Game", "", "APP_PATH/start.sh", "", "", "1", "", "1", "1.0.0");
        QVERIFY(waitForStatus({ManageThread::Installed, ManageThread::UnpackFailed}, before) >= 0);
        QCOMPARE(m_reports.last().status, int(ManageThread::Installed));
    } else {
        // Lines that name places outside, and a listed folder the user has since made a link to a folder of
        // their own, whose files carry the names of the game's.
        QFile list(GameFolders::manifestFile(kProductId));
        QVERIFY(list.open(QIODevice::Append));
        // The added entries point at the parent's file directly, by absolute path, and through a
        // climb out of a user folder.
        list.write("../outside.txt\n/etc/hostname\nsaves/../../outside.txt\n");
        list.close();
        QVERIFY(QDir().mkpath(parent.filePath("elsewhere/textures")));
        QFile theirs(parent.filePath("elsewhere/textures/tex_001.bin"));
        QVERIFY(theirs.open(QIODevice::WriteOnly));
        theirs.write(mine);
        theirs.close();
        QVERIFY(QDir(chosen + "/assets").removeRecursively());
        // assets now leads to elsewhere, whose tex_001.bin has a game file's name but holds the
        // user's bytes.
        QVERIFY(QFile::link(parent.filePath("elsewhere"), chosen + "/assets"));
        manager()->clearGameData(kProductId, false);
        QCOMPARE(readFile(parent.filePath("elsewhere/textures/tex_001.bin")), mine);
    }

    // In every row the user's own files keep their contents.
    for (const char* name : {"notes.txt", "saves/slot1.sav", "data/mod.txt"})
        QCOMPARE(readFile(chosen + "/" + name), mine);
    QCOMPARE(readFile(parent.filePath("outside.txt")), mine);
    QCOMPARE(QFileInfo(chosen + "/start.sh").isFile(), gameStays);
    QCOMPARE(QFileInfo(chosen + "/data/levels/level_01.json").isFile(), gameStays);
    // The game-only data/levels folder goes with its files, while data stays because it holds the
    // user's mod.txt.
    QCOMPARE(QFileInfo::exists(chosen + "/data/levels"), gameStays);
    QCOMPARE(QFileInfo::exists(chosen + "/version.data"), gameStays);
    // In the link row chosen/assets points into elsewhere, so this path no longer names a game
    // file.
    if (action != QLatin1String("hostile list"))
        QCOMPARE(QFileInfo(chosen + "/assets/textures/tex_002.bin").isFile(), gameStays);
}

void TestInstall::clearHistoryOnlyFiltersNames_data()
{
    QTest::addColumn<QString>("productId");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("left");

    // Three files in product 1001's download folder; a fourth file in 1002 checks that other
    // products are left alone.
    const QStringList all{"a-beta.zip", "b-release.zip", "c-beta.patch"};
    // An empty keyword removes every .zip but leaves the .patch.
    QTest::newRow("every archive") << kProductId << "" << QStringList{"c-beta.patch"};
    // Only archives whose names contain the keyword go, so c-beta.patch stays despite matching.
    QTest::newRow("names with the keyword") << kProductId << "beta" << QStringList{"b-release.zip", "c-beta.patch"};
    // A keyword or product id with path parts removes nothing, and the neighbour's file stays in
    // every row.
    QTest::newRow("a path as keyword") << kProductId << "../1002/" << all;
    QTest::newRow("a path as product id") << "1001/../1002"
                                          << "" << all;
}

void TestInstall::clearHistoryOnlyFiltersNames()
{
    QFETCH(QString, productId);
    QFETCH(QString, keyword);
    QFETCH(QStringList, left);
    for (const char* name : {"a-beta.zip", "b-release.zip", "c-beta.patch"})
        m_appDir->writeFile(QStringLiteral("Data/download/games/1001/") + name, "x");
    const QString neighbour = m_appDir->writeFile("Data/download/games/1002/other.zip", "x");
    manager()->clearHistoryGameData(productId, keyword);
    // Files left are compared sorted by name, so the row lists are written in that order.
    QCOMPARE(QDir(GameFolders::games(kProductId)).entryList(QDir::Files, QDir::Name), left);
    QVERIFY(QFileInfo(neighbour).isFile());
}

void TestInstall::patchShowsProgressThenUnpacks()
{
    writeConfig(true);
    // The kept archive of version 1, as its unpack left it.
    const QString kept =
        m_appDir->writeFile("Data/download/games/1002/20240501120000_" + kKnightsV1, readFile(sample(kKnightsV1)));
    QVERIFY(TaskManager::instance()->saveZipRecord("1002", "1", kept));
    const QString path = placeDownload("1002", kKnightsPatch, "2", "1.1.0");
    // The record becomes an update from version "1" to "2" using the patch file, then is marked
    // Downloaded again with the patch's path.
    TaskManager::instance()->setUpdate("1002", ManageThread::Downloaded, "http://127.0.0.1:9/x.patch", "2", "1.1.0",
                                       kKnightsPatch, "1");
    TaskManager::instance()->setFinished(row("1002").value("id"), ManageThread::Downloaded, 1, path);
    // The real patcher, behind a first progress line and a pause the test ends.
    const qint64 total = QFileInfo(sample(kKnightsV2)).size();
    // The script prints one progress line of a quarter of the new archive's size, waits for "go"
    // in the app folder, then runs the real patcher with the same arguments.
    const QString patcher =
        m_appDir->writeFile("hpatchz", QStringLiteral("#!/bin/sh\n"
                                                      "printf 'progress: %1 of %2 bytes\\n' >&2\n"
                                                      "while [ ! -e \"%3\" ]; do sleep 0.02; done\n"
                                                      "exec \"%4\" \"$@\"\n")
                                           .arg(total / 4)
                                           .arg(total)
                                           .arg(m_appDir->filePath("go"), QStringLiteral(GC_BIN_DIR "/hpatchz"))
                                           .toUtf8());
    QVERIFY(QFile::setPermissions(patcher, QFile::permissions(patcher) | QFileDevice::ExeOwner));

    manager()->doInstallDownloadFile("1002", path, QString(), "APP_PATH/start.sh");
    // A quarter of the new archive against the size the patch's header names.
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(m_reports.begin(), m_reports.end(),
                                         [](const Seen& seen) {
                                             return seen.status == ManageThread::Unpacking && seen.rate == "25.00" &&
                                                    seen.runRate == "25.00%" && seen.tips == "keep";
                                         }),
                             30000);
    m_appDir->writeFile("go", "");
    // Waiting is included so that a restart from scratch ends the wait instead of running to the
    // time-out.
    const int end = waitForStatus({ManageThread::Installed, ManageThread::UnpackFailed, ManageThread::Waiting});
    QVERIFY(end >= 0);
    QCOMPARE(m_reports.at(end).status, int(ManageThread::Installed));
    QCOMPARE(count(ManageThread::Installed, "qidongyouxi"), 1);
    QCOMPARE(row("1002").value("versionNo"), QStringLiteral("2"));
    // The rebuilt archive is named after the from and to versions and must equal kKnightsV2 byte
    // for byte. It is recorded for version "2".
    const QString rebuilt = m_appDir->filePath("Data/download/games/1002/diffpath_1_2.zip");
    QCOMPARE(readFile(rebuilt), readFile(sample(kKnightsV2)));
    QCOMPARE(TaskManager::instance()->zipSavePath("1002", "2"), rebuilt);
    // The older archive and the patch are gone.
    QCOMPARE(QDir(GameFolders::games("1002")).entryList({"*.zip", "*.patch"}, QDir::Files),
             QStringList{"diffpath_1_2.zip"});
    // The README of the unpacked install carries the new version's text, so the rebuilt archive
    // was unpacked too.
    QVERIFY(readFile(GameFolders::install("1002") + "/README.txt").contains("Changes in this version"));
}

void TestInstall::patchWithoutItsBaseStartsAgain_data()
{
    QTest::addColumn<QString>("fromVersion");
    // Two ways the patch has no base: no version to patch from, or version "1" with no archive
    // recorded for it.
    QTest::newRow("no version to patch from") << "";
    QTest::newRow("no archive kept of it") << "1";
}

void TestInstall::patchWithoutItsBaseStartsAgain()
{
    QFETCH(QString, fromVersion);
    writeConfig(true);
    const QString path = placeDownload("1002", kKnightsPatch, "2", "1.1.0");
    TaskManager::instance()->setUpdate("1002", ManageThread::Downloaded, "http://127.0.0.1:9/x.patch", "2", "1.1.0",
                                       kKnightsPatch, fromVersion);
    TaskManager::instance()->setFinished(row("1002").value("id"), ManageThread::Downloaded, 1, path);
    manager()->doInstallDownloadFile("1002", path, QString(), "APP_PATH/start.sh");

    // The game is cleared and the page asked to fetch it again from scratch.
    QTRY_VERIFY(m_pageCalls.contains("getProductInfoByProductCode(1)"));
    QVERIFY(!TaskManager::instance()->taskExists("1002"));
    QVERIFY(!QFileInfo::exists(GameFolders::games("1002")));
    QCOMPARE(m_reports.last().status, int(ManageThread::Waiting));
    QCOMPARE(m_reports.last().tips, QStringLiteral("huoquyouxi"));
}

void TestInstall::updateRequestByStatus_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("reported"); // -1: nothing
    QTest::addColumn<QString>("storedAfter");

    // An installed product is queued as an update: Downloading is reported and the stored status
    // becomes "0".
    QTest::newRow("installed: queued as an update")
        << int(ManageThread::Installed) << int(ManageThread::Downloading) << "0";
    // A product already downloaded is installed instead of queued; Unpacking is reported and "7"
    // is stored.
    QTest::newRow("downloaded: installed instead")
        << int(ManageThread::Downloaded) << int(ManageThread::Unpacking) << "7";
    // A failed download produces no report and keeps its stored value "3".
    QTest::newRow("failed download: nothing") << int(ManageThread::Failed) << -1 << "3";
}

void TestInstall::updateRequestByStatus()
{
    QFETCH(int, stored);
    QFETCH(int, reported);
    QFETCH(QString, storedAfter);
    const QString path = placeDownload(kProductId, kStarMiner);
    TaskManager* store = TaskManager::instance();
    // The stored version becomes the update's fromVersion, as checked below.
    store->setVersion(kProductId, "1", "1.0.0");
    store->setStatusByProductId(kProductId, stored);
    const QString patchUrl = "http://127.0.0.1:9/files/1001/star-miner-1-2.patch";
    manager()->updateGame(kProductId, patchUrl, "2", "1.1.0");
    if (reported < 0) {
        QVERIFY(m_reports.isEmpty());
    } else {
        QVERIFY(!m_reports.isEmpty());
        QCOMPARE(m_reports.first().status, reported);
    }
    const TaskRecord record = row();
    QCOMPARE(record.value("nowStatus"), storedAfter);
    if (stored == ManageThread::Installed) {
        QCOMPARE(m_reports.first().tips, QStringLiteral("zhunbeigengxin"));
        QCOMPARE(record.value("url"), patchUrl);
        QCOMPARE(record.value("updateToVersion"), QStringLiteral("2"));
        QCOMPARE(record.value("fromVersion"), QStringLiteral("1"));
        QCOMPARE(record.value("fileName"), QStringLiteral("star-miner-1-2.patch"));
        // The save path is cleared, so the earlier download's file is no longer linked to the
        // update.
        QCOMPARE(record.value("savePath"), QString());
    }
    if (stored == ManageThread::Downloaded)
        QVERIFY(waitForStatus({ManageThread::Installed, ManageThread::UnpackFailed}) >= 0);
}

void TestInstall::launchRules_data()
{
    QTest::addColumn<QString>("program"); // written into the install folder; "" for none
    QTest::addColumn<bool>("executable");
    QTest::addColumn<QString>("startcmd");
    QTest::addColumn<QString>("lastTips"); // "" when it stops after the first report
    QTest::addColumn<bool>("runs");

    // An executable script runs: success tips and a minimise request.
    QTest::newRow("Linux program") << "start.sh" << true << "APP_PATH/start.sh"
                                   << "qidongyouxi" << true;
    // A start.sh without the execute bit stops after the first report, and nothing starts.
    QTest::newRow("not a program here") << "start.sh" << false << "APP_PATH/start.sh"
                                        << "" << false;
    // A command whose program does not exist ends with the failure tips.
    QTest::newRow("program missing") << "" << false << "APP_PATH/game.exe"
                                     << "qidongshibai" << false;
}

void TestInstall::launchRules()
{
    QFETCH(QString, program);
    QFETCH(bool, executable);
    QFETCH(QString, startcmd);
    QFETCH(QString, lastTips);
    QFETCH(bool, runs);
    const QString install = GameFolders::install(kProductId);
    const QString ran = install + "/ran.txt";
    if (!program.isEmpty()) {
        // writeFile takes a path relative to the app folder, so the install path is converted
        // first.
        const QString path = m_appDir->writeFile(QDir(m_appDir->path()).relativeFilePath(install + "/" + program),
                                                 "#!/bin/sh\n"
                                                 "{ echo \"dir=$(pwd)\"; echo \"argc=$#\"; } > ran.tmp && "
                                                 "mv ran.tmp ran.txt\n");
        if (executable)
            QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner));
    }
    QSignalSpy minimise(manager(), &ManageThread::mainWindowMini);
    manager()->manageThreadStartApp(kProductId, startcmd, "1");
    // The first launch report is the same in every row: Installed with the starting tips and
    // controls disabled.
    QCOMPARE(m_reports.first().status, int(ManageThread::Installed));
    QCOMPARE(m_reports.first().tips, QStringLiteral("zhengzaiqidong__"));
    QVERIFY(m_reports.first().showDisable);
    if (lastTips.isEmpty())
        QCOMPARE(m_reports.size(), 1);
    else
        QCOMPARE(m_reports.last().tips, lastTips);
    // The main window is asked to minimise only when the program really starts.
    QCOMPARE(minimise.count(), runs ? 1 : 0);
    if (runs) {
        // The file appears only after the started program has run, so it is polled.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(ran).isFile(), 30000);
        // In its own folder, with the four parameters of a signed-out start.
        QCOMPARE(readFile(ran), "dir=" + install.toUtf8() + "\nargc=4\n");
    } else {
        QVERIFY(!QFileInfo::exists(ran));
    }
}

// Runs the cases without a GUI application object, which is enough since only signals and files
// are used.
QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
